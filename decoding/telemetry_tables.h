#pragma once

#include "decoding/decode_failure.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace wod {

// A fixed-capacity table whose valid indices are First .. First + Size - 1. Every access is
// checked; an index outside raises the subscript failure.
template <typename T, std::size_t Size, int First>
class CheckedTable {
public:
    static constexpr int kFirst = First;
    static constexpr int kLast = First + static_cast<int>(Size) - 1;

    T& operator[](int index) { return items_[Slot(index)]; }
    const T& operator[](int index) const { return items_[Slot(index)]; }

    static constexpr bool Contains(int index) { return index >= kFirst && index <= kLast; }
    void Fill(const T& value) { items_.fill(value); }

private:
    static std::size_t Slot(int index) {
        if (!Contains(index)) throw DecodeFailure(FailureKind::SubscriptOutOfRange);
        return static_cast<std::size_t>(index - First);
    }

    std::array<T, Size> items_{};
};

inline constexpr int kMaxChannels = 129;       // entries of the channel list, and frame values
inline constexpr int kMaxChannelNumber = 129;  // highest channel number the calibration holds
inline constexpr int kFrameSlots = 6000;       // frame table slots, the read past the end included
inline constexpr int kByteBufferSize = 512;

struct WodHeader {
    std::int32_t StartTime = 0;
    std::int32_t EndTime = 0;
    std::int32_t Interval = 0;
    std::int32_t ChannelCount = 0;
};

struct CoefRecord {
    QString Id;
    std::int16_t Number = 0;
    QString Name;
    double A0 = 0, A1 = 0, A2 = 0, A3 = 0, A4 = 0, A5 = 0;
    QString Unit;
    double Aux1 = 0, Aux2 = 0;
    QString Description;
};

using ChannelListTable = CheckedTable<std::int16_t, kMaxChannels, 1>;
using CoefTableType = CheckedTable<CoefRecord, kMaxChannelNumber + 1, 0>;

struct FrameRecord {
    std::int32_t Time = 0;
    CheckedTable<double, kMaxChannels, 1> Values;
};

using FrameTableType = CheckedTable<FrameRecord, kFrameSlots, 1>;
// The raw samples each frame's values were converted from, in channel-list order.
using RawFrame = CheckedTable<std::uint16_t, kMaxChannels, 1>;
using RawTableType = CheckedTable<RawFrame, kFrameSlots, 1>;
using ByteBufferType = CheckedTable<std::uint8_t, kByteBufferSize, 1>;

// What the last decode met, beside what it wrote to the tables.
struct DecodeOutcome {
    QString Path;  // the input it was given; empty before the first decode
    // The bytes it read of it; none when the file could not be read. No default other than zero
    // bytes anywhere in these tables: they then take no room in the program file.
    std::optional<qint64> InputBytes;
    QByteArray Head;           // the first bytes it read, for the checks of decoding/file_checks.h
    QString ExportPath;        // the export it wrote; empty when it wrote none
    QString ExportNotWritten;  // why it wrote none, when it decoded the whole file
    std::optional<DecodeFailure> Failure;  // what ended it early
};

// The process-wide state of the decoding module. A decode overwrites it in place and never
// clears it, so entries beyond what a file fills keep what an earlier file left there.
struct TelemetryTables {
    WodHeader Header;
    ChannelListTable ChannelList;
    CoefTableType CoefTable;
    FrameTableType FrameTable;
    std::int32_t FrameCounter = 0;  // slots filled by the last decode; valid frames = this - 1
    ByteBufferType ByteBuffer;
    QString DecodedPath;          // the path the last decode read
    RawTableType RawTable;        // slot for slot beside FrameTable
    bool FramesComplete = false;  // FrameTable holds every frame of DecodedPath
    DecodeOutcome LastDecode;
};

// The one instance, alive for the whole process; only ResetTelemetry() (tests) clears it.
TelemetryTables& Telemetry();

// Back to the state at program start (tests only).
void ResetTelemetry();

// Asks the system to map the memory of frame slots first ... last (of FrameTable and RawTable)
// now, in one request: a decode that fills them then meets no page fault per page, which costs
// more than the work done on the page. Changes no value; does nothing where the system cannot.
void MapFrameSlots(int first, int last);

}  // namespace wod
