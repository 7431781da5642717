/*
 * Turns header labels, times and values into CSV lines in one text buffer and passes the text to a
 * sink in large pieces. Both dialects share this code; a flag and the line-start state decide on
 * which side of a field its comma goes. Field methods ask for room, write at the end of the text
 * and advance the used count, while LineEnd() hands the buffer over once it is full enough.
 * WriteCsvExport() drives the whole path: it pulls blocks of frames, writes their lines, then
 * flushes and commits. RawExportFrames supplies such blocks by converting raw samples on demand.
 */
#include "decoding/csv_writer.h"

#include "decoding/portable_csv.h"
#include "decoding/sample_conversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace wod {

CsvFormats::CsvFormats(const QLocale& locale)
    : Locale(locale), Dates(locale), Values(locale, 3), PortableValues(QLocale::c(), 3) {}

// The export's own form ends every field with a comma; the portable one puts commas between
// fields only, so there each field after the first starts with one.

CsvWriter::CsvWriter(ExportSink& sink, CsvDialect dialect, CsvFormats& formats,
                     std::size_t sizeHint)
    : sink_(&sink),
      portable_(dialect == CsvDialect::Portable),
      formats_(formats),
      capacity_(std::min(sizeHint, kFlushSize) + 2 * kValueRoom),
      flushAt_(std::min(sizeHint, kFlushSize)) {
    text_.reset(new char[capacity_]);
}

// ownFormats_ is declared before formats_, so the formatters exist by the time the reference is
// bound to them.
CsvWriter::CsvWriter(ExportSink& sink, CsvDialect dialect, std::size_t sizeHint)
    : sink_(&sink),
      portable_(dialect == CsvDialect::Portable),
      ownFormats_(std::make_unique<CsvFormats>()),
      formats_(*ownFormats_),
      capacity_(std::min(sizeHint, kFlushSize) + 2 * kValueRoom),
      flushAt_(std::min(sizeHint, kFlushSize)) {
    text_.reset(new char[capacity_]);
}

// Nothing is flushed here: text still in the buffer is dropped unless Flush() was called before.
CsvWriter::~CsvWriter() = default;

// Flushing first empties the buffer, so a larger one needs no copy of the old text. It can also
// split a line between two writes to the sink.
void CsvWriter::MakeRoom(std::size_t size) {
    Flush();
    if (size > capacity_) {
        text_.reset(new char[size]);
        capacity_ = size;
    }
}

void CsvWriter::Append(const char* bytes, std::size_t size) {
    // Room() may flush or replace the buffer, so bytes must not point into text_.
    std::memcpy(Room(size), bytes, size);
    used_ += size;
}

void CsvWriter::Header(const QStringList& labels) {
    HeaderFields(QStringList{QStringLiteral("Time")} + labels);
}

// Fields A and B become "A,B" in the portable form and "A,B," in the export's own.
void CsvWriter::HeaderFields(const QStringList& fields) {
    scratch_.clear();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (portable_ && i > 0) scratch_ += ',';
        AppendCsvField(fields[i], scratch_);
        if (!portable_) scratch_ += ',';
    }
    Append(scratch_);
    LineEnd();
}

void CsvWriter::AppendTime(std::int32_t seconds, std::string& out) {
    if (portable_) {
        AppendIsoTime(seconds, out);
        return;
    }
    const std::size_t at = out.size();
    formats_.Dates.AppendUtf8(seconds, out);
    if (NeedsCsvQuotes(out.data() + at, out.size() - at)) {
        // The date is copied out before the cut, since the quoted form is appended over the place
        // it held. What out held before it stays untouched.
        const std::string date = out.substr(at);
        out.resize(at);
        AppendCsvField(date.data(), date.size(), out);
    }
}

// No comma is put in front in either form, so this suits only the start of a line; TimeField()
// works at any place.
void CsvWriter::Time(std::int32_t seconds) {
    scratch_.clear();
    AppendTime(seconds, scratch_);
    if (!portable_) scratch_ += ',';
    Append(scratch_);
    lineStart_ = false;
}

