/*
 * Turns counts of seconds since 1970 into date-time text, by two routes that share the same date
 * and time formats. The one-off route makes a range-checked UTC QDateTime and has QLocale format
 * the whole of it. DateTimeFormatter instead splits the count into a day and a second of that day
 * with integer arithmetic, and keeps the date text of the day it formatted last.
 */
#include "decoding/date_time_text.h"

#include <QDate>
#include <QTime>

#include <cmath>

namespace wod {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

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

// Rounds down where C++ division rounds toward zero. -1 / 86400 is 0 with a remainder, so it
// becomes -1: the second before 1970 belongs to day -1, not to day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Copies a quoted literal ('...', with '' for a quote) from format at i to out; returns the index
// after it.
qsizetype CopyQuoted(const QString& format, qsizetype i, QString& out) {
    // The opening quote is copied before the loop, which would otherwise take it for the closing
    // one. A doubled quote needs no case of its own: the first ends this literal and the second
    // starts the next. An unclosed literal runs to the end of the format.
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
        // The loop moves on by n alone, so a run length of 0 would never end it.
        const qsizetype n = PatternRunLength(format, i);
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

}  // namespace

std::optional<QDateTime> UnixToDate(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    // Rounding down comes before the range test, so -0.5 becomes -1 and half a second past the
    // last allowed second still counts as that second. NaN had to go earlier, as it would pass
    // both comparisons and reach the cast.
    const double whole = std::floor(seconds);
    if (whole < static_cast<double>(FirstSecond()) || whole > static_cast<double>(LastSecond())) {
        return std::nullopt;
    }
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(whole), Qt::UTC);
}

QString GeneralDateTimeFormat(const QLocale& locale) {
    return ShortDateFormat(locale) + u' ' + LongTimeFormatWithoutZone(locale);
}

QString GeneralDateTimeText(const std::optional<QDateTime>& dateTime) {
    if (!dateTime) return QString();
    const QLocale locale;
    return locale.toString(*dateTime, GeneralDateTimeFormat(locale));
}

QString UtcDateTimeText(std::int32_t seconds) {
    return GeneralDateTimeText(UnixToDate(seconds)) + QStringLiteral(" UTC");
}

// timePattern_ is parsed from timeFormat_, so timeFormat_ must stay declared before it. No 32-bit
// count falls on day INT64_MIN, so the first call always formats its date.
DateTimeFormatter::DateTimeFormatter(const QLocale& locale)
    : locale_(locale),
      dateFormat_(ShortDateFormat(locale)),
      timeFormat_(LongTimeFormatWithoutZone(locale)),
      timePattern_(TimePattern::Parse(timeFormat_, locale)),
      cachedDay_(INT64_MIN) {}

void DateTimeFormatter::AppendUtf8(std::int32_t seconds, std::string& out) {
    const std::int64_t day = FloorDiv(seconds, kSecondsPerDay);
    // For -1 the day is -1 and this gives -1 + 86400 = 86399, which is 23:59:59 on 31 December
    // 1969.
    const int secondOfDay = static_cast<int>(seconds - day * kSecondsPerDay);
    if (day != cachedDay_) {
        const QDate date = QDate(1970, 1, 1).addDays(day);
        cachedDate_ = locale_.toString(date, dateFormat_).toStdString();
        cachedDay_ = day;
    }
    out += cachedDate_;
    out += ' ';
    if (timePattern_) {
        timePattern_->Append(secondOfDay, out);
    } else {
        out += locale_.toString(QTime(0, 0).addSecs(secondOfDay), timeFormat_).toStdString();
    }
}

QString DateTimeFormatter::Text(std::int32_t seconds) {
    std::string out;
    AppendUtf8(seconds, out);
    return QString::fromStdString(out);
}

}  // namespace wod
