#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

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
QString FormatFixed(double value, int decimals);

}  // namespace wod
