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

// The text std::to_chars gives for fixed decimals (the exact binary value rounded half to even),
// worked out in integers in well under half its time, for the magnitudes calibrated values have.
// Returns 0 outside them. The decimals are a template argument so that the divisions by the
// scale are by a constant: a hardware division costs more than all the rest.
template <int decimals>
std::size_t FastFixedTextOf(double value, char* buf) {
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000};
    static constexpr char kTwoDigits[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    static constexpr std::uint64_t kPowersOf10[] = {1,
                                                    10,
                                                    100,
                                                    1000,
                                                    10000,
                                                    100000,
                                                    1000000,
                                                    10000000,
                                                    100000000,
                                                    1000000000,
                                                    10000000000,
                                                    100000000000,
                                                    1000000000000,
                                                    10000000000000,
                                                    100000000000000,
                                                    1000000000000000,
                                                    10000000000000000,
                                                    100000000000000000,
                                                    1000000000000000000};
    if (!std::isfinite(value)) return 0;
    const double magnitude = std::fabs(value);
    // Below 2^53 the whole part is an integer. Below 2^-11 the text is zero; from there on the
    // fraction is a whole number of 2^-63.
    if (magnitude >= 9007199254740992.0 || (magnitude != 0 && magnitude < 0.00048828125)) return 0;
    const auto integer = static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude));
    const auto fraction = static_cast<std::uint64_t>(static_cast<std::int64_t>(
        (magnitude - static_cast<double>(integer)) * 9223372036854775808.0));
    const unsigned __int128 scaled = static_cast<unsigned __int128>(fraction) * kScale[decimals];
    // The value in units of the last decimal, below 2^63; a tie goes to the even one.
    std::uint64_t number = integer * kScale[decimals] + static_cast<std::uint64_t>(scaled >> 63);
    const std::uint64_t rest = static_cast<std::uint64_t>(scaled) & 0x7FFFFFFFFFFFFFFFull;
    constexpr std::uint64_t kHalf = 0x4000000000000000ull;
    // Branch-free where the values of a line vary at random: a mispredicted branch costs more
    // than the arithmetic.
    number += static_cast<std::uint64_t>((rest > kHalf) | ((rest == kHalf) & (number & 1)));

    // Digits: at least one before the point.
    // log10 from the bit width (1233 / 4096 is just above log10 2), then one comparison.
    const int guess = (static_cast<int>(std::bit_width(number)) * 1233) >> 12;
    const int digits = std::max(guess + (number >= kPowersOf10[guess] ? 1 : 0), decimals + 1);
    const bool negative = std::signbit(value) && number != 0;
    const std::size_t length =
        static_cast<std::size_t>(negative) + static_cast<std::size_t>(digits) + (decimals > 0);
    // The first digit overwrites it when there is no sign.
    buf[0] = '-';
    // Backwards from the end, four digits per division so that the chain of divisions stays short.
    char* p = buf + length;
    if constexpr (decimals == 3) {
        const auto fractionDigits = static_cast<std::size_t>(number % 1000);
        number /= 1000;
        p -= 3;
        std::memcpy(p, kThreeDigits.data() + 3 * fractionDigits, 3);
        *--p = '.';
    } else if constexpr (decimals > 0) {
        std::uint64_t fractionDigits = number % kScale[decimals];
        number /= kScale[decimals];
        for (int i = 0; i < decimals; ++i) {
            *--p = static_cast<char>('0' + fractionDigits % 10);
            fractionDigits /= 10;
        }
        *--p = '.';
    }
    while (number >= 10000) {
        const auto chunk = static_cast<unsigned>(number % 10000);
        number /= 10000;
        p -= 4;
        std::memcpy(p, kTwoDigits + 2 * (chunk / 100), 2);
        std::memcpy(p + 2, kTwoDigits + 2 * (chunk % 100), 2);
    }
    auto rest4 = static_cast<unsigned>(number);
    while (rest4 >= 100) {
        p -= 2;
        std::memcpy(p, kTwoDigits + 2 * (rest4 % 100), 2);
        rest4 /= 100;
    }
    if (rest4 >= 10) {
        p -= 2;
        std::memcpy(p, kTwoDigits + 2 * rest4, 2);
    } else {
        *--p = static_cast<char>('0' + rest4);
    }
    return length;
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
