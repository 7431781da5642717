#include "decoding/csv_export_writer.h"

#include "decoding/csv_export_file.h"
#include "decoding/csv_writer.h"
#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"

#include <QElapsedTimer>
#include <QLocale>

#include <sys/stat.h>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace wod {

namespace {

// The work between two yields.
constexpr qint64 kYieldIntervalMs = 10;

// The frames of the tables, read where they are.
class TableFrames final : public ExportFrames {
public:
    explicit TableFrames(const TelemetryTables& t)
        : t_(t), count_(std::max(t.FrameCounter - 1, 0)), columns_(t.Header.ChannelCount) {}
    int Count() const override { return count_; }
    void Get(int first, int count, std::int32_t* times, const double** rows) override {
        for (int k = 0; k < count; ++k) {
            const FrameRecord& frame = t_.FrameTable[first + k];
            times[k] = frame.Time;
            rows[k] = columns_ > 0 ? &frame.Values[1] : nullptr;
        }
    }

private:
    const TelemetryTables& t_;
    int count_;
    int columns_;
};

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

qint64 ExportCsv(DecodeView* view, QString* writtenTo, const ExportOpener& open) {
    const TelemetryTables& t = Telemetry();
    if (t.DecodedPath.isEmpty()) throw DecodeFailure(FailureKind::PathFileAccessError);
    const QString exportPath = ExportPath(t.DecodedPath);
    if (writtenTo) *writtenTo = exportPath;
    const std::unique_ptr<ExportSink> sink =
        open ? open(exportPath) : std::make_unique<CsvExportFile>(exportPath);
    ExportSink& file = *sink;
    const int n = t.Header.ChannelCount;
    ExportContent content;
    for (int j = 1; j <= n; ++j) content.Labels << t.CoefTable[t.ChannelList[j]].Name;
    // The values of a frame, checked once for the whole export.
    if (n > 0) (void)t.FrameTable[1].Values[n];
    TableFrames frames(t);
    content.Frames = &frames;

    // Not started until the first yield, so that the first look at the clock yields: an export
    // that the machine writes within one interval still lets the window take an Exit during it.
    QElapsedTimer sinceYield;
    std::function<void()> pause;
    if (view) {
        pause = [&] {
            if (sinceYield.isValid() && sinceYield.elapsed() < kYieldIntervalMs) return;
            view->YieldEvents();
            file.CheckNotDiscarded();
            sinceYield.start();
        };
    }
    CsvFormats formats;
    return WriteCsvExport(file, CsvDialect::Export, formats, content, pause);
}

void DiscardPendingExport() { CsvExportFile::DiscardAll(); }

bool ExportPending() { return CsvExportFile::AnyPending(); }

}  // namespace wod