void CsvWriter::AppendField(const std::string& field) {
    if (portable_ && !lineStart_) Append(",", 1);
    Append(field);
    if (!portable_) Append(",", 1);
    // Cleared even after an empty field, so that in the portable form an empty first field
    // followed by 5 gives ",5".
    lineStart_ = false;
}

void CsvWriter::TextField(const QByteArray& text) {
    scratch_.clear();
    AppendCsvField(text.constData(), static_cast<std::size_t>(text.size()), scratch_);
    AppendField(scratch_);
}

void CsvWriter::TimeField(std::optional<std::int32_t> seconds) {
    scratch_.clear();
    if (seconds) AppendTime(*seconds, scratch_);
    AppendField(scratch_);
}

void CsvWriter::CountField(long long count) {
    scratch_ = std::to_string(count);
    AppendField(scratch_);
}

std::size_t CsvWriter::WriteValue(double value, char* out) const {
    if (portable_) return formats_.PortableValues.Write(value, out);
    const FixedFormatter& values = formats_.Values;
    if (!values.MayNeedQuoting()) return values.Write(value, out);
    // In a comma-decimal locale every number is quoted: it is written one byte in, so that the
    // quotes go around it without moving it.
    char* text = out + 1;
    // With a decimal comma, 1.5 becomes "1,500" at out[1] to out[5]; the quotes then go to out[0]
    // and out[6], and the length returned is 7.
    const std::size_t size = values.Write(value, text);
    if (!NeedsCsvQuotes(text, size)) {
        // Source and target overlap by all but one byte, which memcpy does not allow.
        std::memmove(out, text, size);
        return size;
    }
    if (std::memchr(text, '"', size) == nullptr) {
        out[0] = '"';
        out[size + 1] = '"';
        return size + 2;
    }
    // A quote inside the number has to be doubled, which can lengthen the text up to twofold;
    // kValueRoom is sized for that plus the outer quotes and a comma.
    std::string field;
    AppendCsvField(text, size, field);
    std::memcpy(out, field.data(), field.size());
    return field.size();
}

void CsvWriter::Value(double value) {
    char* out = Room(kValueRoom);
    char* p = out;
    if (portable_ && !lineStart_) *p++ = ',';
    p += WriteValue(value, p);
    if (!portable_) *p++ = ',';
    used_ += static_cast<std::size_t>(p - out);
    lineStart_ = false;
}

// With a count of zero, values is never read and may be null, as it is for an export without
// columns.
void CsvWriter::Values(const double* values, std::size_t count) {
    const FixedFormatter& formatter = portable_ ? formats_.PortableValues : formats_.Values;
    if (portable_ || formatter.MayNeedQuoting()) {
        for (std::size_t i = 0; i < count; ++i) Value(values[i]);
        return;
    }
    // The export's own form in a locale whose numbers never need quotes: each value and its
    // comma straight into the text.
    for (std::size_t i = 0; i < count; ++i) {
        // Room is asked for per value, since a long row may outgrow the buffer and flush midway.
        char* out = Room(kValueRoom);
        const std::size_t size = formatter.Write(values[i], out);
        out[size] = ',';
        used_ += size + 1;
    }
    lineStart_ = false;
}

void CsvWriter::Value(std::optional<double> value) {
    char* out = Room(kValueRoom);
    char* p = out;
    if (portable_ && !lineStart_) *p++ = ',';
    // A missing value still leaves its comma, so later columns keep their places: a time, nothing,
    // then 2 gives "time,,2.000" in the portable form.
    if (value) p += WriteValue(*value, p);
    if (!portable_) *p++ = ',';
    used_ += static_cast<std::size_t>(p - out);
    lineStart_ = false;
}

// Each value is converted and formatted straight into the text: on the merged year of
// bench/archive that is as fast as looking up a text kept per channel and raw sample, whose
// tables (1 MB a channel) missed the cache on most lookups.
void CsvWriter::RawValue(const CoefRecord& rec, std::optional<std::uint16_t> raw) {
    RawValue(SampleConverter(rec), raw);
}

