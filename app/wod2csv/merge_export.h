#pragma once

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/input_protection.h"

#include "decoding/csv_export_file.h"
#include "decoding/decode_failure.h"
#include "decoding/orbit_archive.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace wod2csv {

// What a merge run met besides the archive's own counts.
struct MergeReading {
    bool AnyFailed = false;  // a file or folder that could not be read
    int UnreadableFolders = 0;
};

// Adds every input to the archive in order, telling on standard output what each gave ("path:
// N frames", unless quiet) and on standard error why one gave nothing.
MergeReading ReadIntoArchive(wod::OrbitArchive& archive, const WalkedInputs& inputs, bool quiet);

// The file the timeline goes to: standard output for "-", otherwise out written through when it
// is a character device or a FIFO, or replaced once complete. Throws DecodeFailure.
std::unique_ptr<wod::CsvExportFile> OpenTimelineOutput(const QString& out);

// The labels of the timeline's header after "Time": the channels' names, or with portable their
// portable labels.
QStringList TimelineLabels(const std::vector<wod::ArchiveChannel>& channels, bool portable);

// Writes the merged timeline to out ("-": standard output), as CsvExportFile writes a stream or
// replaces a regular file only once complete: "Time", then one column per channel of the union
// in ascending number, an empty field where a row's file lacks the channel. Returns the size
// written. Throws DecodeFailure; ends the run quietly when the reader of a pipe stopped.
qint64 WriteMergedTimeline(const wod::OrbitArchive& archive, const QString& out, bool portable);

// "N files, F frames, D duplicates, C conflicts, G gaps, S skipped".
QString MergeSummary(const wod::OrbitArchive& archive, const MergeReading& reading);
QString MergeSummary(const wod::ArchiveCounts& counts, const MergeReading& reading);

// Tells on standard error why subject failed, as the open command would show it.
void PrintMergeError(const QString& subject, const wod::DecodeFailure& failure);

// The whole of `wod2csv --merge OUT.csv`, the calibration read from calibrationPath. Returns the
// exit status.
int RunMerge(const QString& out, bool portable, bool quiet, WalkedInputs inputs,
             const QString& calibrationPath);

// The output rules of --merge, which every command that writes one file made of many inputs
// follows:
// - whether out may be written by a run over the inputs (it never replaces one of them; what is
//   at its path is told before any input is read); tells why not on standard error. looks, when
//   given, holds what TakeEachOnce() found at each input, so that none is looked at again;
bool MergeOutputAllowed(const QString& out, const WalkedInputs& inputs,
                        const std::vector<InputLook>* looks = nullptr);
// - whether out is standard output, where no lines of the run's own may go;
bool MergeOutputOnStandardOutput(const QString& out);
// - writing out: write() hands the text to the sink, which replaces out only once complete.
//   Returns the size written. Throws DecodeFailure.
qint64 WriteMergeOutput(const QString& out, const std::function<void(wod::ExportSink&)>& write);

}  // namespace wod2csv
