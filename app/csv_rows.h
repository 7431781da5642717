#pragma once

#include "decoding/csv_export_file.h"
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/portable_csv.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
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
    // channel (the same record for every call with this channel). A value depends on the raw
    // sample alone, so each channel keeps the texts of the samples it met.
    void RawValue(int channel, const wod::CoefRecord& rec, std::optional<std::uint16_t> raw);
    void LineEnd();
    // Hands what is left to the sink.
    void Flush();

private:
    // A field's text (quotes included) when it fits, by raw sample: 64 K entries per channel,
    // allocated as untouched zero pages, so only the samples met cost memory. Measured on the
    // merged year of bench/archive (19 million fields): the timeline is written in 0.83-0.99 s
    // with it, 1.31-1.54 s converting and formatting every field, three runs each.
    struct CachedText {
        std::uint8_t size;  // 0: not made yet; kTooLong: made each time
        char text[15];
    };
    static constexpr std::uint8_t kTooLong = 0xFF;
    struct FreeCache {
        void operator()(CachedText* texts) const;
    };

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
    std::unique_ptr<char[]> text_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool lineStart_ = true;  // no field of the line written yet (by the Field calls)
    std::string scratch_;
    std::array<std::unique_ptr<CachedText[], FreeCache>, wod::kMaxChannelNumber + 1> cached_;
};

}  // namespace wod2csv