void CsvWriter::RawValue(const SampleConverter& convert, std::optional<std::uint16_t> raw) {
    Value(raw ? std::optional<double>(convert(*raw)) : std::nullopt);
}

void CsvWriter::LineEnd() {
    char* out = Room(2);
    out[0] = '\r';
    out[1] = '\n';
    used_ += 2;
    lineStart_ = true;
    // Checking at line ends makes the usual piece a run of whole lines.
    if (used_ >= flushAt_) Flush();
}

void CsvWriter::Flush() {
    if (used_ == 0) return;
    sink_->Write(text_.get(), used_);
    // Reset only after Write() returns: if it throws, the text still counts as unwritten.
    used_ = 0;
}

namespace {

// Lines written between calls of the pause.
constexpr int kLinesPerPause = 32;

}  // namespace

qint64 WriteCsvExport(ExportSink& sink, CsvDialect dialect, CsvFormats& formats,
                      const ExportContent& content, const std::function<void()>& pause) {
    ExportFrames& frames = *content.Frames;
    const std::size_t columns = static_cast<std::size_t>(content.Labels.size());
    // About the whole export, so that a small one allocates little and is written at once.
    const std::size_t sizeHint =
        static_cast<std::size_t>(std::max(frames.Count(), 1)) * (columns + 1) * 16;
    // For 1000 frames of 9 columns the hint is 1000 * 10 * 16 = 160000 bytes, below kFlushSize, so
    // the buffer is sized by the hint.
    CsvWriter out(sink, dialect, formats, sizeHint);
    out.Header(content.Labels);

    std::int32_t times[ExportFrames::kBlock];
    const double* rows[ExportFrames::kBlock];
    int sincePause = 0;
    // Frames count from 1: 130 of them come as blocks starting at 1, 65 and 129, the last holding
    // 2. With none, the header alone is written and committed.
    for (int first = 1; first <= frames.Count(); first += ExportFrames::kBlock) {
        const int count = std::min(ExportFrames::kBlock, frames.Count() - first + 1);
        frames.Get(first, count, times, rows);
        for (int k = 0; k < count; ++k) {
            out.Time(times[k]);
            out.Values(rows[k], columns);
            out.LineEnd();
            if (pause && ++sincePause == kLinesPerPause) {
                sincePause = 0;
                // An exception from here skips the flush and the commit below.
                pause();
            }
        }
    }
    // The writer may still hold the last lines, so they must reach the sink before Commit().
    out.Flush();
    return sink.Commit();
}

RawExportFrames::RawExportFrames(std::vector<const CoefRecord*> records,
                                 const std::uint16_t* samples, int frames, std::int32_t startTime,
                                 std::int32_t interval)
    : records_(std::move(records)),
      samples_(samples),
      frames_(frames),
      startTime_(startTime),
      interval_(interval),
      block_(records_.size() * static_cast<std::size_t>(std::min(frames, kBlock))) {}

// Samples lie frame after frame, so a column is read and written with a stride of n. With 3
// columns and first = 65, reading starts at sample 192.
void RawExportFrames::Get(int first, int count, std::int32_t* times, const double** rows) {
    const std::size_t n = records_.size();
    const std::uint16_t* raw = samples_ + static_cast<std::size_t>(first - 1) * n;
    for (std::size_t c = 0; c < n; ++c) {
        ConvertSamples(*records_[c], raw + c, static_cast<std::size_t>(count), n, block_.data() + c,
                       n);
    }
    for (int k = 0; k < count; ++k) {
        // Worked out in 64 bits so that the product cannot overflow an int: start 1000, interval
        // 60, first 65 and k 1 give 1000 + 65 * 60 = 4900.
        times[k] = static_cast<std::int32_t>(std::int64_t{startTime_} +
                                             (std::int64_t{first} + k - 1) * interval_);
        rows[k] = block_.data() + static_cast<std::size_t>(k) * n;
    }
}

}  // namespace wod
