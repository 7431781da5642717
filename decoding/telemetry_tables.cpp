#include "decoding/telemetry_tables.h"

namespace wod {

TelemetryTables& Telemetry() {
    // Several megabytes: static storage, never the stack.
    static TelemetryTables tables;
    return tables;
}

void ResetTelemetry() {
    TelemetryTables& t = Telemetry();
    t.Header = WodHeader{};
    t.ChannelList.Fill(0);
    t.CoefTable.Fill(CoefRecord{});
    t.FrameTable.Fill(FrameRecord{});
    t.FrameCounter = 0;
    t.ByteBuffer.Fill(0);
    t.DecodedPath.clear();
    t.RawTable.Fill(RawFrame{});
    t.FramesComplete = false;
    t.LastDecode = DecodeOutcome{};
}

}  // namespace wod
