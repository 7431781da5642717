#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wod {

// The CSV form a script reads without settings: time in ISO 8601 UTC, "." as the decimal
// separator, three decimals, RFC 4180 quoting, CR LF line ends, no comma after the last field,
// and a header of unique, non-empty labels.

// A channel column as the header names it.
struct PortableColumn {
    int Number = 0;
    QString Name;
    QString Unit;
};

// The header labels of the channel columns, in the order given: "name [unit]" ("name" when the
// unit is empty) for a channel the calibration names, else "ch N". A label equal to another one
// or to "Time" gets " (ch N)"; one still equal to an earlier label (the same channel listed
// twice) gets " (2)", " (3)", ... so that every label is unique.
QStringList PortableLabels(const std::vector<PortableColumn>& columns);

// Appends "2009-12-04T13:10:55Z" for the seconds since 1970-01-01 00:00:00 UTC.
void AppendIsoTime(std::int64_t seconds, std::string& out);

// The longest text WritePortableValue() gives.
inline constexpr std::size_t kMaxPortableValueBytes = 1024;
// Writes the value with three decimals, "." as separator and no group separator into out (room
// for kMaxPortableValueBytes); a value that rounds to zero has no minus sign. Returns its
// length.
std::size_t WritePortableValue(double value, char* out);

// Appends the field, in double quotes with its quotes doubled when it holds a comma, a double
// quote, CR or LF.
void AppendCsvField(const char* text, std::size_t size, std::string& out);
void AppendCsvField(const QString& text, std::string& out);

// Whether the text needs quotes in a CSV field.
bool NeedsCsvQuotes(const char* text, std::size_t size);

}  // namespace wod
