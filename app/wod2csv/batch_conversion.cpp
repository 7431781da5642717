#include "app/wod2csv/batch_conversion.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/parallel_conversion.h"

#include "decoding/calibration_reader.h"
#include "decoding/csv_export_writer.h"
#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/path_bytes.h"
#include "decoding/portable_csv.h"
#include "decoding/sample_conversion.h"

#include <QHash>
#include <QStringList>
#include <QThread>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace wod2csv {

qint64 WriteFileExport(const wod::WodFileData& data, const wod::CoefTableType& calibration,
                       wod::CsvDialect dialect, wod::CsvFormats& formats, const QString& exportPath,
                       wod::CsvExportFile::Seen seen) {
    wod::CsvExportFile file(exportPath, wod::CsvExportFile::Streams::Refused, seen);
    std::vector<const wod::CoefRecord*> records;
    records.reserve(data.Channels.size());
    wod::ExportContent content;
    if (dialect == wod::CsvDialect::Portable) {
        std::vector<wod::PortableColumn> columns;
        columns.reserve(data.Channels.size());
        for (const std::uint8_t channel : data.Channels) {
            const wod::CoefRecord& rec = calibration[channel];
            columns.push_back({channel, rec.Name, rec.Unit});
            records.push_back(&rec);
        }
        content.Labels = wod::PortableLabels(columns);
    } else {
        for (const std::uint8_t channel : data.Channels) {
            const wod::CoefRecord& rec = calibration[channel];
            content.Labels << rec.Name;
            records.push_back(&rec);
        }
    }
    wod::RawExportFrames frames(std::move(records), data.Samples.data(), data.FrameCount,
                                data.Header.StartTime, data.Header.Interval);
    content.Frames = &frames;
    return wod::WriteCsvExport(file, dialect, formats, content, [&file] {
        EndIfInterrupted();
        file.CheckNotDiscarded();
    });
}

bool CaptionBeyondCalibration(const QByteArray& bytes) {
    constexpr int kHeaderBytes = 11;
    constexpr int kCaptionRows = 30;
    const auto byteAt = [&bytes](int index) {
        return index < bytes.size() ? static_cast<std::uint8_t>(bytes[index]) : 0;
    };
    const int n = byteAt(kHeaderBytes - 1);
    if (n > wod::kMaxChannels) return false;
    for (int row = 1; row <= std::min(n, kCaptionRows); ++row) {
        if (!wod::CoefTableType::Contains(byteAt(kHeaderBytes - 1 + row))) return true;
    }
    return false;
}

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

// More jobs than this many per core only add threads: each conversion keeps a core busy.
constexpr int kJobsPerCore = 4;

QString Shown(const QString& path) { return wod::ShellQuoted(path); }

QString ErrorLines(const QString& subject, const wod::DecodeFailure& failure) {
    QString lines = wod::DecodeErrorText(Shown(subject), failure);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines + u'\n';
}

void PrintError(const QString& subject, const wod::DecodeFailure& failure) {
    std::fflush(stdout);
    Print(stderr, ErrorLines(subject, failure));
}

// Ends the run when a write of its own output failed; an export already in place stays.
bool OutputFailure() {
    if (!OutputFailed()) return false;
    ReportOutputFailure();
    return true;
}

// Where the export of one input goes, worked out with one look at its path.
struct ExportPlan {
    QString Path;
    bool Absent = false;  // nothing was there
    // A regular file (no link) was there, with this identity.
    std::optional<FileId> Regular;
    QString Key;  // the path resolved, the same for every spelling of one file
};

// The conversion of each input of a run: what it prints, and how it ended.
class Batch {
public:
    Batch(const Options& options, const WalkedInputs& inputs, const std::vector<InputLook>& looks)
        : options_(options), inputs_(inputs), looks_(looks) {
        for (const WalkedInput& input : inputs) paths_ << input.Path;
    }

