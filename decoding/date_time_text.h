#pragma once

#include "decoding/time_pattern.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace wod {

// 1970-01-01 00:00:00 plus the given seconds, with no time zone, daylight saving or leap
// seconds (a QDateTime in UTC). Empty when no date-time can be formed (beyond year 9999 or
// before year 100, or not a finite number); every signed 32-bit count gives one.
std::optional<QDateTime> UnixToDate(double seconds);

// The general date-time format of a locale: its short date format with a standalone two-digit
// year "yy" widened to "yyyy", one space, and its long time format without the time-zone part.
// "d MMM yyyy HH:mm:ss" in the C locale.
QString GeneralDateTimeFormat(const QLocale& locale);

// The general date-time text of a date-time in the default locale (QLocale()); empty text for
// an empty date-time.
QString GeneralDateTimeText(const std::optional<QDateTime>& dateTime);

// The general date-time text of UnixToDate(seconds) followed by " UTC", for texts that say
// which time they show.
QString UtcDateTimeText(std::int32_t seconds);

// GeneralDateTimeText() for many date-times in one locale: the format is worked out once, the
// date part is formatted once per day and the time part without going through QLocale where the
// locale's time format allows it. The day's text kept is worth it: the 5999 dates of a largest
// export took 0.13-0.37 ms with it and 2.0-6.5 ms when every line fell on another day (in C,
// en_US and de_DE; bench/decode/bench_caches): 2 to 6 ms more on an export of about 13 ms.
class DateTimeFormatter {
public:
    explicit DateTimeFormatter(const QLocale& locale);

    // Appends the UTF-8 general date-time text of UnixToDate(seconds) to out.
    void AppendUtf8(std::int32_t seconds, std::string& out);
    QString Text(std::int32_t seconds);

private:
    QLocale locale_;
    QString dateFormat_;
    QString timeFormat_;
    std::optional<TimePattern> timePattern_;  // empty: the time part goes through QLocale
    std::int64_t cachedDay_;  // the day of cachedDate_, the date text of the last line
    std::string cachedDate_;
};

}  // namespace wod
