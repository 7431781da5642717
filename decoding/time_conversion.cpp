#include "decoding/time_conversion.h"

#include <QTime>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace wod {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Enough for the fixed text of any double (309 integer digits) with its decimals.
constexpr std::size_t kBufferSize = 400;

std::int64_t FirstSecond() {
    static const std::int64_t first =
        QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    return first;
}

std::int64_t LastSecond() {
    static const std::int64_t last =
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
    return last;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The length of the run of the same character starting at i.
qsizetype RunLength(const QString& format, qsizetype i) {
    qsizetype n = 1;
    while (i + n < format.size() && format[i + n] == format[i]) ++n;
    return n;
}

// Copies a quoted literal ('...', with '' for a quote) from format at i to out; returns the index
// after it.
qsizetype CopyQuoted(const QString& format, qsizetype i, QString& out) {
    out += format[i++];
    while (i < format.size()) {
        out += format[i];
        if (format[i++] == u'\'') break;
    }
    return i;
}

// The format with every run of one pattern letter outside quoted literals replaced by what
// rewrite gives for it; quoted literals are kept as they are.
template <typename Rewrite>
QString RewriteRuns(const QString& format, Rewrite rewrite) {
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        if (format[i] == u'\'') {
            i = CopyQuoted(format, i, out);
            continue;
        }
        const qsizetype n = RunLength(format, i);
        out += rewrite(QStringView(format).mid(i, n));
        i += n;
    }
    return out;
}

QString ShortDateFormat(const QLocale& locale) {
    return RewriteRuns(locale.dateFormat(QLocale::ShortFormat), [](QStringView run) {
        return run == u"yy" ? QStringLiteral("yyyy") : run.toString();
    });
}

QString LongTimeFormatWithoutZone(const QLocale& locale) {
    QString out = RewriteRuns(locale.timeFormat(QLocale::LongFormat), [](QStringView run) {
        return run.front() == u't' ? QString() : run.toString();
    });
    // The zone may have stood in brackets ("H:mm:ss (t)").
    out.replace(QStringLiteral("()"), QString());
    out.replace(QStringLiteral("[]"), QString());
    return out.trimmed();
}

void AppendDigits(int value, int width, std::string& out) {
    if (value >= 10 || width >= 2) out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::optional<QDateTime> UnixToDate(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    const double whole = std::floor(seconds);
    if (whole < static_cast<double>(FirstSecond()) || whole > static_cast<double>(LastSecond())) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(whole), Qt::UTC);
}

QString ByteToHex(std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const QChar text[2] = {QLatin1Char(kDigits[b >> 4]), QLatin1Char(kDigits[b & 0x0F])};
    return QString(text, 2);
}

QString GeneralDateTimeFormat(const QLocale& locale) {
    return ShortDateFormat(locale) + u' ' + LongTimeFormatWithoutZone(locale);
}

QString GeneralDateTimeText(const std::optional<QDateTime>& dateTime) {
    if (!dateTime) return QString();
    const QLocale locale;
    return locale.toString(*dateTime, GeneralDateTimeFormat(locale));
}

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

// The text std::to_chars gives for fixed decimals (the exact binary value rounded half to even),
// worked out in integers in well under half its time, for the magnitudes calibrated values have.
// Returns 0 outside them.
namespace {

// The divisions by the scale are by a constant: a hardware division costs more than all the rest.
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

DateTimeFormatter::DateTimeFormatter(const QLocale& locale)
    : locale_(locale),
      dateFormat_(ShortDateFormat(locale)),
      timeFormat_(LongTimeFormatWithoutZone(locale)),
      cachedDay_(INT64_MIN) {
    if (locale.zeroDigit() != QStringLiteral("0")) return;
    bool twelveHour = false;
    std::vector<TimeToken> tokens;
    QString literal;
    const auto flushLiteral = [&] {
        if (!literal.isEmpty())
            tokens.push_back({TimeToken::Literal, 0, literal.toStdString(), {}});
        literal.clear();
    };
    for (qsizetype i = 0; i < timeFormat_.size();) {
        const QChar c = timeFormat_[i];
        const qsizetype n = RunLength(timeFormat_, i);
        if (c == u'\'') return;  // quoted text: left to QLocale
        if (!c.isLetter()) {
            literal += timeFormat_.mid(i, n);
            i += n;
            continue;
        }
        flushLiteral();
        if (c == u'a' || c == u'A') {
            // "AP", "ap", "A", "a" and their mixed forms: let QLocale say what each one prints.
            const qsizetype length = (i + 1 < timeFormat_.size() &&
                                      (timeFormat_[i + 1] == u'p' || timeFormat_[i + 1] == u'P'))
                                         ? 2
                                         : 1;
            const QString token = timeFormat_.mid(i, length);
            tokens.push_back({TimeToken::AmPm, 0, locale.toString(QTime(1, 0), token).toStdString(),
                              locale.toString(QTime(13, 0), token).toStdString()});
            twelveHour = true;
            i += length;
            continue;
        }
        if (n > 2) return;
        TimeToken::Kind kind;
        if (c == u'h') {
            kind = TimeToken::Hour12;
        } else if (c == u'H') {
            kind = TimeToken::Hour24;
        } else if (c == u'm') {
            kind = TimeToken::Minute;
        } else if (c == u's') {
            kind = TimeToken::Second;
        } else {
            return;
        }
        tokens.push_back({kind, static_cast<int>(n), {}, {}});
        i += n;
    }
    flushLiteral();
    if (!twelveHour) {
        for (TimeToken& token : tokens) {
            if (token.kind == TimeToken::Hour12) token.kind = TimeToken::Hour24;
        }
    }
    timeTokens_ = std::move(tokens);
}

void DateTimeFormatter::AppendTime(int secondOfDay, std::string& out) const {
    const int hour = secondOfDay / 3600;
    for (const TimeToken& token : timeTokens_) {
        switch (token.kind) {
            case TimeToken::Literal:
                out += token.text;
                break;
            case TimeToken::Hour12: {
                const int h = hour % 12;
                AppendDigits(h == 0 ? 12 : h, token.width, out);
                break;
            }
            case TimeToken::Hour24:
                AppendDigits(hour, token.width, out);
                break;
            case TimeToken::Minute:
                AppendDigits(secondOfDay / 60 % 60, token.width, out);
                break;
            case TimeToken::Second:
                AppendDigits(secondOfDay % 60, token.width, out);
                break;
            case TimeToken::AmPm:
                out += hour < 12 ? token.text : token.pmText;
                break;
        }
    }
}

void DateTimeFormatter::AppendUtf8(std::int32_t seconds, std::string& out) {
    const std::int64_t day = FloorDiv(seconds, kSecondsPerDay);
    const int secondOfDay = static_cast<int>(seconds - day * kSecondsPerDay);
    if (day != cachedDay_) {
        const QDate date = QDate(1970, 1, 1).addDays(day);
        cachedDate_ = locale_.toString(date, dateFormat_).toStdString();
        cachedDay_ = day;
    }
    out += cachedDate_;
    out += ' ';
    if (timeTokens_.empty()) {
        out += locale_.toString(QTime(0, 0).addSecs(secondOfDay), timeFormat_).toStdString();
    } else {
        AppendTime(secondOfDay, out);
    }
}

QString DateTimeFormatter::Text(std::int32_t seconds) {
    std::string out;
    AppendUtf8(seconds, out);
    return QString::fromStdString(out);
}

}  // namespace wod
