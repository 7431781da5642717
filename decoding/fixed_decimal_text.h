#pragma once

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace wod {

// The integer shortcut of fixed decimals, inline: the export formats every value through it.
namespace fixed_decimal {

// "000" to "999", three characters each: the three decimals of "0.000" in one copy.
inline constexpr std::array<char, 3000> kThreeDigits = [] {
    std::array<char, 3000> digits{};
    for (std::size_t i = 0; i < 1000; ++i) {
        digits[3 * i] = static_cast<char>('0' + i / 100);
        digits[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
        digits[3 * i + 2] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

// "00" to "99", two characters each.
inline constexpr std::array<char, 200> kTwoDigits = [] {
    std::array<char, 200> digits{};
    for (std::size_t i = 0; i < 100; ++i) {
        digits[2 * i] = static_cast<char>('0' + i / 10);
        digits[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

// 10^0 to 10^19: the smallest number of each count of digits.
inline constexpr std::array<std::uint64_t, 20> kPowersOf10 = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::size_t i = 0; i < powers.size(); ++i, power *= 10) powers[i] = power;
    return powers;
}();

// Writes the decimal digits of number (at least one) to out; returns how many.
inline std::size_t WriteDigits(std::uint64_t number, char* out) {
    // log10 from the bit width (1233 / 4096 is just above log10 2), then one comparison.
    const auto guess = (static_cast<std::size_t>(std::bit_width(number)) * 1233) >> 12;
    const std::size_t count = std::max<std::size_t>(guess + (number >= kPowersOf10[guess]), 1);
    // Backwards from the end, two digits at a time.
    char* p = out + count;
    while (number >= 100) {
        p -= 2;
        std::memcpy(p, kTwoDigits.data() + 2 * (number % 100), 2);
        number /= 100;
    }
    if (number >= 10) {
        std::memcpy(p - 2, kTwoDigits.data() + 2 * number, 2);
    } else {
        p[-1] = static_cast<char>('0' + number);
    }
    return count;
}

// The text std::to_chars gives for fixed decimals (the exact binary value rounded half to even),
// worked out in 64-bit integers from the value's bits. A value from 2^-11 up to 2^52 is its
// 53-bit mantissa over 2^1 ... 2^63, so the mantissa times 10^decimals (below 2^63) shifted
// right is the value in units of the last decimal, and the bits shifted out say how to round.
// Below 2^-11 the text is zero. Returns 0 from 2^52 on, for infinities and NaN. point is the
// decimal separator. The decimals are
// a template argument so that the divisions by the scale are by a constant.
template <int decimals>
[[gnu::always_inline]] inline std::size_t TextOf(double value, char point, char* buf) {
    constexpr std::uint64_t kScale = kPowersOf10[decimals];
    constexpr int kMantissaBits = 52;
    constexpr int kExponentBias = 1075;  // 1023 + 52: the exponent field of a mantissa unit of 1
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int exponent = static_cast<int>((bits >> kMantissaBits) & 0x7FF);
    if (exponent >= kExponentBias) return 0;
    std::uint64_t number = 0;
    if (exponent >= kExponentBias - 63) {
        const int shift = kExponentBias - exponent;
        const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << kMantissaBits) - 1)) |
                                       (std::uint64_t{1} << kMantissaBits);
        const std::uint64_t scaled = mantissa * kScale;
        number = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        // Branch-free where the values of a line vary at random: a mispredicted branch costs
        // more than the arithmetic.
        number += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (number & 1)));
    }
    // A negative number that rounds to zero is zero. The first digit overwrites the sign of a
    // number without one.
    buf[0] = '-';
    char* p = buf + ((bits >> 63) & (number != 0));
    if constexpr (decimals == 3) {
        const std::uint64_t whole = number / 1000;
        if (whole < 1000) {
            // The last one to three digits of its three, without a branch: the bytes copied
            // after them are overwritten by the point and the decimals.
            const std::size_t count = 1 + (whole >= 10) + (whole >= 100);
            std::memcpy(p, kThreeDigits.data() + 3 * whole + 3 - count, 3);
            p += count;
        } else {
            p += WriteDigits(whole, p);
        }
        *p++ = point;
        std::memcpy(p, kThreeDigits.data() + 3 * (number % 1000), 3);
        p += 3;
    } else if constexpr (decimals > 0) {
        p += WriteDigits(number / kScale, p);
        *p++ = point;
        std::uint64_t fraction = number % kScale;
        for (int i = decimals; i-- > 0;) {
            p[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += decimals;
    } else {
        p += WriteDigits(number, p);
    }
    return static_cast<std::size_t>(p - buf);
}

}  // namespace fixed_decimal

// A number with a fixed count of decimals ("0.00", "0.000") in the default locale: its decimal
// separator and minus sign, never a group separator.
// A result that rounds to zero prints without a minus sign ("0.000", never "-0.000").
QString FormatFixed(double value, int decimals);

// FormatFixed() for many numbers in one locale: the locale's symbols are looked up once.
class FixedFormatter {
public:
    FixedFormatter(const QLocale& locale, int decimals);

    // Appends the UTF-8 text of the value to out.
    void AppendUtf8(double value, std::string& out) const;
    QString Text(double value) const;

    // The longest UTF-8 text Write() gives.
    static constexpr std::size_t kMaxTextBytes = 1024;
    // Writes the UTF-8 text of the value to out (room for kMaxTextBytes); returns its length.
    [[gnu::always_inline]] std::size_t Write(double value, char* out) const {
        if (threeDecimalsInPlace_) {
            const std::size_t length = fixed_decimal::TextOf<3>(value, decimalByte_, out);
            if (length > 0) return length;
        }
        return WriteOther(value, out);
    }
    // False when no text can hold a comma, a double quote, CR or LF.
    bool MayNeedQuoting() const { return mayNeedQuoting_; }

private:
    // Write() for every value and locale the shortcut leaves.
    std::size_t WriteOther(double value, char* out) const;
    // Writes the ASCII text to buf (room for the fixed text of any double with its decimals);
    // returns its length.
    std::size_t AsciiText(double value, char* buf) const;

    QLocale locale_;
    int decimals_;
    bool asciiDigits_;
    std::string decimalPoint_;
    std::string minusSign_;
    bool plainSymbols_;
    bool mayNeedQuoting_;
    // ASCII digits, "-" and a one-byte decimal separator: written in place, no copy.
    bool inPlace_;
    bool threeDecimalsInPlace_;
    char decimalByte_;
};

// The ASCII text of a number with 0 to 3 decimals, exactly as std::to_chars writes it in fixed
// notation but without a minus sign on a result that rounds to zero, into buf (room for 24
// bytes). Returns its length, or 0 for a number it leaves to std::to_chars (not finite, 2^52 or
// more, more decimals).
std::size_t FastFixedText(double value, int decimals, char* buf);

}  // namespace wod
