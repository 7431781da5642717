#pragma once

#include "decoding/csv_export_file.h"
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/sample_conversion.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QLocale>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wod {

// The two forms every CSV text of the program is written in. Both end lines with CR LF and put
// a field holding a comma, a double quote, CR or LF in double quotes, its quotes doubled.
enum class CsvDialect {
    // The export's own: times and numbers in the user's locale, a comma after every field.
    Export,
    // What a script reads without settings: ISO 8601 UTC times, "." decimals, commas between
    // fields only.
    Portable,
};

inline CsvDialect CsvDialectOf(bool portable) {
    return portable ? CsvDialect::Portable : CsvDialect::Export;
}

// The formatters of the lines of one thread (the date formatter keeps the text of the last
// day it wrote). Making them reads the locale's formats: about 2 us.
struct CsvFormats {
    explicit CsvFormats(const QLocale& locale = QLocale());
    QLocale Locale;
    DateTimeFormatter Dates;
    FixedFormatter Values;          // "0.000" in the locale
    FixedFormatter PortableValues;  // "0.000" with "." in every locale
};

// Lines of CSV text as they are made, handed to a sink in pieces of a few hundred kilobytes.
class CsvWriter {
public:
    // sizeHint: about what the whole text will take, so that a small one allocates little.
    CsvWriter(ExportSink& sink, CsvDialect dialect, CsvFormats& formats,
              std::size_t sizeHint = kFlushSize);
    // With formatters of its own, made from the default locale.
    CsvWriter(ExportSink& sink, CsvDialect dialect, std::size_t sizeHint = kFlushSize);
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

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
    void Value(double value);
    void Value(std::optional<double> value);
    // count value fields at once.
    void Values(const double* values, std::size_t count);
    // The field of a raw sample converted with rec, its channel's calibration record; an empty
    // one where there is no sample.
    void RawValue(const CoefRecord& rec, std::optional<std::uint16_t> raw);
    // The same with the channel's conversion made once, for a caller writing many of its fields.
    void RawValue(const SampleConverter& convert, std::optional<std::uint16_t> raw);
    void LineEnd();
    // Hands what is left to the sink.
    void Flush();
    // From now on the text goes to sink (what is not flushed yet too).
    void Retarget(ExportSink& sink) { sink_ = &sink; }

    static constexpr std::size_t kFlushSize = 256 * 1024;

private:
    // Room for size more bytes at the end of the text; returns where they go.
    char* Room(std::size_t size) {
        if (used_ + size > capacity_) [[unlikely]]
            MakeRoom(size);
        return text_.get() + used_;
    }
    void MakeRoom(std::size_t size);
    void Append(const char* bytes, std::size_t size);
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }
    void AppendTime(std::int32_t seconds, std::string& out);
    void AppendField(const std::string& field);
    // Writes the field text of the value (no separator) at out, which has room for kValueRoom
    // bytes; returns its length.
    std::size_t WriteValue(double value, char* out) const;
    static constexpr std::size_t kValueRoom = 2 * FixedFormatter::kMaxTextBytes + 4;

    ExportSink* sink_;
    bool portable_;
    std::unique_ptr<CsvFormats> ownFormats_;
    CsvFormats& formats_;
    std::unique_ptr<char[]> text_;
    std::size_t capacity_;
    std::size_t flushAt_;
    std::size_t used_ = 0;
    bool lineStart_ = true;  // no field of the line written yet (by the Field calls)
    std::string scratch_;
};

// The frames of an export, given a block at a time.
class ExportFrames {
public:
    virtual ~ExportFrames() = default;
    virtual int Count() const = 0;
    // Frames first ... first + count - 1 (from 1): the time of each into times[k] and the row of
    // its values (one per column, in column order) into rows[k]. A row stays valid until the
    // next call.
    virtual void Get(int first, int count, std::int32_t* times, const double** rows) = 0;
    // The most frames Get() is asked for at once.
    static constexpr int kBlock = 64;
};

// What one export is made of: the labels of its columns after "Time" and its frames.
struct ExportContent {
    QStringList Labels;
    ExportFrames* Frames = nullptr;
};

// Writes the export of content to sink: the header line, then one line per frame, then hands
// the text over and commits the sink. pause() (when given) runs every few lines, and may throw
// to stop. Returns the size committed. Throws DecodeFailure.
qint64 WriteCsvExport(ExportSink& sink, CsvDialect dialect, CsvFormats& formats,
                      const ExportContent& content, const std::function<void()>& pause = {});

// The frames of one file's raw samples (frame after frame, columns in channel-list order),
// converted a block at a time with the calibration records of its columns as they are asked
// for: no value is kept beyond its block.
class RawExportFrames final : public ExportFrames {
public:
    // records[c]: the calibration record of column c. samples: frames × records.size().
    RawExportFrames(std::vector<const CoefRecord*> records, const std::uint16_t* samples,
                    int frames, std::int32_t startTime, std::int32_t interval);
    int Count() const override { return frames_; }
    void Get(int first, int count, std::int32_t* times, const double** rows) override;

private:
    std::vector<const CoefRecord*> records_;
    const std::uint16_t* samples_;
    int frames_;
    std::int32_t startTime_;
    std::int32_t interval_;
    std::vector<double> block_;
};

}  // namespace wod
