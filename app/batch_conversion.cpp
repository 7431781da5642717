/*
 * Converts a list of inputs to CSV one after another and sums the outcome up in an exit status.
 * The calibration and the output folder are checked first, as either one missing ends the run
 * before any input is touched. Each input then passes the collision checks, in a fixed order,
 * before it is converted in one of two ways: the portable form reads and writes here and learns of
 * failure from a result or an exception, the other hands the file to the decoder and reads success
 * off the view's counters. Messages are followed by a look at whether output still works.
 */
#include "app/batch_conversion.h"

#include "app/console_output.h"
#include "app/console_view.h"
#include "app/input_protection.h"
#include "app/portable_conversion.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace wod2csv {

namespace {

// The export of input in folder: its file name without its last extension, then ".csv"; the
// whole name followed by ".csv" when that would be the input itself.
QString ExportInFolder(const QString& folder, const QString& input) {
    // Without a slash lastIndexOf() gives -1, so the name starts at 0 and is the whole input.
    const QString name = input.mid(input.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    // Only a dot after the first character starts an extension: "a.b.wod" gives "a.b.csv", while
    // ".wod" keeps its name and gives ".wod.csv".
    const QString candidate = base + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".csv");
    return SameFile(candidate, input) ? base + name + QStringLiteral(".csv") : candidate;
}

void PrintError(const QString& subject, const wod::DecodeFailure& failure) {
    // The error text may hold CR LF line ends, which become plain LF for the console. Standard
    // output is flushed first so that lines already printed come before the error.
    QString lines = wod::DecodeErrorText(subject, failure);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fflush(stdout);
    Print(stderr, lines + u'\n');
}

// Ends the run when a write of its own output failed; an export already in place stays.
bool OutputFailure() {
    if (!OutputFailed()) return false;
    ReportOutputFailure();
    return true;
}

}  // namespace

