/*
 * Formats doubles with a fixed count of decimals in a locale's digits, separator and minus sign.
 * The constructor reduces the locale to a few flags, and the const methods then only read them.
 * The inline Write() handles three decimals in place where it can; what it leaves goes to
 * WriteOther(), which tries the integer shortcut first, then std::to_chars, and turns to QLocale
 * for digits of another script.
 */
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

// Members are initialised in the order the class declares them, so asciiDigits_ and both symbols
// must stay declared before the flags computed from them.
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
        // Sends every value to the QLocale branch of WriteOther(), which cuts at kMaxTextBytes;
        // the loop that substitutes symbols has no such bound.
        asciiDigits_ = false;
        mayNeedQuoting_ = true;
    }
    // Computed after the length check, which may have cleared asciiDigits_.
    inPlace_ = asciiDigits_ && minusSign_ == "-" && decimalPoint_.size() == 1;
    threeDecimalsInPlace_ = inPlace_ && decimals_ == 3;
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
    // Text that does not fit in buf gives length 0, not a partial number.
    std::size_t length = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
    // A negative number that rounds to zero is zero.
    if (length > 1 && buf[0] == '-') {
        // With three decimals -0.0004 gives "-0.000": no other digit is found, so the text moves
        // one place left over the sign. "-0.001" and "-inf" stay as they are.
        bool zero = true;
        for (std::size_t i = 1; i < length && zero; ++i) zero = buf[i] == '0' || buf[i] == '.';
        if (zero) {
            for (std::size_t i = 1; i < length; ++i) buf[i - 1] = buf[i];
            --length;
        }
    }
    return length;
}

std::size_t FastFixedText(double value, int decimals, char* buf) {
    switch (decimals) {
        case 0:
            return fixed_decimal::TextOf<0>(value, '.', buf);
        case 1:
            return fixed_decimal::TextOf<1>(value, '.', buf);
        case 2:
            return fixed_decimal::TextOf<2>(value, '.', buf);
        case 3:
            return fixed_decimal::TextOf<3>(value, '.', buf);
        default:
            return 0;
    }
}

std::size_t FixedFormatter::WriteOther(double value, char* out) const {
    if (inPlace_) {
        const std::size_t length = FastFixedText(value, decimals_, out);
        if (length > 0) {
            // FastFixedText() wrote a point: in "12.345" it is at 6 - 3 - 1 = 2, where the
            // locale's one-byte separator replaces it.
            if (decimals_ > 0) out[length - static_cast<std::size_t>(decimals_) - 1] = decimalByte_;
            return length;
        }
    }
    char buf[kBufferSize];
    // For other digits the shortcut is skipped; buf then serves only to show whether the value
    // rounded to zero.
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
    // A symbol may take several bytes, so the output can be longer than the text in buf.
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
