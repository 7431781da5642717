#pragma once

// The worst case of the All Channels benchmark: the largest legal WOD file of noise, and a
// calibration with six coefficients for every channel, both made from a seed.

#include "tests/decoding/wod_bytes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

// 5999 frames of 129 channels of noise over the whole 16-bit range, from a seed.
inline QByteArray NoisyWodFile() {
    constexpr int kFrames = 5999;
    constexpr int kChannels = 129;
    constexpr std::uint32_t kStart = 1259932255;
    QByteArray bytes = wodtest::WodHeader(kStart, kStart + kFrames * 10, 10, kChannels);
    for (int j = 1; j <= kChannels; ++j) bytes += static_cast<char>(j);
    std::mt19937 random(20091205);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::vector<std::uint16_t> frame(kChannels);
    for (int k = 1; k <= kFrames; ++k) {
        for (std::uint16_t& s : frame) s = static_cast<std::uint16_t>(sample(random));
        bytes += wodtest::WodFrame(frame);
    }
    return bytes;
}

// Channels 0 .. 129, every one with six coefficients.
inline QByteArray SixCoefficientCalibration() {
    QStringList lines;
    for (int n = 0; n <= 129; ++n) {
        lines << QStringLiteral(
                     "N%1,%1,Noise channel %1,%2,1.25e-3,-3.5e-8,2.5e-13,-1.5e-18,4e-24,V,0,0,"
                     "Noise over the whole range of the samples, channel %1")
                     .arg(n)
                     .arg(n * 0.25 - 12);
    }
    lines << QStringLiteral("NOTES");
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

}  // namespace bench