int RunConversions(const Options& options, const std::vector<WalkedInput>& inputs, bool anyFolder) {
    const QString calibrationPath = wod::CalibrationFilePath();
    ConsoleView view;
    view.SetQuiet(options.quiet);
    // Once for the whole run, before any input: without it nothing is converted, so that no
    // export is replaced by one of empty names and zero values.
    std::shared_ptr<const wod::CoefTableType> calibration;
    if (options.portable) {
        wod::CalibrationRecords records = wod::ReadCalibrationFile(calibrationPath);
        if (records.Failure) {
            PrintError(calibrationPath, *records.Failure);
            // The result is not needed, as the exit status is the same either way; the call is for
            // its report.
            OutputFailure();
            return kExitDecodeError;
        }
        calibration = records.Table;
    } else {
        // This form leaves the calibration pointer null, so only the portable branch of the loop
        // may dereference it.
        if (!wod::LoadCoefficients(view, calibrationPath)) {
            OutputFailure();
            return kExitDecodeError;
        }
        view.LoadedCalibrationOnce();
    }

    if (options.outputDir && !IsFolder(*options.outputDir)) {
        Print(stderr, QStringLiteral("wod2csv: %1: the output folder is not there\n")
                          .arg(*options.outputDir));
        OutputFailure();
        return kExitDecodeError;
    }
    // Shared by the check of all inputs below and by the loop, so that both judge the same export
    // path.
    auto exportOf = [&options](const QString& input) {
        return options.outputDir ? ExportInFolder(*options.outputDir, input)
                                 : wod::ExportPath(input);
    };

    QStringList paths;
    // Unreadable folders are kept in the list too, so that an index means the same entry in paths,
    // inputs and overwriting.
    for (const WalkedInput& input : inputs) paths << input.path;
    // Maps the index of an input to the index of the input its export would replace. It is worked
    // out over the whole list before the first conversion, when no input can have been replaced
    // yet.
    const QHash<qsizetype, qsizetype> overwriting = InputsOverwritingInputs(paths, exportOf);
    // The input each resolved export path was claimed by: a warning before it is overwritten
    // beside the inputs, an error in the output folder.
    QHash<QString, QString> claimed;
    int converted = 0;
    int failed = 0;
    int skipped = 0;
    bool anyError = false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const WalkedInput& entry = inputs[static_cast<std::size_t>(i)];
        const QString& input = entry.path;
        if (entry.unreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(input, entry.reason));
            ++skipped;
            // Counted as skipped, yet it still fails the run, unlike a skip for an existing
            // export.
            anyError = true;
            if (OutputFailure()) return kExitDecodeError;
            continue;
        }
        const QString exportPath = exportOf(input);
        if (const auto other = overwriting.constFind(i); other != overwriting.constEnd()) {
            Print(stderr, QStringLiteral("wod2csv: %1: not converted: its export %2 would replace "
                                         "the input %3\n")
                              .arg(input, exportPath, paths[*other]));
            ++failed;
            if (OutputFailure()) return kExitDecodeError;
            continue;
        }
        const QString resolvedExport = ResolvedPath(exportPath);
        // The iterator is used again for the warning further down; it stays valid because claimed
        // is not changed before the end of the pass.
        const auto earlier = claimed.constFind(resolvedExport);
        // In an output folder "a/x.wod" and "b/x.wod" both lead to "x.csv": the first keeps the
        // name and the second counts as failed.
        if (options.outputDir && earlier != claimed.constEnd()) {
            Print(stderr,
                  QStringLiteral("wod2csv: %1: not converted: its export %2 is that of %3\n")
                      .arg(input, exportPath, *earlier));
            ++failed;
            if (OutputFailure()) return kExitDecodeError;
            continue;
        }
        // Comes after the claim check, so a clash with an earlier input of this run is told as a
        // failure and not as an existing file.
        if (options.noClobber && PathTaken(exportPath)) {
            if (!options.quiet) {
                Print(stdout, QStringLiteral("%1: skipped: %2 exists\n").arg(input, exportPath));
            }
            ++skipped;
            if (OutputFailure()) return kExitDecodeError;
            continue;
        }
        // Only a warning, and the comparison minds case: "x.CSV" passes without one.
        if (input.endsWith(QStringLiteral(".csv"))) {
            Print(stderr, QStringLiteral("wod2csv: warning: %1 ends in \".csv\", as an export "
                                         "does; converting it as a WOD file\n")
                              .arg(input));
        }
        if (earlier != claimed.constEnd()) {
            Print(stderr, QStringLiteral("wod2csv: warning: %1 overwrites the export of %2 (%3)\n")
                              .arg(input, *earlier, exportPath));
        }
        // One look covers both warnings above, before the input is decoded.
        if (OutputFailure()) return kExitDecodeError;

        bool done = false;
        if (options.portable) {
            wod::WodReadResult read = wod::ReadWodFile(input);
            if (!read.Ok()) {
                PrintError(input, *read.Failure);
            } else {
                try {
                    WritePortableExport(*read.Data, *calibration, exportPath);
                    // Reached only when the export was written without an exception; otherwise
                    // done stays false and the input counts as failed.
                    done = true;
                    if (!options.quiet) {
                        Print(stdout, QStringLiteral("%1 -> %2 (%3 frames)\n")
                                          .arg(input, exportPath)
                                          .arg(read.Data->FrameCount));
                    }
                } catch (const wod::DecodeFailure& failure) {
                    PrintError(input, failure);
                }
            }
        } else {
            view.SetExportTarget(options.outputDir ? exportPath : QString());
            // Success shows as a risen count: 4 before and 5 after is a finished file, 4 and 4 a
            // failed one.
            const int finishedBefore = view.FinishedCount();
            wod::DecodeWodFile(input, view);
            done = view.FinishedCount() > finishedBefore;
        }
        // In an output folder even a failed input keeps its claim, so a later one of the same name
        // is refused whatever became of the first. Beside the inputs only a finished export claims
        // its path, and a later claim replaces the earlier, so a warning names the latest input.
        if (done || options.outputDir) claimed.insert(resolvedExport, input);
        if (done) {
            ++converted;
        } else {
            ++failed;
        }
        if (OutputFailure()) return kExitDecodeError;
        // Looked at once the input is counted and its claim recorded, so an interrupt noticed here
        // falls between two files.
        ConsoleView::EndIfInterrupted();
    }
    // The plain form (files and at most --calibration) prints what it always has; the archive
    // forms close a run of several inputs with its counts.
    const bool plainForm = !options.portable && !options.outputDir && !options.noClobber &&
                           !options.quiet && !options.recursive && !anyFolder;
    if (!plainForm && paths.size() > 1) {
        Print(stderr, QStringLiteral("converted %1, failed %2, skipped %3\n")
                          .arg(converted)
                          .arg(failed)
                          .arg(skipped));
        if (OutputFailure()) return kExitDecodeError;
    }
    // The view's error count is asked as well, since an error shown there must fail the run even
    // if each file was counted as converted.
    return failed == 0 && !anyError && view.ErrorCount() == 0 ? kExitOk : kExitDecodeError;
}

}  // namespace wod2csv
