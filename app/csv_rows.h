#pragma once

#include "decoding/csv_export_file.h"
#include "decoding/time_conversion.h"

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
    // A line's first field.
    void Time(std::int32_t seconds);
    // A value field; an empty one where there is no value.
    void Value(std::optional<double> value);
    void LineEnd();
    // Hands what is left to the sink.
    void Flush();

private:
    void Separator();

    wod::ExportSink& sink_;
    bool portable_;
    QLocale locale_;
    std::unique_ptr<wod::DateTimeFormatter> dates_;
    wod::FixedFormatter values_;
    std::string text_;
    bool lineStarted_ = false;
};

}  // namespace wod2csv
