#pragma once

// WOD files and calibration text built from a few lines of data, for tests. Self-contained:
// needs only QtCore and the standard library.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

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

// One calibration record of 13 columns separated by sep.
inline QString CalibrationLine(const QString& id, const QString& channel, const QString& name,
                               const QStringList& coefficients = {"0", "0", "0", "0", "0", "0"},
                               const QString& unit = "V", const QString& description = "",
                               QChar sep = u',') {
    QStringList columns{id, channel, name};
    columns += coefficients;
    columns += QStringList{unit, "0", "0", description};
    return columns.join(sep);
}

// A record with A0 and A1 given and the higher coefficients 0.
inline QString LinearCalibrationLine(int channel, const QString& name, double a0, double a1) {
    return CalibrationLine(
        "ID" + QString::number(channel), QString::number(channel), name,
        {QString::number(a0, 'g', 17), QString::number(a1, 'g', 17), "0", "0", "0", "0"},
        "U" + QString::number(channel), "Channel " + QString::number(channel));
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The names in a folder, hidden ones included, sorted.
inline QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace wodtest
