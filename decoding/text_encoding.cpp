#include "decoding/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wod {

bool IsValidUtf8(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most calibration text is nothing else.
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.constData() + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = at(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;   // overlong
            if (b == 0xED) high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;   // overlong
            if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        if (n - i < length) return false;
        if (at(i + 1) < low || at(i + 1) > high) return false;
        for (int k = 2; k < length; ++k) {
            if (at(i + k) < 0x80 || at(i + k) > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

QString FromWindows1252(const QByteArray& bytes) {
    // 0x80 .. 0x9F; the rest of the code page is Latin-1.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text = QString::fromLatin1(bytes);
    // Then the bytes 0x80 .. 0x9F, found eight at a time: a byte whose top three bits are 100.
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    for (qsizetype i = 0; i < n; i += 8) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in + i, sizeof word);
            // Zero bytes of (word & 0xE0..) ^ 0x80.. are the bytes looked for.
            const std::uint64_t y = (word & 0xE0E0E0E0E0E0E0E0ull) ^ kHighBits;
            if (((y - kOnes) & ~y & kHighBits) == 0) continue;
        }
        for (qsizetype k = i; k < std::min(i + 8, n); ++k) {
            if (in[k] >= 0x80 && in[k] <= 0x9F) out[k] = kHigh[in[k] - 0x80];
        }
    }
    return text;
}

QString DecodeCalibrationText(const QByteArray& bytes) {
    if (!IsValidUtf8(bytes)) return FromWindows1252(bytes);
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

}  // namespace wod
