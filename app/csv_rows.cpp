/*
 * Builds the lines of an export in one string and hands it to the sink in large pieces. Fields are
 * appended in order, and LineEnd() closes the line and is the only place that flushes unasked, so
 * the last piece needs the caller's Flush().
 */
#include "app/csv_rows.h"

#include "decoding/portable_csv.h"

#include <algorithm>

namespace wod2csv {

namespace {

constexpr std::size_t kFlushSize = 256 * 1024;

}  // namespace

CsvRows::CsvRows(wod::ExportSink& sink, bool portable)
    : sink_(sink),
      portable_(portable),
      dates_(portable ? nullptr : std::make_unique<wod::DateTimeFormatter>(locale_)),
      values_(locale_, 3) {
    // Room beyond the flush size, as a line may cross it before LineEnd() looks.
    text_.reserve(kFlushSize + 64 * 1024);
}

void CsvRows::Separator() {
    // The export's own form ends every field with a comma; the portable one puts commas
    // between fields only.
    if (portable_) {
        if (lineStarted_) text_ += ',';
    }
    lineStarted_ = true;
}

void CsvRows::Header(const QStringList& labels) {
    Separator();
    text_ += "Time";
    if (!portable_) text_ += ',';
    for (const QString& label : labels) {
        Separator();
        wod::AppendCsvField(label, text_);
        if (!portable_) text_ += ',';
    }
    LineEnd();
}

void CsvRows::Time(std::int32_t seconds) {
    Separator();
    if (portable_) {
        wod::AppendIsoTime(seconds, text_);
        return;
    }
    // The date is written in place first; only if it needs quotes is it copied out, the text cut
    // back to start and the field appended again quoted.
    const std::size_t start = text_.size();
    dates_->AppendUtf8(seconds, text_);
    if (wod::NeedsCsvQuotes(text_.data() + start, text_.size() - start)) {
        const std::string date = text_.substr(start);
        text_.resize(start);
        wod::AppendCsvField(date.data(), date.size(), text_);
    }
    text_ += ',';
}

void CsvRows::Value(std::optional<double> value) {
    Separator();
    // Without a value just the separators are written, which keeps the later columns in place.
    if (value) {
        char buffer[wod::kMaxPortableValueBytes];
        const std::size_t size =
            portable_ ? wod::WritePortableValue(*value, buffer) : values_.Write(*value, buffer);
        if (!portable_ && values_.MayNeedQuoting()) {
            wod::AppendCsvField(buffer, size, text_);
        } else {
            text_.append(buffer, size);
        }
    }
    if (!portable_) text_ += ',';
}

void CsvRows::LineEnd() {
    text_ += "\r\n";
    lineStarted_ = false;
    if (text_.size() >= kFlushSize) Flush();
}

void CsvRows::Flush() {
    if (text_.empty()) return;
    sink_.Write(text_.data(), text_.size());
    text_.clear();
}

}  // namespace wod2csv