    // Reads the calibration and checks the output folder. Returns the exit status when the run
    // ends there.
    std::optional<int> Prepare() {
        const QString calibrationPath = wod::CalibrationFilePath();
        // Once for the whole run, before any input: without it nothing is converted, so that no
        // export is replaced by one of empty names and zero values.
        wod::CalibrationRecords records = wod::ReadCalibrationFile(calibrationPath);
        if (records.Failure) {
            PrintError(calibrationPath, *records.Failure);
            OutputFailure();
            return kExitDecodeError;
        }
        calibration_ = records.Table;
        if (options_.OutputDir && !IsFolder(*options_.OutputDir)) {
            Print(stderr,
                  QStringLiteral("wod2csv: %1: the output folder %2\n")
                      .arg(Shown(*options_.OutputDir), PathTaken(*options_.OutputDir)
                                                           ? QStringLiteral("is not a folder")
                                                           : QStringLiteral("is not there")));
            OutputFailure();
            return kExitDecodeError;
        }
        // Each input's identity, at its first place, to find an export that is another input.
        for (qsizetype j = 0; j < paths_.size(); ++j) {
            const std::size_t at = static_cast<std::size_t>(j);
            const std::optional<FileId> id =
                inputs_[at].UnreadableFolder
                    ? IdOf(paths_[j])
                    : (at < looks_.size() ? looks_[at].Id : IdOf(paths_[j]));
            ids_.push_back(id);
            if (id && !inputIds_.contains(*id)) inputIds_.insert(*id, j);
        }
        return std::nullopt;
    }

    qsizetype Size() const { return paths_.size(); }

    // Whether a channel converts with the fourth or fifth power of its samples.
    bool AnyHighPowers() const {
        for (int number = wod::CoefTableType::kFirst; number <= wod::CoefTableType::kLast;
             ++number) {
            const wod::CoefRecord& rec = (*calibration_)[number];
            if (rec.A4 != 0 || rec.A5 != 0) return true;
        }
        return false;
    }

    // Works out where every input's export goes, now, for the threads to use.
    void PlanAll() {
        plans_.reserve(static_cast<std::size_t>(paths_.size()));
        for (qsizetype i = 0; i < paths_.size(); ++i) plans_.push_back(PlanOf(i));
    }

