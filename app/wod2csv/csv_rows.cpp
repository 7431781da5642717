#include "app/wod2csv/csv_rows.h"

#include "decoding/portable_csv.h"
#include "decoding/wod_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace wod2csv {

namespace {

constexpr std::size_t kFlushSize = 256 * 1024;

}  // namespace

// The export's own form ends every field with a comma; the portable one puts commas between
// fields only, so there each field after the first starts with one.

CsvRows::CsvRows(wod::ExportSink& sink, bool portable)
    : sink_(sink),
      portable_(portable),
      dates_(portable ? nullptr : std::make_unique<wod::DateTimeFormatter>(locale_)),
      values_(locale_, 3),
      portableValues_(QLocale::c(), 3),
      text_(new char[kFlushSize + 2 * kValueRoom]),
      capacity_(kFlushSize + 2 * kValueRoom) {}

char* CsvRows::Room(std::size_t size) {
    if (used_ + size > capacity_) {
        Flush();
        if (size > capacity_) {
            text_.reset(new char[size]);
            capacity_ = size;
        }
    }
    return text_.get() + used_;
}

void CsvRows::Append(const char* bytes, std::size_t size) {
    std::memcpy(Room(size), bytes, size);
    used_ += size;
}

void CsvRows::Header(const QStringList& labels) {
    HeaderFields(QStringList{QStringLiteral("Time")} + labels);
}

void CsvRows::HeaderFields(const QStringList& fields) {
    scratch_.clear();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (portable_ && i > 0) scratch_ += ',';
        wod::AppendCsvField(fields[i], scratch_);
        if (!portable_) scratch_ += ',';
    }
    Append(scratch_);
    LineEnd();
}

void CsvRows::AppendTime(std::int32_t seconds, std::string& out) const {
    if (portable_) {
        wod::AppendIsoTime(seconds, out);
        return;
    }
    std::string date;
    dates_->AppendUtf8(seconds, date);
    wod::AppendCsvField(date.data(), date.size(), out);
}

void CsvRows::Time(std::int32_t seconds) {
    scratch_.clear();
    AppendTime(seconds, scratch_);
    if (!portable_) scratch_ += ',';
    Append(scratch_);
}

void CsvRows::AppendField(const std::string& field) {
    if (portable_ && !lineStart_) Append(",", 1);
    Append(field);
    if (!portable_) Append(",", 1);
    lineStart_ = false;
}

void CsvRows::TextField(const QByteArray& text) {
    scratch_.clear();
    wod::AppendCsvField(text.constData(), static_cast<std::size_t>(text.size()), scratch_);
    AppendField(scratch_);
}

void CsvRows::TimeField(std::optional<std::int32_t> seconds) {
    scratch_.clear();
    if (seconds) AppendTime(*seconds, scratch_);
    AppendField(scratch_);
}

void CsvRows::CountField(long long count) {
    scratch_ = std::to_string(count);
    AppendField(scratch_);
}

std::size_t CsvRows::WriteValue(double value, char* out) const {
    if (portable_) return portableValues_.Write(value, out);
    if (!values_.MayNeedQuoting()) return values_.Write(value, out);
    // In a comma-decimal locale every number is quoted: it is written one byte in, so that the
    // quotes go around it without moving it.
    char* text = out + 1;
    const std::size_t size = values_.Write(value, text);
    if (!wod::NeedsCsvQuotes(text, size)) {
        std::memmove(out, text, size);
        return size;
    }
    if (std::memchr(text, '"', size) == nullptr) {
        out[0] = '"';
        out[size + 1] = '"';
        return size + 2;
    }
    std::string field;
    wod::AppendCsvField(text, size, field);
    std::memcpy(out, field.data(), field.size());
    return field.size();
}

void CsvRows::Value(std::optional<double> value) {
    char* out = Room(kValueRoom);
    char* p = out;
    if (portable_) *p++ = ',';
    if (value) p += WriteValue(*value, p);
    if (!portable_) *p++ = ',';
    used_ += static_cast<std::size_t>(p - out);
}

// Each value is converted and formatted straight into the text: on the merged year of
// bench/archive that is as fast as looking up a text kept per channel and raw sample, whose
// tables (1 MB a channel) missed the cache on most lookups.
void CsvRows::RawValue(int /*channel*/, const wod::CoefRecord& rec,
                       std::optional<std::uint16_t> raw) {
    RawValue(wod::SampleConverter(rec), raw);
}

void CsvRows::RawValue(const wod::SampleConverter& convert, std::optional<std::uint16_t> raw) {
    char* out = Room(kValueRoom);
    char* p = out;
    if (portable_) *p++ = ',';
    if (raw) p += WriteValue(convert(*raw), p);
    if (!portable_) *p++ = ',';
    used_ += static_cast<std::size_t>(p - out);
}

void CsvRows::LineEnd() {
    char* out = Room(2);
    out[0] = '\r';
    out[1] = '\n';
    used_ += 2;
    lineStart_ = true;
    if (used_ >= kFlushSize) Flush();
}

void CsvRows::Flush() {
    if (used_ == 0) return;
    sink_.Write(text_.get(), used_);
    used_ = 0;
}

}  // namespace wod2csv
