/*
 * Merges many files into one timeline export by streaming rows instead of holding them all. A
 * first pass looks at each input and reports what it gives; the stream is then started and its
 * rows are drawn one at a time into the output file, which is committed only after the last row.
 * Trouble found in either pass is gathered in one MergeReading, which decides the exit status
 * together with whether the export was written.
 */
#include "app/merge_stream.h"

#include "app/console_output.h"
#include "app/console_view.h"
#include "app/csv_rows.h"
#include "app/merge_export.h"
#include "app/wod2csv_options.h"

#include "decoding/csv_export_file.h"
#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"

namespace wod2csv {

namespace {

// Rows written between looks for an interrupt.
constexpr int kRowsPerInterruptCheck = 4096;

// Looks at every input in order and tells what each gives, as ReadIntoArchive() does.
MergeReading LookAtInputs(wod::TimelineStream& stream, const std::vector<WalkedInput>& inputs,
                          bool quiet) {
    MergeReading reading;
    stream.Reserve(inputs.size());
    for (const WalkedInput& input : inputs) {
        if (input.unreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(wod::ShellQuoted(input.path), input.reason));
            reading.anyFailed = true;
            ++reading.unreadableFolders;
            continue;
        }
        const wod::TimelineStream::Look look = stream.LookAt(input.path);
        // A skip with a failure fails the run; one with only a note is told and leaves the status
        // alone.
        if (look.Skip && look.Skip->Failure) {
            PrintMergeError(input.path, *look.Skip->Failure);
            reading.anyFailed = true;
        } else if (look.Skip) {
            Print(stderr, QStringLiteral("wod2csv: %1: %2\n")
                              .arg(wod::ShellQuoted(input.path), look.Skip->Note));
        } else if (!quiet) {
            Print(stdout, QStringLiteral("%1: %2 frames\n")
                              .arg(wod::ShellQuoted(input.path))
                              .arg(look.Frames));
        }
        ConsoleView::EndIfInterrupted();
    }
    return reading;
}

void WriteRows(wod::TimelineStream& stream, wod::CsvExportFile& file, bool portable) {
    CsvRows rows(file, portable);
    const std::vector<wod::ArchiveChannel>& channels = stream.Channels();
    // The labels and the fields of each row come from the same channel list in the same order,
    // which keeps values under their headings.
    rows.Header(TimelineLabels(channels, portable));
    const wod::CoefTableType& calibration = stream.Calibration();
    wod::TimelineStream::Row row;
    for (int count = 0; stream.Next(row); ++count) {
        rows.Time(row.Time);
        for (const wod::ArchiveChannel& c : channels) {
            rows.RawValue(c.Number, calibration[c.Number], row.Raw(c.Number));
        }
        rows.LineEnd();
        // True at row 0 and then at 4096, 8192 and so on, so an interrupt or a discarded file is
        // noticed without a check on each row.
        if (count % kRowsPerInterruptCheck == 0) {
            ConsoleView::EndIfInterrupted();
            file.CheckNotDiscarded();
        }
    }
    // Hands over the rows since the last full piece; without it they would be missing from the
    // file when it is committed.
    rows.Flush();
}

}  // namespace

qint64 WriteStreamedTimeline(wod::TimelineStream& stream, const QString& out, bool portable) {
    const std::unique_ptr<wod::CsvExportFile> opened = OpenTimelineOutput(out);
    wod::CsvExportFile& file = *opened;
    try {
        WriteRows(stream, file, portable);
        // Reached only after all rows are written, so a failure on the way leaves the file
        // uncommitted.
        return file.Commit();
    } catch (const wod::DecodeFailure&) {
        // Asked before the failure is passed on, because a reader that stopped taking the output
        // is handled apart from a real write error.
        if (file.ReaderStopped()) EndForStoppedReader();
        throw;
    }
}

int MergeStreamed(const QString& out, bool portable, bool quiet,
                  const std::vector<WalkedInput>& inputs,
                  std::shared_ptr<const wod::CoefTableType> calibration) {
    wod::TimelineStream stream(std::move(calibration));
    MergeReading reading = LookAtInputs(stream, inputs, quiet);
    stream.Start();
    // Returns before the output is opened, so a run with nothing to merge does not touch it.
    if (stream.Counts().FilesRead == 0) {
        Print(stderr, QStringLiteral("wod2csv: nothing to merge\n"));
        Print(stderr, MergeSummary(stream.Counts(), reading) + u'\n');
        return kExitDecodeError;
    }
    // A file that reads otherwise than it looked is told when the timeline reaches it.
    stream.OnLateSkip([&reading](const wod::ArchiveSkip& skip) {
        if (skip.Failure) {
            PrintMergeError(skip.Path, *skip.Failure);
        } else {
            Print(stderr,
                  QStringLiteral("wod2csv: %1: %2\n").arg(wod::ShellQuoted(skip.Path), skip.Note));
        }
        reading.anyFailed = true;
    });
    bool written = true;
    try {
        WriteStreamedTimeline(stream, out, portable);
    } catch (const wod::DecodeFailure& failure) {
        PrintMergeError(out, failure);
        written = false;
        // The counts are of the whole timeline, written or not.
        wod::TimelineStream::Row row;
        // Draws the remaining rows and drops them, so that the counts cover every file and late
        // skips are still reported.
        while (stream.Next(row)) {
        }
    }
    ConsoleView::EndIfInterrupted();
    Print(stderr, MergeSummary(stream.Counts(), reading) + u'\n');
    // An export that was written still gives an error status when some input failed.
    return written && !reading.anyFailed ? kExitOk : kExitDecodeError;
}

}  // namespace wod2csv
