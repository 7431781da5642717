/*
 * Builds the pieces of a CSV export: distinct header labels, UTC times, numbers and quoted fields.
 * The append functions add to the caller's string and write no separators or line ends, which are
 * left to the caller; a number goes into the caller's buffer instead. The pieces do not depend on
 * the user's locale, nor on each other's order.
 */
#include "decoding/portable_csv.h"

#include "decoding/fixed_decimal_text.h"

#include <QHash>
#include <QLocale>

#include <cstring>

namespace wod {

QStringList PortableLabels(const std::vector<PortableColumn>& columns) {
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(columns.size()));
    for (const PortableColumn& column : columns) {
        if (column.Name.isEmpty()) {
            labels << QStringLiteral("ch %1").arg(column.Number);
        } else if (column.Unit.isEmpty()) {
            labels << column.Name;
        } else {
            labels << QStringLiteral("%1 [%2]").arg(column.Name, column.Unit);
        }
    }
    // Counted before any label changes, so the first holder of a repeated name is marked too:
    // channels 1 and 2, both "P", become "P (ch 1)" and "P (ch 2)".
    QHash<QString, int> uses;
    for (const QString& label : labels) ++uses[label];
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (uses.value(labels[i]) > 1 || labels[i] == u"Time") {
            labels[i] +=
                QStringLiteral(" (ch %1)").arg(columns[static_cast<std::size_t>(i)].Number);
        }
    }
    // What is still repeated: a channel listed twice, or a name that reads like a label made
    // above. Later ones are numbered, against every label so far.
    QHash<QString, int> taken;
    // Holds later labels as well, so a numbered one cannot take their text. The value is the last
    // number tried: a third copy goes on at "(3)".
    for (const QString& label : labels) taken.insert(label, 1);
    QHash<QString, int> seen;
    for (QString& label : labels) {
        if (++seen[label] == 1) continue;
        int n = taken.value(label);
        QString unique;
        do {
            unique = QStringLiteral("%1 (%2)").arg(label).arg(++n);
        } while (taken.contains(unique));
        taken[label] = n;
        taken.insert(unique, 1);
        seen.insert(unique, 1);
        label = unique;
    }
    return labels;
}

void AppendIsoTime(std::int64_t seconds, std::string& out) {
    // Days to the civil date, proleptic Gregorian (H. Hinnant's days_from_civil inverse).
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    // Division truncates toward zero, so a time before 1970 borrows a day: -1 becomes day -1,
    // second 86399.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Days now count from 0000-03-01, which puts a leap day last in its year. 1970-01-01 gives era
    // 4, yearOfEra 369, dayOfYear 306 and mp 10 (March is 0): January of 1600 + 369 + 1.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    char text[32];
    char* p = text;
    auto digits = [&p](std::int64_t value, int width) {
        char* end = p + width;
        for (char* q = end; q != p;) {
            *--q = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p = end;
    };
    // digits() needs a non-negative value that fits its width, so other years go to out directly,
    // ahead of the rest still held in text.
    if (year < 0 || year > 9999) {
        out += std::to_string(year);
    } else {
        digits(year, 4);
    }
    *p++ = '-';
    digits(month, 2);
    *p++ = '-';
    digits(day, 2);
    *p++ = 'T';
    digits(secondOfDay / 3600, 2);
    *p++ = ':';
    digits(secondOfDay / 60 % 60, 2);
    *p++ = ':';
    digits(secondOfDay % 60, 2);
    *p++ = 'Z';
    out.append(text, static_cast<std::size_t>(p - text));
}

std::size_t WritePortableValue(double value, char* out) {
    static const FixedFormatter formatter(QLocale::c(), 3);
    static_assert(kMaxPortableValueBytes >= FixedFormatter::kMaxTextBytes);
    return formatter.Write(value, out);
}

bool NeedsCsvQuotes(const char* text, std::size_t size) {
    return std::memchr(text, ',', size) || std::memchr(text, '"', size) ||
           std::memchr(text, '\r', size) || std::memchr(text, '\n', size);
}

void AppendCsvField(const char* text, std::size_t size, std::string& out) {
    if (!NeedsCsvQuotes(text, size)) {
        out.append(text, size);
        return;
    }
    out += '"';
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '"') out += '"';
        out += text[i];
    }
    out += '"';
}

void AppendCsvField(const QString& text, std::string& out) {
    // Testing single bytes is enough: in UTF-8 no byte of a multi-byte character equals a comma,
    // quote, CR or LF.
    const QByteArray bytes = text.toUtf8();
    AppendCsvField(bytes.constData(), static_cast<std::size_t>(bytes.size()), out);
}

}  // namespace wod
