#pragma once

#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace wod {

// One WOD file as read, the samples kept raw. Frames are numbered from 1, as in the frame table.
struct WodFileData {
    WodHeader Header;
    std::vector<std::uint8_t> Channels;  // the channel list, in file order
    int FrameCount = 0;                  // whole frames
    // FrameCount × Channels.size() raw samples, frame after frame.
    std::vector<std::uint16_t> Samples;
    // Bytes after the last whole frame (a frame cut short); they give no frame.
    std::size_t DroppedBytes = 0;

    int ChannelCount() const { return static_cast<int>(Channels.size()); }
    // Start time + (frame − 1) × interval, as the decoder gives it.
    std::int32_t FrameTime(int frame) const {
        return static_cast<std::int32_t>(std::int64_t{Header.StartTime} +
                                         (std::int64_t{frame} - 1) * Header.Interval);
    }
    // The raw sample of column 1 .. ChannelCount() in frame 1 .. FrameCount.
    std::uint16_t Raw(int frame, int column) const {
        return Samples[static_cast<std::size_t>(frame - 1) * Channels.size() +
                       static_cast<std::size_t>(column - 1)];
    }
};

// Where a read stopped, in the order a decode meets the parts of a file.
enum class WodReadStep {
    Whole,        // at the end: the last slot is the read that ran past it
    StartTime,    // the start time overflows; no header field is taken
    EndTime,      // the end time overflows; the start time alone is taken
    ChannelList,  // more entries than the channel list holds: entry kMaxChannels + 1 has no place
    Channel,      // a channel number beyond the calibration table, met converting slot 1
    // A frame slot beyond the frame table (0 when the header or the channel list was cut short,
    // kFrameSlots + 1 after kFrameSlots whole frames), or one whose time overflows.
    FrameSlot,
};

// What a read met on its way, enough to take the steps of a decode again from it: kept by
// ParseWodBytes(bytes, WodReadDepth::Steps) only.
struct WodReadSteps {
    WodReadStep Stop = WodReadStep::Whole;
    // The first 11 bytes, 0 beyond the file's end.
    std::array<std::uint8_t, 11> HeaderBytes{};
    // On a failure, what was read before it (on success Data holds it all): the header fields
    // taken, the channel entries read (0 beyond the file's end; up to the one without a place),
    // and the whole frames before Slot.
    WodFileData Before;
    // The slot of the last read: the read past the end (frames + 1), or the slot that failed.
    int Slot = 0;
    // Stop == Channel: the first column, from 1, whose channel has no calibration entry.
    int Column = 0;
    // The 2N bytes the read of Slot gives, 0 beyond the file's end.
    std::vector<std::uint8_t> SlotBytes;
};

// What a read gives: the data, or the failure the open command would show for the same file.
struct WodReadResult {
    std::optional<WodFileData> Data;
    std::optional<DecodeFailure> Failure;
    std::optional<WodReadSteps> Steps;

    bool Ok() const { return Data.has_value(); }
};

// How much a read keeps: the data alone, or also the steps a decode takes through the file.
enum class WodReadDepth { Data, Steps };

// Reads the file at path with the open command's bounds and failure numbers, touching no
// process-wide state and showing nothing. The calibration plays no part: a channel number
// beyond the calibration table fails here as it does in the decode.
WodReadResult ReadWodFile(const QString& path);

// ReadWodFile() without the frames: the header, the channel list and the frame count (no
// samples), from the file's first bytes and its size. It fails as ReadWodFile() would for the
// same file, but for a read that fails past the channel list.
WodReadResult ReadWodLayout(const QString& path);

// The same for bytes already in memory. With WodReadDepth::Steps the result also tells where
// and how the read stopped, and what it read before (Steps); the decode is taken from that.
WodReadResult ParseWodBytes(const QByteArray& bytes, WodReadDepth depth = WodReadDepth::Data);

// The most bytes of a file that can change what a read gives.
std::size_t MaxWodInputBytes();

}  // namespace wod
