#include "app/wod2csv/batch_conversion.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/console_view.h"
#include "app/wod2csv/input_protection.h"
#include "app/wod2csv/parallel_conversion.h"
#include "app/wod2csv/portable_conversion.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"

#include <QHash>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

namespace wod2csv {

namespace {

// The export of input in folder: its file name without its last extension, then ".csv"; the
// whole name followed by ".csv" when that would be the input itself.
QString ExportInFolder(const QString& folder, const QString& input) {
    const QString name = input.mid(input.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    const QString candidate = base + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".csv");
    return SameFile(candidate, input) ? base + name + QStringLiteral(".csv") : candidate;
}

// More jobs than this many per core only add processes: each conversion keeps a core busy.
constexpr int kJobsPerCore = 4;

QString Shown(const QString& path) { return wod::ShellQuoted(path); }

void PrintError(const QString& subject, const wod::DecodeFailure& failure) {
    QString lines = wod::DecodeErrorText(Shown(subject), failure);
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

// The conversion of each input of a run, one at a time: what it prints, and how it ended.
class Batch {
public:
    Batch(const Options& options, const std::vector<WalkedInput>& inputs)
        : options_(options), inputs_(inputs) {
        view_.SetQuiet(options.quiet);
        for (const WalkedInput& input : inputs) paths_ << input.path;
    }

    // Reads the calibration and checks the output folder. Returns the exit status when the run
    // ends there.
    std::optional<int> Prepare() {
        const QString calibrationPath = wod::CalibrationFilePath();
        // Once for the whole run, before any input: without it nothing is converted, so that no
        // export is replaced by one of empty names and zero values.
        if (options_.portable) {
            wod::CalibrationRecords records = wod::ReadCalibrationFile(calibrationPath);
            if (records.Failure) {
                PrintError(calibrationPath, *records.Failure);
                OutputFailure();
                return kExitDecodeError;
            }
            calibration_ = records.Table;
        } else {
            if (!wod::LoadCoefficients(view_, calibrationPath)) {
                OutputFailure();
                return kExitDecodeError;
            }
            view_.LoadedCalibrationOnce();
        }
        if (options_.outputDir && !IsFolder(*options_.outputDir)) {
            Print(stderr,
                  QStringLiteral("wod2csv: %1: the output folder %2\n")
                      .arg(Shown(*options_.outputDir), PathTaken(*options_.outputDir)
                                                           ? QStringLiteral("is not a folder")
                                                           : QStringLiteral("is not there")));
            OutputFailure();
            return kExitDecodeError;
        }
        overwriting_ = InputsOverwritingInputs(
            paths_, [this](const QString& input) { return ExportOf(input); });
        return std::nullopt;
    }

    qsizetype Size() const { return paths_.size(); }

    // The inputs in runs that must go one after another in order: those whose exports are one
    // file (the later replaces or is refused beside the earlier). Each run in input order.
    std::vector<std::vector<qsizetype>> RunsOfOneExport() const {
        std::vector<std::vector<qsizetype>> runs;
        QHash<QString, std::size_t> runOf;
        for (qsizetype i = 0; i < paths_.size(); ++i) {
            if (inputs_[static_cast<std::size_t>(i)].unreadableFolder) {
                runs.push_back({i});
                continue;
            }
            const QString key = ResolvedPath(ExportOf(paths_[i]));
            const auto found = runOf.constFind(key);
            if (found != runOf.constEnd()) {
                runs[*found].push_back(i);
            } else {
                runOf.insert(key, runs.size());
                runs.push_back({i});
            }
        }
        return runs;
    }

    // Converts input i. The inputs of one export must come in order, each after the earlier.
    InputOutcome Convert(qsizetype i) {
        const int errorsBefore = view_.ErrorCount();
        InputOutcome outcome = Step(i);
        if (view_.ErrorCount() > errorsBefore) outcome.error = true;
        if (OutputFailed()) outcome.outputFailed = true;
        return outcome;
    }

private:
    QString ExportOf(const QString& input) const {
        return options_.outputDir ? ExportInFolder(*options_.outputDir, input)
                                  : wod::ExportPath(input);
    }

    InputOutcome Step(qsizetype i) {
        const WalkedInput& entry = inputs_[static_cast<std::size_t>(i)];
        const QString& input = entry.path;
        if (entry.unreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(Shown(input), entry.reason));
            return {InputOutcome::Skipped, true};
        }
        const QString exportPath = ExportOf(input);
        if (const auto other = overwriting_.constFind(i); other != overwriting_.constEnd()) {
            Print(stderr, QStringLiteral("wod2csv: %1: not converted: its export %2 would replace "
                                         "the input %3\n")
                              .arg(Shown(input), Shown(exportPath), Shown(paths_[*other])));
            return {InputOutcome::Failed};
        }
        // Two inputs of one export: the first keeps it.
        const QString resolvedExport = ResolvedPath(exportPath);
        if (const auto earlier = claimed_.constFind(resolvedExport);
            earlier != claimed_.constEnd()) {
            Print(stderr,
                  QStringLiteral("wod2csv: %1: not converted: its export %2 is that of %3\n")
                      .arg(Shown(input), Shown(exportPath), Shown(*earlier)));
            return {InputOutcome::Failed};
        }
        if (options_.noClobber && PathTaken(exportPath)) {
            if (!options_.quiet) {
                Print(stdout, QStringLiteral("%1: skipped: %2 exists\n")
                                  .arg(Shown(input), Shown(exportPath)));
            }
            return {InputOutcome::Skipped};
        }
        claimed_.insert(resolvedExport, input);
        if (input.endsWith(QStringLiteral(".csv"))) {
            Print(stderr, QStringLiteral("wod2csv: warning: %1 ends in \".csv\", as an export "
                                         "does; converting it as a WOD file\n")
                              .arg(Shown(input)));
        }
        if (OutputFailed()) return {InputOutcome::Failed};

        bool done = false;
        if (options_.portable) {
            wod::WodReadResult read = wod::ReadWodFile(input);
            if (!read.Ok()) {
                PrintError(input, *read.Failure);
            } else {
                try {
                    WritePortableExport(*read.Data, *calibration_, exportPath);
                    done = true;
                    if (!options_.quiet) {
                        Print(stdout, QStringLiteral("%1 -> %2 (%3 frames)\n")
                                          .arg(Shown(input), Shown(exportPath))
                                          .arg(read.Data->FrameCount));
                    }
                } catch (const wod::DecodeFailure& failure) {
                    PrintError(input, failure);
                }
            }
        } else {
            view_.SetExportTarget(options_.outputDir ? exportPath : QString());
            const int finishedBefore = view_.FinishedCount();
            wod::DecodeWodFile(input, view_, view_.Options());
            done = view_.FinishedCount() > finishedBefore;
        }
        ConsoleView::EndIfInterrupted();
        return {done ? InputOutcome::Converted : InputOutcome::Failed};
    }

    const Options& options_;
    const std::vector<WalkedInput>& inputs_;
    QStringList paths_;
    ConsoleView view_;
    std::shared_ptr<const wod::CoefTableType> calibration_;
    QHash<qsizetype, qsizetype> overwriting_;
    // The input each resolved export path was claimed by: a later input of the same export is
    // not converted.
    QHash<QString, QString> claimed_;
};

}  // namespace

int RunConversions(const Options& options, const std::vector<WalkedInput>& inputs, bool anyFolder) {
    Batch batch(options, inputs);
    if (const std::optional<int> status = batch.Prepare()) return *status;

    int converted = 0;
    int failed = 0;
    int skipped = 0;
    bool anyError = false;
    auto count = [&](const InputOutcome& outcome) {
        switch (outcome.kind) {
            case InputOutcome::Converted:
                ++converted;
                break;
            case InputOutcome::Failed:
                ++failed;
                break;
            case InputOutcome::Skipped:
                ++skipped;
                break;
        }
        anyError = anyError || outcome.error;
    };
    int jobs = options.jobs;
    const int jobsBound = kJobsPerCore * std::max(1, QThread::idealThreadCount());
    if (jobs > jobsBound && batch.Size() > 1) {
        Print(stderr, QStringLiteral("wod2csv: note: --jobs %1 is more than %2 times the %3 cores: "
                                     "%4 at a time\n")
                          .arg(jobs)
                          .arg(kJobsPerCore)
                          .arg(jobsBound / kJobsPerCore)
                          .arg(jobsBound));
        jobs = jobsBound;
    }
    if (jobs > 1 && batch.Size() > 1) {
        const bool written = RunInWorkers(
            batch.RunsOfOneExport(), jobs, [&batch](qsizetype i) { return batch.Convert(i); },
            [&](qsizetype i, const InputOutcome& outcome) {
                if (outcome.lost) {
                    Print(stderr, QStringLiteral("wod2csv: %1: not converted: the job converting "
                                                 "it ended early\n")
                                      .arg(Shown(inputs[static_cast<std::size_t>(i)].path)));
                }
                count(outcome);
            });
        if (!written) {
            ReportOutputFailure();
            return kExitDecodeError;
        }
    } else {
        for (qsizetype i = 0; i < batch.Size(); ++i) {
            const InputOutcome outcome = batch.Convert(i);
            count(outcome);
            if (OutputFailure()) return kExitDecodeError;
        }
    }
    // The plain form (files and at most --calibration) prints what it always has; the archive
    // forms close a run of several inputs with its counts.
    const bool plainForm = !options.portable && !options.outputDir && !options.noClobber &&
                           !options.quiet && !options.recursive && !anyFolder && options.jobs <= 1;
    if (!plainForm && batch.Size() > 1) {
        Print(stderr, QStringLiteral("converted %1, failed %2, skipped %3\n")
                          .arg(converted)
                          .arg(failed)
                          .arg(skipped));
        if (OutputFailure()) return kExitDecodeError;
    }
    return failed == 0 && !anyError ? kExitOk : kExitDecodeError;
}

}  // namespace wod2csv
