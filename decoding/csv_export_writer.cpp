#include "decoding/csv_export_writer.h"

#include "decoding/csv_export_file.h"
#include "decoding/date_time_text.h"
#include "decoding/decode_failure.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"

#include <QElapsedTimer>
#include <QLocale>

#include <sys/stat.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace wod {

namespace {

// Flushed to the export file whenever it grows past this.
constexpr std::size_t kExportBufferSize = 256 * 1024;

// Lines written between looks at the clock, and the work between two yields.
constexpr int kLinesPerClockCheck = 32;
constexpr qint64 kYieldIntervalMs = 10;

bool NeedsQuoting(const char* text, std::size_t size) {
    // The library's search for each of the four, rather than four comparisons per character.
    return std::memchr(text, ',', size) || std::memchr(text, '"', size) ||
           std::memchr(text, '\r', size) || std::memchr(text, '\n', size);
}

// The export text on its way to the file, in pieces of about kExportBufferSize. Every value is
// formatted straight into the buffer: formatting one costs less than looking up a text kept
// from an earlier sample would.
class ExportBuffer {
public:
    // sizeHint: about what the whole export will take, so that a small one allocates little.
    ExportBuffer(ExportSink& file, std::size_t sizeHint)
        : file_(file),
          size_(std::min(sizeHint, kExportBufferSize) + 1024),
          bytes_(new char[size_]) {}

    // Writes one field and its comma, in double quotes with its quotes doubled when it holds a
    // character that would otherwise end the field or the line.
    void Field(const char* text, std::size_t size) {
        char* out = Room(2 * size + 3);
        char* p = out;
        if (NeedsQuoting(text, size)) {
            *p++ = '"';
            for (std::size_t i = 0; i < size; ++i) {
                if (text[i] == '"') *p++ = '"';
                *p++ = text[i];
            }
            *p++ = '"';
        } else {
            p = std::copy_n(text, size, p);
        }
        *p++ = ',';
        used_ += static_cast<std::size_t>(p - out);
    }
    void Field(const std::string& text) { Field(text.data(), text.size()); }

    // A number field, formatted in place. In a comma-decimal locale every number is quoted: it
    // is written one byte in, so that the quotes go around it without moving it.
    void Field(const FixedFormatter& formatter, double value) {
        char* out = Room(2 * FixedFormatter::kMaxTextBytes + 3);
        if (!formatter.MayNeedQuoting()) {
            const std::size_t size = formatter.Write(value, out);
            out[size] = ',';
            used_ += size + 1;
            return;
        }
        char* text = out + 1;
        const std::size_t size = formatter.Write(value, text);
        if (!NeedsQuoting(text, size)) {
            std::memmove(out, text, size);
            out[size] = ',';
            used_ += size + 1;
        } else if (std::find(text, text + size, '"') == text + size) {
            out[0] = '"';
            out[size + 1] = '"';
            out[size + 2] = ',';
            used_ += size + 3;
        } else {
            char copy[FixedFormatter::kMaxTextBytes];
            std::copy_n(text, size, copy);
            Field(copy, size);
        }
    }

    void LineEnd() {
        char* out = Room(2);
        out[0] = '\r';
        out[1] = '\n';
        used_ += 2;
        if (used_ >= kExportBufferSize) Flush();
    }

    void Flush() {
        file_.Write(bytes_.get(), used_);
        used_ = 0;
    }

private:
    char* Room(std::size_t size) {
        if (used_ + size > size_) {
            Flush();
            if (size > size_) {
                bytes_.reset(new char[size]);
                size_ = size;
            }
        }
        return bytes_.get() + used_;
    }

    ExportSink& file_;
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;  // not cleared first: only what was written is flushed
    std::size_t used_ = 0;
};

// The date formatter of the last export, made again only when the locale changed. Process-wide;
// a change of locale replaces it. Making one (the locale's formats read) cost 1.2 to 4.6 us more
// than using the kept one for the dates of a 100-frame export (bench/decode/bench_caches): 0.5
// to 1.5 % of the 270 us a one-orbit file takes in a batch.
DateTimeFormatter& ExportDates(const QLocale& locale) {
    static std::optional<std::pair<QLocale, DateTimeFormatter>> last;
    if (!last || !(last->first == locale)) last.emplace(locale, DateTimeFormatter(locale));
    return last->second;
}

// Whether both paths name one existing file, as std::filesystem::equivalent() says, with one
// look at the file system when the first does not exist (a new export).
bool SameExistingFile(const QString& a, const QString& b) {
    struct stat first {};
    if (::stat(PathBytes(a).constData(), &first) != 0) return false;
    struct stat second {};
    if (::stat(PathBytes(b).constData(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

QString ExportPath(const QString& inputPath) {
    // The text after the last "/": a name of any bytes (see PathFromBytes) stays as it is.
    const QString name = inputPath.mid(inputPath.lastIndexOf(u'/') + 1);
    const QString folder = inputPath.left(inputPath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString candidate = folder + stem + QStringLiteral(".csv");
    if (candidate == inputPath || SameExistingFile(candidate, inputPath)) {
        return inputPath + QStringLiteral(".csv");
    }
    return candidate;
}

qint64 ExportCsv(DecodeView* view, QString* writtenTo) {
    const TelemetryTables& t = Telemetry();
    if (t.DecodedPath.isEmpty()) throw DecodeFailure(FailureKind::PathFileAccessError);
    const QString exportPath = ExportPath(t.DecodedPath);
    if (writtenTo) *writtenTo = exportPath;
    const std::unique_ptr<ExportSink> sink =
        view ? view->OpenExport(exportPath) : std::make_unique<CsvExportFile>(exportPath);
    ExportSink& file = *sink;
    const int n = t.Header.ChannelCount;
    ExportBuffer out(file, static_cast<std::size_t>(std::max(t.FrameCounter, 1)) *
                               static_cast<std::size_t>(std::max(n, 0) + 1) * 16);

    const QLocale locale;
    DateTimeFormatter& dates = ExportDates(locale);
    const FixedFormatter values(locale, 3);

    out.Field("Time", 4);
    for (int j = 1; j <= n; ++j) out.Field(t.CoefTable[t.ChannelList[j]].Name.toStdString());
    out.LineEnd();

    std::string date;
    // Not started until the first yield, so that the first look at the clock yields: an export
    // that the machine writes within one interval still lets the window take an Exit during it.
    QElapsedTimer sinceYield;
    // The values of a frame, checked once for the whole export.
    if (n > 0) (void)t.FrameTable[1].Values[n];
    for (int i = 1; i <= t.FrameCounter - 1; ++i) {
        const FrameRecord& frame = t.FrameTable[i];
        date.clear();
        dates.AppendUtf8(frame.Time, date);
        out.Field(date);
        const double* frameValues = n > 0 ? &frame.Values[1] : nullptr;
        for (int j = 0; j < n; ++j) out.Field(values, frameValues[j]);
        out.LineEnd();
        if (view && i % kLinesPerClockCheck == 0 &&
            (!sinceYield.isValid() || sinceYield.elapsed() >= kYieldIntervalMs)) {
            view->YieldEvents();
            file.CheckNotDiscarded();
            sinceYield.start();
        }
    }
    out.Flush();
    return file.Commit();
}

void DiscardPendingExport() { CsvExportFile::DiscardAll(); }

bool ExportPending() { return CsvExportFile::AnyPending(); }

}  // namespace wod
