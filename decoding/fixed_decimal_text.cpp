#include "decoding/fixed_decimal_text.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace wod {

namespace {

// Enough for the fixed text of any double (309 integer digits) with its decimals.
constexpr std::size_t kBufferSize = 400;

}  // namespace

QString FormatFixed(double value, int decimals) {
    return FixedFormatter(QLocale(), decimals).Text(value);
}

FixedFormatter::FixedFormatter(const QLocale& locale, int decimals)
    : locale_(locale),
      decimals_(decimals),
      asciiDigits_(locale.zeroDigit() == QStringLiteral("0")),
      decimalPoint_(locale.decimalPoint().toStdString()),
      minusSign_(locale.negativeSign().toStdString()),
      plainSymbols_(decimalPoint_ == "." && minusSign_ == "-"),
      mayNeedQuoting_(!asciiDigits_ ||
                      decimalPoint_.find_first_of(",\"\r\n") != std::string::npos ||
                      minusSign_.find_first_of(",\"\r\n") != std::string::npos) {
    // Symbols are a character or two; anything longer goes through QLocale, bounded.
    if (decimalPoint_.size() > 16 || minusSign_.size() > 16) {
        asciiDigits_ = false;
        mayNeedQuoting_ = true;
    }
    inPlace_ = asciiDigits_ && minusSign_ == "-" && decimalPoint_.size() == 1;
    decimalByte_ = decimalPoint_.empty() ? '.' : decimalPoint_[0];
    locale_.setNumberOptions(locale_.numberOptions() | QLocale::OmitGroupSeparator);
}

std::size_t FixedFormatter::AsciiText(double value, char* buf) const {
    if (std::isnan(value)) {
        // The sign of a NaN means nothing.
        buf[0] = 'n', buf[1] = 'a', buf[2] = 'n';
        return 3;
    }
    const std::to_chars_result r =
        std::to_chars(buf, buf + kBufferSize, value, std::chars_format::fixed, decimals_);
    std::size_t length = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
    // A negative number that rounds to zero is zero.
    if (length > 1 && buf[0] == '-') {
        bool zero = true;
        for (std::size_t i = 1; i < length && zero; ++i) zero = buf[i] == '0' || buf[i] == '.';
        if (zero) {
            for (std::size_t i = 1; i < length; ++i) buf[i - 1] = buf[i];
            --length;
        }
    }
    return length;
}

namespace {

// "000" to "999", three characters each: the three decimals of "0.000" in one copy.
constexpr std::array<char, 3000> kThreeDigits = [] {
    std::array<char, 3000> digits{};
    for (int i = 0; i < 1000; ++i) {
        digits[3 * i] = static_cast<char>('0' + i / 100);
        digits[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
        digits[3 * i + 2] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

// "00" to "99", two characters each.
constexpr std::array<char, 200> kTwoDigits = [] {
    std::array<char, 200> digits{};
    for (int i = 0; i < 100; ++i) {
        digits[2 * static_cast<std::size_t>(i)] = static_cast<char>('0' + i / 10);
        digits[2 * static_cast<std::size_t>(i) + 1] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

// 10^0 to 10^19: the smallest number of each count of digits.
constexpr std::array<std::uint64_t, 20> kPowersOf10 = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::size_t i = 0; i < powers.size(); ++i, power *= 10) powers[i] = power;
    return powers;
}();

// Writes the decimal digits of number (at least one) to out; returns how many.
std::size_t WriteDigits(std::uint64_t number, char* out) {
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
// Below 2^-11 the text is zero. Returns 0 from 2^52 on, for infinities and NaN. The decimals are
// a template argument so that the divisions by the scale are by a constant.
template <int decimals>
std::size_t FastFixedTextOf(double value, char* buf) {
    constexpr std::uint64_t kScale = kPowersOf10[decimals];
    constexpr int kMantissaBits = 52;
    constexpr int kExponentBias = 1075;  // 1023 + 52: the exponent field of a mantissa unit of 1
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int exponent = static_cast<int>((bits >> kMantissaBits) & 0x7FF);
    if (exponent >= kExponentBias) return 0;
    std::uint64_t number = 0;
    if (exponent >= kExponentBias - 63) {
        const int shift = kExponentBias - exponent;
        const std::uint64_t mantissa =
            (bits & ((std::uint64_t{1} << kMantissaBits) - 1)) | (std::uint64_t{1} << kMantissaBits);
        const std::uint64_t scaled = mantissa * kScale;
        number = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        // Branch-free where the values of a line vary at random: a mispredicted branch costs
        // more than the arithmetic.
        number += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (number & 1)));
    }
    char* p = buf;
    // A negative number that rounds to zero is zero.
    if ((bits >> 63) != 0 && number != 0) *p++ = '-';
    p += WriteDigits(number / kScale, p);
    if constexpr (decimals == 3) {
        *p++ = '.';
        std::memcpy(p, kThreeDigits.data() + 3 * (number % 1000), 3);
        p += 3;
    } else if constexpr (decimals > 0) {
        *p++ = '.';
        std::uint64_t fraction = number % kScale;
        for (int i = decimals; i-- > 0;) {
            p[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += decimals;
    }
    return static_cast<std::size_t>(p - buf);
}

}  // namespace

std::size_t FastFixedText(double value, int decimals, char* buf) {
    switch (decimals) {
        case 0:
            return FastFixedTextOf<0>(value, buf);
        case 1:
            return FastFixedTextOf<1>(value, buf);
        case 2:
            return FastFixedTextOf<2>(value, buf);
        case 3:
            return FastFixedTextOf<3>(value, buf);
        default:
            return 0;
    }
}

std::size_t FixedFormatter::Write(double value, char* out) const {
    if (inPlace_) {
        const std::size_t length = FastFixedText(value, decimals_, out);
        if (length > 0) {
            if (decimals_ > 0) out[length - static_cast<std::size_t>(decimals_) - 1] = decimalByte_;
            return length;
        }
    }
    char buf[kBufferSize];
    std::size_t length = asciiDigits_ ? FastFixedText(value, decimals_, buf) : 0;
    if (length == 0) length = AsciiText(value, buf);
    if (!asciiDigits_) {
        // Digits of another script: QLocale knows them. Zero is passed as zero so that it gets no
        // minus sign either.
        const bool zero = std::isfinite(value) && length > 0 && buf[0] != '-' && value < 0;
        const QByteArray text = locale_.toString(zero ? 0.0 : value, 'f', decimals_).toUtf8();
        const std::size_t n = std::min(static_cast<std::size_t>(text.size()), kMaxTextBytes);
        std::copy_n(text.constData(), n, out);
        return n;
    }
    if (plainSymbols_) {
        std::copy_n(buf, length, out);
        return length;
    }
    char* p = out;
    for (std::size_t i = 0; i < length; ++i) {
        if (buf[i] == '.') {
            p = std::copy(decimalPoint_.begin(), decimalPoint_.end(), p);
        } else if (buf[i] == '-') {
            p = std::copy(minusSign_.begin(), minusSign_.end(), p);
        } else {
            *p++ = buf[i];
        }
    }
    return static_cast<std::size_t>(p - out);
}

void FixedFormatter::AppendUtf8(double value, std::string& out) const {
    char text[kMaxTextBytes];
    out.append(text, Write(value, text));
}

QString FixedFormatter::Text(double value) const {
    std::string out;
    AppendUtf8(value, out);
    return QString::fromStdString(out);
}

}  // namespace wod
