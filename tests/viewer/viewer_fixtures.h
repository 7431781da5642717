#pragma once

// WOD and calibration files for the window tests, built from a few lines of data.

#include "tests/decoding/wod_bytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace viewer_test {

// 2009-12-04 13:10:55.
inline constexpr std::uint32_t kStart = 1259932255;

struct WodFile {
    std::uint32_t Start = kStart;
    std::uint32_t End = kStart + 600;
    std::uint16_t Interval = 10;
    std::vector<std::uint8_t> Channels;
    // One raw sample per channel in every frame.
    std::vector<std::vector<std::uint16_t>> Frames;

    QByteArray Bytes() const { return wodtest::WodFile(Start, End, Interval, Channels, Frames); }
};

// Channels 1 .. count, frames frames; sample of channel j in frame k is 100 * k + j.
inline WodFile CountingWod(int channelCount, int frameCount) {
    WodFile file;
    for (int j = 1; j <= channelCount; ++j) file.Channels.push_back(static_cast<std::uint8_t>(j));
    for (int k = 1; k <= frameCount; ++k) {
        std::vector<std::uint16_t> frame;
        for (int j = 1; j <= channelCount; ++j)
            frame.push_back(static_cast<std::uint16_t>(100 * k + j));
        file.Frames.push_back(frame);
    }
    return file;
}

// One calibration row: identity "ID<n>", name "Name<n>", unit "U<n>", description "About <n>",
// value = a0 + a1 * C.
inline QString CalibrationRow(int number, double a0, double a1) {
    return QStringLiteral("ID%1,%1,Name%1,%2,%3,0,0,0,0,U%1,0,0,About %1")
        .arg(number)
        .arg(a0, 0, 'g', 17)
        .arg(a1, 0, 'g', 17);
}

// Channels 1 .. count, each converting as value = C (a1 = 1).
inline QByteArray CountingCalibration(int count) {
    QStringList lines;
    for (int n = 1; n <= count; ++n) lines << CalibrationRow(n, 0, 1);
    lines << QStringLiteral("NOTES free text after the table");
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace viewer_test
