#pragma once

// What both fuzz targets share: a view that does nothing but fail where the window would, and
// an export that stays in memory, so that an input costs no file at all.

#include "decoding/csv_export_file.h"
#include "decoding/silent_decode_view.h"
#include "decoding/telemetry_tables.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace fuzz {

class NullView : public wod::SilentDecodeView {
public:
    // The caption rows read the records of the first 30 channel-list entries.
    void RefreshChannelCaptions() override {
        const wod::TelemetryTables& t = wod::Telemetry();
        const int rows = std::min(t.Header.ChannelCount, 30);
        for (int row = 1; row <= rows; ++row) (void)t.CoefTable[t.ChannelList[row]].Name;
    }
};

// An export kept in memory: the text is written, and dropped with the sink. Its buffer is kept
// from one input to the next.
class MemorySink : public wod::ExportSink {
public:
    MemorySink() { Text().clear(); }
    void Write(const char* bytes, std::size_t size) override { Text().append(bytes, size); }
    qint64 Commit() override { return static_cast<qint64>(Text().size()); }

private:
    static std::string& Text() {
        static std::string text;
        return text;
    }
};

// The options of a decode all in memory: the calibration loaded once for the whole run (as
// wod2csv does), the export written to a MemorySink.
inline wod::DecodeOptions InMemoryOptions() {
    wod::DecodeOptions options;
    options.ReloadsCalibration = false;
    options.OpenExport = [](const QString&) { return std::make_unique<MemorySink>(); };
    return options;
}

}  // namespace fuzz
