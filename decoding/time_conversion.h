#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wod {

// 1970-01-01 00:00:00 plus the given seconds, with no time zone, daylight saving or leap
// seconds (a QDateTime in UTC). Empty when no date-time can be formed (beyond year 9999 or
// before year 100, or not a finite number); every signed 32-bit count gives one.
std::optional<QDateTime> UnixToDate(double seconds);

// Upper-case hexadecimal, two digits: 10 gives "0A", 255 gives "FF".
QString ByteToHex(std::uint8_t b);

// The general date-time format of a locale: its short date format with a standalone two-digit
// year "yy" widened to "yyyy", one space, and its long time format without the time-zone part.
// "d MMM yyyy HH:mm:ss" in the C locale.
QString GeneralDateTimeFormat(const QLocale& locale);

// The general date-time text of a date-time in the default locale (QLocale()); empty text for
// an empty date-time.
QString GeneralDateTimeText(const std::optional<QDateTime>& dateTime);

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
    std::size_t Write(double value, char* out) const;
    // False when no text can hold a comma, a double quote, CR or LF.
    bool MayNeedQuoting() const { return mayNeedQuoting_; }

private:
    // Writes the ASCII text to buf (at least kBufferSize bytes); returns its length.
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
    char decimalByte_;
};

// The ASCII text of a number with 0 to 3 decimals, exactly as std::to_chars writes it in fixed
// notation but without a minus sign on a result that rounds to zero, into buf (room for 24
// bytes). Returns its length, or 0 for a number it leaves to std::to_chars (not finite, 2^53 or
// more, more decimals).
std::size_t FastFixedText(double value, int decimals, char* buf);

// GeneralDateTimeText() for many date-times in one locale: the format is worked out once, the
// date part is formatted once per day and the time part without going through QLocale where the
// locale's time format allows it.
class DateTimeFormatter {
public:
    explicit DateTimeFormatter(const QLocale& locale);

    // Appends the UTF-8 general date-time text of UnixToDate(seconds) to out.
    void AppendUtf8(std::int32_t seconds, std::string& out);
    QString Text(std::int32_t seconds);

private:
    struct TimeToken {
        enum Kind { Literal, Hour12, Hour24, Minute, Second, AmPm } kind;
        int width;         // digits at least: 1 or 2
        std::string text;  // the literal, or the AM text
        std::string pmText;
    };

    void AppendTime(int secondOfDay, std::string& out) const;

    QLocale locale_;
    QString dateFormat_;
    QString timeFormat_;
    std::vector<TimeToken> timeTokens_;  // empty: the time part goes through QLocale
    std::int64_t cachedDay_;
    std::string cachedDate_;
};

}  // namespace wod
