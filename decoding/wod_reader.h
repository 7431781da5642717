#pragma once

#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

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

// What a read gives: the data, or the failure the open command would show for the same file.
struct WodReadResult {
    std::optional<WodFileData> Data;
    std::optional<DecodeFailure> Failure;

    bool Ok() const { return Data.has_value(); }
};

// Reads the file at path with the open command's bounds and failure numbers, touching no
// process-wide state and showing nothing. The calibration plays no part: a channel number
// beyond the calibration table fails here as it does in the decode.
WodReadResult ReadWodFile(const QString& path);

// ReadWodFile() without the frames: the header, the channel list and the frame count (no
// samples), from the file's first bytes and its size. It fails as ReadWodFile() would for the
// same file, but for a read that fails past the channel list.
WodReadResult ReadWodLayout(const QString& path);

// The same for bytes already in memory.
WodReadResult ParseWodBytes(const QByteArray& bytes);

// The most bytes of a file that can change what a read gives.
std::size_t MaxWodInputBytes();

}  // namespace wod
