/*
 * Holds the decoder's shared tables in one static object, resets them, and maps frame memory ahead
 * of a decode. The tables have no lock here, so callers must keep their accesses apart.
 */
#include "decoding/telemetry_tables.h"

#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>

namespace wod {

TelemetryTables& Telemetry() {
    // Several megabytes: static storage, never the stack.
    static TelemetryTables tables;
    return tables;
}

void ResetTelemetry() {
    // Cleared member by member, in place: a temporary TelemetryTables would put megabytes on the
    // stack. A new member needs its own line here.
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

namespace {

// The whole pages from the one holding begin to the one holding end - 1.
void MapPages(const void* begin, const void* end) {
#ifdef MADV_POPULATE_WRITE
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise() needs a page-aligned start: with 4096-byte pages, 10000 becomes 8192.
    const auto first = reinterpret_cast<std::uintptr_t>(begin) / pageSize * pageSize;
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)begin;
    (void)end;
#endif
}

}  // namespace

void MapFrameSlots(int first, int last) {
    first = std::max(first, FrameTableType::kFirst);
    last = std::min(last, FrameTableType::kLast);
    if (last < first) return;
    TelemetryTables& t = Telemetry();
    // The end is one past the last slot's address; indexing last + 1 would throw at kLast.
    MapPages(&t.FrameTable[first], &t.FrameTable[last] + 1);
    MapPages(&t.RawTable[first], &t.RawTable[last] + 1);
}

}  // namespace wod
