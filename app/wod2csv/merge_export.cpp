/*
 * Merges telemetry inputs into one CSV timeline and holds the output rules for commands that make
 * one file of many inputs. RunMerge() first checks that the output may be written, then reads the
 * calibration, and only then hands the inputs to MergeStreamed(), which does the reading and
 * writing. A second route works on an OrbitArchive: ReadIntoArchive() fills it,
 * WriteMergedTimeline() formats its rows through WriteMergeOutput(), and MergeSummary() joins its
 * counts with the MergeReading kept beside it. Failures travel as DecodeFailure and are printed by
 * PrintMergeError().
 */
#include "app/wod2csv/merge_export.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/input_protection.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/merge_stream.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/csv_export_file.h"
#include "decoding/csv_writer.h"
#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"
#include "decoding/portable_csv.h"
#include "decoding/sample_conversion.h"
#include "decoding/wod_reader.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace wod2csv {

namespace {

// Rows written between looks for an interrupt.
constexpr int kRowsPerInterruptCheck = 4096;

void PrintError(const QString& subject, const wod::DecodeFailure& failure) {
    PrintMergeError(subject, failure);
}

void WriteTimeline(const wod::OrbitArchive& archive, wod::ExportSink& file, bool portable);

}  // namespace

// The text is brought to bare LF line ends for the console. Standard output is flushed first, so
// that where both streams go to one place the error follows the lines already printed for earlier
// inputs.
void PrintMergeError(const QString& subject, const wod::DecodeFailure& failure) {
    QString lines = wod::DecodeErrorText(wod::ShellQuoted(subject), failure);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fflush(stdout);
    Print(stderr, lines + u'\n');
}

MergeReading ReadIntoArchive(wod::OrbitArchive& archive, const WalkedInputs& inputs, bool quiet) {
    MergeReading reading;
    for (const WalkedInput& input : inputs) {
        // Such an entry never reaches the archive, whose counts therefore miss it; it is counted
        // here and MergeSummary() adds it.
        if (input.UnreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(wod::ShellQuoted(input.Path), input.reason()));
            reading.AnyFailed = true;
            ++reading.UnreadableFolders;
            continue;
        }
        wod::WodReadResult read = wod::ReadWodFile(input.Path);
        if (!read.Ok()) {
            PrintError(input.Path, *read.Failure);
            reading.AnyFailed = true;
            // The failed result goes to the archive too, and only after its failure was printed,
            // since the move gives the result away.
            archive.Add(input.Path, std::move(read));
            continue;
        }
        // Taken before the move below, after which read may no longer be asked.
        const int frames = read.Data->FrameCount;
        // A longer skip list after Add() is the sign that the archive did not take the file; its
        // last entry then holds the reason. Such a skip leaves AnyFailed as it is.
        const std::size_t skippedBefore = archive.Skipped().size();
        archive.Add(input.Path, std::move(read));
        if (archive.Skipped().size() > skippedBefore) {
            Print(stderr, QStringLiteral("wod2csv: %1: %2\n")
                              .arg(wod::ShellQuoted(input.Path), archive.Skipped().back().Note));
        } else if (!quiet) {
            Print(stdout,
                  QStringLiteral("%1: %2 frames\n").arg(wod::ShellQuoted(input.Path)).arg(frames));
        }
        EndIfInterrupted();
    }
    return reading;
}

std::unique_ptr<wod::CsvExportFile> OpenTimelineOutput(const QString& out) {
    return out == u"-" ? wod::CsvExportFile::ToStandardOutput()
                       : std::make_unique<wod::CsvExportFile>(
                             out, wod::CsvExportFile::Streams::WrittenThrough);
}

QStringList TimelineLabels(const std::vector<wod::ArchiveChannel>& channels, bool portable) {
    QStringList labels;
    // The portable labels are made from all columns in one call, in channel order, so they line up
    // with the values WriteTimeline() writes.
    if (portable) {
        std::vector<wod::PortableColumn> columns;
        columns.reserve(channels.size());
        for (const wod::ArchiveChannel& c : channels) columns.push_back({c.Number, c.Name, c.Unit});
        labels = wod::PortableLabels(columns);
    } else {
        for (const wod::ArchiveChannel& c : channels) labels << c.Name;
    }
    return labels;
}

qint64 WriteMergedTimeline(const wod::OrbitArchive& archive, const QString& out, bool portable) {
    return WriteMergeOutput(out,
                            [&](wod::ExportSink& file) { WriteTimeline(archive, file, portable); });
}