    // The inputs in runs that must go one after another in order: those whose exports are one
    // file (the later replaces or is refused beside the earlier). Each run in input order.
    // Needs PlanAll().
    std::vector<std::vector<qsizetype>> RunsOfOneExport() const {
        std::vector<std::vector<qsizetype>> runs;
        QHash<QString, std::size_t> runOf;
        for (qsizetype i = 0; i < paths_.size(); ++i) {
            if (inputs_[static_cast<std::size_t>(i)].UnreadableFolder) {
                runs.push_back({i});
                continue;
            }
            const QString& key = plans_[static_cast<std::size_t>(i)].Key;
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

    // Converts input i, telling what it met through text. The inputs of one export must come
    // in order, each after the earlier. Safe to call from several threads for inputs of
    // different exports once PlanAll() has run.
    InputOutcome Convert(qsizetype i, InputText& text) {
        const WalkedInput& entry = inputs_[static_cast<std::size_t>(i)];
        if (entry.UnreadableFolder) {
            text.Err(QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                         .arg(Shown(entry.Path), entry.reason()));
            return {InputOutcome::Skipped, true};
        }
        const ExportPlan plan = plans_.empty() ? PlanOf(i) : plans_[static_cast<std::size_t>(i)];
        return Step(i, plan, text);
    }

private:
    // The export's path, looked at once: a name not there (the usual new export) needs no other
    // look, at it or at the input.
    ExportPlan PlanOf(qsizetype i) {
        const QString& input = paths_.at(i);
        ExportPlan plan;
        if (options_.OutputDir) {
            plan.Path = ExportInFolder(*options_.OutputDir, input);
            plan.Key = ResolvedPath(plan.Path);
            return plan;
        }
        const qsizetype slash = input.lastIndexOf(u'/');
        const QString name = input.mid(slash + 1);
        const QString folder = input.left(slash + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString exportName = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".csv");
        const QString candidate = folder + exportName;
        struct stat info {};
        if (candidate != input) {
            if (::lstat(wod::PathBytes(candidate).constData(), &info) != 0) {
                if (errno == ENOENT) {
                    plan.Path = candidate;
                    plan.Absent = true;
                    plan.Key = ResolvedFolder(folder) + exportName;
                    return plan;
                }
            } else if (S_ISREG(info.st_mode)) {
                // An earlier export, unless it is the input itself.
                const FileId id{info.st_dev, info.st_ino};
                if (id != ids_[static_cast<std::size_t>(i)]) {
                    plan.Path = candidate;
                    plan.Regular = id;
                    plan.Key = ResolvedFolder(folder) + exportName;
                    return plan;
                }
            }
        }
        plan.Path = wod::ExportPath(input);
        plan.Key = ResolvedPath(plan.Path);
        return plan;
    }

    // The folder (as it stands before a file name: empty, or ending in "/") resolved as
    // ResolvedPath() resolves it, ending in "/"; each folder once.
    QString ResolvedFolder(const QString& folder) {
        const std::lock_guard<std::mutex> lock(foldersMutex_);
        if (const auto found = folders_.constFind(folder); found != folders_.constEnd()) {
            return *found;
        }
        QString bare = folder;
        while (bare.size() > 1 && bare.endsWith(u'/')) bare.chop(1);
        QString resolved = ResolvedPath(bare.isEmpty() ? QStringLiteral(".") : bare);
        if (!resolved.endsWith(u'/')) resolved += u'/';
        folders_.insert(folder, resolved);
        return resolved;
    }

    InputOutcome Step(qsizetype i, const ExportPlan& plan, InputText& text) {
        const QString& input = paths_.at(i);
        const QString& exportPath = plan.Path;
        // An export that is there and is another input is never written.
        if (!plan.Absent) {
            const std::optional<FileId> target = plan.Regular ? plan.Regular : IdOf(exportPath);
            if (target && *target != ids_[static_cast<std::size_t>(i)]) {
                if (const auto other = inputIds_.constFind(*target);
                    other != inputIds_.constEnd()) {
                    text.Err(QStringLiteral("wod2csv: %1: not converted: its export %2 would "
                                            "replace the input %3\n")
                                 .arg(Shown(input), Shown(exportPath), Shown(paths_.at(*other))));
                    return {InputOutcome::Failed};
                }
            }
        }
        // Two inputs of one export: the first keeps it.
        {
            const std::lock_guard<std::mutex> lock(claimedMutex_);
            if (const auto earlier = claimed_.constFind(plan.Key); earlier != claimed_.constEnd()) {
                text.Err(QStringLiteral("wod2csv: %1: not converted: its export %2 is that of %3\n")
                             .arg(Shown(input), Shown(exportPath), Shown(*earlier)));
                return {InputOutcome::Failed};
            }
        }
        if (options_.NoClobber && !plan.Absent && (plan.Regular || PathTaken(exportPath))) {
            if (!options_.Quiet) {
                text.Out(QStringLiteral("%1: skipped: %2 exists\n")
                             .arg(Shown(input), Shown(exportPath)));
            }
            return {InputOutcome::Skipped};
        }
        {
            const std::lock_guard<std::mutex> lock(claimedMutex_);
            claimed_.insert(plan.Key, input);
        }
        if (input.endsWith(QStringLiteral(".csv"))) {
            text.Err(QStringLiteral("wod2csv: warning: %1 ends in \".csv\", as an export "
                                    "does; converting it as a WOD file\n")
                         .arg(Shown(input)));
        }
        if (!text.Kept() && OutputFailed()) return {InputOutcome::Failed};

        const bool portable = options_.Portable;
        const std::size_t at = static_cast<std::size_t>(i);
        InputOutcome outcome{InputOutcome::Failed};
        try {
            const bool looked = at < looks_.size() && looks_[at].Regular;
            const QByteArray bytes = wod::ReadFileBounded(input, wod::MaxWodInputBytes(), looked);
            wod::WodReadResult read = wod::ParseWodBytes(bytes);
            if (!read.Ok()) {
                if (!portable && read.Failure->Kind() == wod::FailureKind::SubscriptOutOfRange &&
                    CaptionBeyondCalibration(bytes)) {
                    text.Err(
                        ErrorLines(QString::fromLatin1(wod::kCalibrationSubject), *read.Failure));
                }
                throw *read.Failure;
            }
            WriteFileExport(
                *read.Data, *calibration_,
                portable ? wod::CsvDialect::Portable : wod::CsvDialect::Export, Formats(),
                exportPath,
                plan.Absent ? wod::CsvExportFile::Seen::Absent : wod::CsvExportFile::Seen::Unknown);
            if (!options_.Quiet) {
                text.Out(QStringLiteral("%1 -> %2 (%3 frames)\n")
                             .arg(Shown(input), Shown(exportPath))
                             .arg(read.Data->FrameCount));
            }
            outcome.Kind = InputOutcome::Converted;
        } catch (const wod::DecodeFailure& failure) {
            text.Err(ErrorLines(input, failure));
            outcome.Error = true;
        }
        EndIfInterrupted();
        return outcome;
    }

    // The formatters of the thread, made once: 2 us a file otherwise (measured in C, en_US and
    // de_DE), 2 % of a one-orbit export.
    static wod::CsvFormats& Formats() {
        thread_local wod::CsvFormats formats;
        return formats;
    }

    const Options& options_;
    const WalkedInputs& inputs_;
    const std::vector<InputLook>& looks_;
    QStringList paths_;
    std::shared_ptr<const wod::CoefTableType> calibration_;
    std::vector<std::optional<FileId>> ids_;
    QHash<FileId, qsizetype> inputIds_;  // the first input of each identity
    std::vector<ExportPlan> plans_;      // all of them, for the threads; empty: one at a time
    std::mutex foldersMutex_;
    QHash<QString, QString> folders_;
    // The input each resolved export path was claimed by: a later input of the same export is
    // not converted.
    std::mutex claimedMutex_;
    QHash<QString, QString> claimed_;
};

}  // namespace

std::jthread FillHighPowersBeside(const Options& options) {
    if (options.Jobs <= 1) return {};
    try {
        return std::jthread(wod::PrepareConversionsOnAnyThread);
    } catch (const std::system_error&) {
        return {};
    }
}

int RunConversions(const Options& options, const WalkedInputs& inputs,
                   const std::vector<InputLook>& looks, bool anyFolder, std::jthread powers) {
    Batch batch(options, inputs, looks);
    if (const std::optional<int> status = batch.Prepare()) return *status;

    int converted = 0;
    int failed = 0;
    int skipped = 0;
    bool anyError = false;
    auto count = [&](const InputOutcome& outcome) {
        switch (outcome.Kind) {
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
        anyError = anyError || outcome.Error;
    };
    int jobs = options.Jobs;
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
        batch.PlanAll();
        // The threads read the table of high powers and never fill it.
        if (powers.joinable()) {
            powers.join();
        } else if (batch.AnyHighPowers()) {
            wod::PrepareConversionsOnAnyThread();
        }
        const bool written = RunInThreads(
            batch.RunsOfOneExport(), jobs,
            [&batch](qsizetype i, InputText& text) { return batch.Convert(i, text); },
            [&](qsizetype, const InputOutcome& outcome) { count(outcome); });
        if (!written) {
            ReportOutputFailure();
            return kExitDecodeError;
        }
    } else {
        // Converting here fills the table itself.
        if (powers.joinable()) powers.join();
        for (qsizetype i = 0; i < batch.Size(); ++i) {
            InputText text(false);
            const InputOutcome outcome = batch.Convert(i, text);
            count(outcome);
            if (OutputFailure()) return kExitDecodeError;
        }
    }
    // The plain form (files and at most --calibration) prints what it always has; the archive
    // forms close a run of several inputs with its counts.
    const bool plainForm = !options.Portable && !options.OutputDir && !options.NoClobber &&
                           !options.Quiet && !options.Recursive && !anyFolder && options.Jobs <= 1;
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
