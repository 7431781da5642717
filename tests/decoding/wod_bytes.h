#pragma once

// The bytes of a WOD file from a few lines of data: header, channel list and frames. Needs only
// QtCore and the standard library.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wodtest {

// The 11-byte header: start time, end time, interval (little-endian) and the channel-count
// byte, which need not match the channel list that follows.
inline QByteArray WodHeader(std::uint32_t startTime, std::uint32_t endTime, std::uint16_t interval,
                            std::uint8_t channelCount) {
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes += char((startTime >> shift) & 0xFF);
    for (int shift = 0; shift < 32; shift += 8) bytes += char((endTime >> shift) & 0xFF);
    bytes += char(interval & 0xFF);
    bytes += char(interval >> 8);
    bytes += char(channelCount);
    return bytes;
}

// One frame: each raw sample as two bytes, low byte first.
inline QByteArray WodFrame(const std::vector<std::uint16_t>& samples) {
    QByteArray bytes;
    for (const std::uint16_t s : samples) {
        bytes += char(s & 0xFF);
        bytes += char(s >> 8);
    }
    return bytes;
}

// A whole file: header, channel list and frames.
inline QByteArray WodFile(std::uint32_t startTime, std::uint32_t endTime, std::uint16_t interval,
                          const std::vector<std::uint8_t>& channels,
                          const std::vector<std::vector<std::uint16_t>>& frames) {
    QByteArray bytes = WodHeader(startTime, endTime, interval, std::uint8_t(channels.size()));
    for (const std::uint8_t c : channels) bytes += char(c);
    for (const auto& frame : frames) bytes += WodFrame(frame);
    return bytes;
}

// K frames whose samples are all the same raw value.
inline QByteArray WodFileOfFrames(const std::vector<std::uint8_t>& channels, int frameCount,
                                  std::uint16_t raw = 0, std::uint32_t startTime = 1259932255,
                                  std::uint16_t interval = 60) {
    const std::vector<std::vector<std::uint16_t>> frames(
        std::size_t(frameCount), std::vector<std::uint16_t>(channels.size(), raw));
    return WodFile(startTime, startTime + std::uint32_t(frameCount) * interval, interval, channels,
                   frames);
}

}  // namespace wodtest