namespace {

void WriteTimeline(const wod::OrbitArchive& archive, wod::ExportSink& file, bool portable) {
    wod::CsvWriter rows(file, wod::CsvDialectOf(portable));
    const std::vector<wod::ArchiveChannel>& channels = archive.Channels();
    rows.Header(TimelineLabels(channels, portable));
    for (int row = 0; row < archive.RowCount(); ++row) {
        rows.Time(archive.Time(row));
        for (const wod::ArchiveChannel& c : channels) {
            rows.RawValue(archive.Calibration()[c.Number], archive.Raw(row, c.Number));
        }
        rows.LineEnd();
        // Row 0 passes this test, so the first look comes after one row and the next after rows
        // 4096 and 8192.
        if (row % kRowsPerInterruptCheck == 0) {
            EndIfInterrupted();
            file.CheckNotDiscarded();
        }
    }
    // Must come before the sink is committed, which WriteMergeOutput() does as soon as this
    // returns.
    rows.Flush();
}

}  // namespace

QString MergeSummary(const wod::OrbitArchive& archive, const MergeReading& reading) {
    return MergeSummary(archive.Counts(), reading);
}

QString MergeSummary(const wod::ArchiveCounts& counts, const MergeReading& reading) {
    return QStringLiteral("%1 files, %2 frames, %3 duplicates, %4 conflicts, %5 gaps, %6 skipped")
        .arg(counts.FilesRead)
        .arg(counts.Frames)
        .arg(counts.Duplicates)
        .arg(counts.Conflicts)
        .arg(counts.Gaps)
        .arg(counts.Skipped + reading.UnreadableFolders);
}

int RunMerge(const QString& out, bool portable, bool quiet, WalkedInputs inputs,
             const QString& calibrationPath) {
    // Needs the inputs still whole, so it comes before they are moved into MergeStreamed().
    if (!MergeOutputAllowed(out, inputs)) return kExitDecodeError;
    const wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
    if (calibration.Failure) {
        PrintError(calibrationPath, *calibration.Failure);
        return kExitDecodeError;
    }

    // Lines of their own would go into the timeline.
    const bool timelineOnStandardOutput = MergeOutputOnStandardOutput(out);
    return MergeStreamed(out, portable, quiet || timelineOnStandardOutput, std::move(inputs),
                         calibration.Table);
}

namespace {

// What is at out is told before any input is read.
bool OutputPathAllowed(const QString& out) {
    if (out == u"-") return true;
    try {
        wod::CsvExportFile::CheckPath(out, wod::CsvExportFile::Streams::WrittenThrough);
    } catch (const wod::DecodeFailure& failure) {
        PrintError(out, failure);
        return false;
    }
    return true;
}

bool RefuseReplacing(const QString& out, const QString& input) {
    Print(stderr, QStringLiteral("wod2csv: %1: not written: it would replace the input %2\n")
                      .arg(wod::ShellQuoted(out), wod::ShellQuoted(input)));
    return false;
}

}  // namespace

bool MergeOutputAllowed(const QString& out, const WalkedInputs& inputs,
                        const std::vector<InputLook>* looks) {
    // As InputReplacedBy() and InputIsStandardOutput() look, one input at a time: the paths of
    // a decade are not all made into text at once.
    const bool toStandardOutput = out == u"-";
    const std::optional<FileId> outId = toStandardOutput ? StandardOutputId() : IdOf(out);
    // Without an identity for standard output there is nothing to compare the inputs with.
    if (toStandardOutput && !outId) return true;
    for (std::size_t j = 0; j < inputs.size(); ++j) {
        if (inputs.UnreadableFolder(j)) continue;
        const QString path = inputs.Path(j);
        // looks runs parallel to inputs, unreadable folders included: entry j of one belongs to
        // entry j of the other.
        const std::optional<FileId> input = looks ? (*looks)[j].Id : IdOf(path);
        // For standard output outId is set here, so an input without an identity never matches.
        // For a path, identities are compared when the input has one; otherwise SameFile() decides
        // from the two paths.
        const bool replaced =
            toStandardOutput ? input == outId : (input ? outId == input : SameFile(out, path));
        if (replaced) return RefuseReplacing(out, path);
    }
    // Comes last, so an output that is also an input is refused with the input's name.
    return OutputPathAllowed(out);
}

bool MergeOutputOnStandardOutput(const QString& out) {
    return out == u"-" || IsStandardOutput(out);
}

qint64 WriteMergeOutput(const QString& out, const std::function<void(wod::ExportSink&)>& write) {
    // Opened outside the try block because the handler has to ask the file whether its reader
    // stopped; a failure to open goes straight to the caller.
    const std::unique_ptr<wod::CsvExportFile> opened = OpenTimelineOutput(out);
    wod::CsvExportFile& file = *opened;
    try {
        write(file);
        // Reached only when write() returned without throwing, so a timeline cut short by a
        // failure is not committed.
        return file.Commit();
    } catch (const wod::DecodeFailure&) {
        if (file.ReaderStopped()) EndForStoppedReader();
        throw;
    }
}

}  // namespace wod2csv
