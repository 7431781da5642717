#pragma once

#include "decoding/csv_export_file.h"
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/portable_csv.h"
#include "decoding/sample_conversion.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace wod2csv {

// Lines of an export as they are made, in one of two forms:
// - the export's own: times and numbers in the user's locale, a comma after every field;
// - portable: ISO 8601 UTC times, "." decimals, no comma after the last field.
// Both end lines with CR LF and quote a field that holds a comma, a quote, CR or LF. The text
// goes to the sink in pieces of a few hundred kilobytes.
class CsvRows {
public:
    CsvRows(wod::ExportSink& sink, bool portable);

    // The header: "Time", then the labels.
    void Header(const QStringList& labels);
    // A header of the fields alone.
    void HeaderFields(const QStringList& fields);
    // A line's first field.
    void Time(std::int32_t seconds);
    // Fields of any place in a line, the first one included: a text of the bytes given, a time
    // (an empty field without one), a whole number in plain digits.
    void TextField(const QByteArray& text);
    void TimeField(std::optional<std::int32_t> seconds);
    void CountField(long long count);
    // A value field; an empty one where there is no value.
    void Value(std::optional<double> value);
    // The field of a raw sample of channel converted with rec, the calibration record of that
    // channel; an empty one where there is no sample.
    void RawValue(int channel, const wod::CoefRecord& rec, std::optional<std::uint16_t> raw);
    // The same with the channel's conversion made once, for a caller writing many of its fields.
    void RawValue(const wod::SampleConverter& convert, std::optional<std::uint16_t> raw);
    void LineEnd();
    // Hands what is left to the sink.
    void Flush();

private:
    // Room for size more bytes at the end of the text; returns where they go.
    char* Room(std::size_t size);
    void Append(const char* bytes, std::size_t size);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    // The time's field (quoted where needed) without a separator, appended to out.
    void AppendTime(std::int32_t seconds, std::string& out) const;
    // Appends out with the separators of a field at its place in the line.
    void AppendField(const std::string& field);
    // Writes the field text of the value (no separator) at out, which has room for
    // kValueRoom bytes; returns its length.
    std::size_t WriteValue(double value, char* out) const;
    static constexpr std::size_t kValueRoom = 2 * wod::kMaxPortableValueBytes + 4;

    wod::ExportSink& sink_;
    bool portable_;
    QLocale locale_;
    std::unique_ptr<wod::DateTimeFormatter> dates_;
    wod::FixedFormatter values_;
    wod::FixedFormatter portableValues_;  // the portable form's: "." decimals in every locale
    std::unique_ptr<char[]> text_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool lineStart_ = true;  // no field of the line written yet (by the Field calls)
    std::string scratch_;
};

}  // namespace wod2csv
