#include "app/wod2csv/limits_check.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/merge_export.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/decode_failure.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/orbit_archive.h"
#include "decoding/path_bytes.h"
#include "decoding/portable_csv.h"
#include "decoding/timeline_stream.h"
#include "decoding/wod_reader.h"

#include <QFileInfo>
#include <QLocale>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace wod2csv {

namespace {

void PrintDecodeError(const QString& subject, const wod::DecodeFailure& failure) {
    QString lines = wod::DecodeErrorText(subject, failure);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fflush(stdout);
    Print(stderr, lines + u'\n');
}

// Times and numbers of the excursion lines: as the export writes them, or in the portable form.
class Texts {
public:
    explicit Texts(bool portable)
        : portable_(portable), dates_(QLocale()), numbers_(QLocale(), 3) {}

    void AppendTime(std::int32_t seconds, std::string& out) {
        if (portable_) {
            wod::AppendIsoTime(seconds, out);
        } else {
            dates_.AppendUtf8(seconds, out);
        }
    }
    void AppendNumber(double value, std::string& out) const {
        if (portable_) {
            char text[wod::kMaxPortableValueBytes];
            out.append(text, wod::WritePortableValue(value, text));
        } else {
            numbers_.AppendUtf8(value, out);
        }
    }

private:
    bool portable_;
    wod::DateTimeFormatter dates_;
    wod::FixedFormatter numbers_;
};

// Bytes of the excursion lines handed to standard output at a time.
constexpr std::size_t kPrintBytes = 1 << 20;
// Threads that read the files, and how many files they read ahead of the one looked at or
// reached by the timeline (a generated orbit file is 9 KB): reading a file takes longer than
// searching its rows.
constexpr int kReadingThreads = 2;
constexpr int kFilesReadAhead = 32;
// Rows of the timeline between looks for an interrupt.
constexpr int kRowsPerInterruptCheck = 4096;

// The lines of the excursions, each ended by LF, after the header line; written in pieces as
// they are made.
class ExcursionLines {
public:
    ExcursionLines(const wod::TimelineStream& stream, bool portable)
        : stream_(stream), texts_(portable) {
        out_ = "Channel\tName\tLevel\tFrom\tTo\tFrames\tExtreme\tAt\tBound\tFile\n";
    }
    ~ExcursionLines() { Flush(); }
    ExcursionLines(const ExcursionLines&) = delete;
    ExcursionLines& operator=(const ExcursionLines&) = delete;

    void Add(const wod::LimitExcursion& e) {
        // Names and paths as they are shown, each worked out once; a path only while
        // excursions of its file come one after another.
        auto& name = names_[static_cast<std::size_t>(e.Channel)];
        if (!name) name = wod::PathBytes(wod::ShellQuoted(stream_.Calibration()[e.Channel].Name));
        if (e.File != file_) {
            file_ = e.File;
            path_ = wod::PathBytes(wod::ShellQuoted(stream_.FilePath(e.File)));
        }
        out_ += std::to_string(e.Channel);
        out_ += '\t';
        out_.append(name->constData(), static_cast<std::size_t>(name->size()));
        out_ += e.Level == wod::LimitLevel::Critical ? "\tcritical\t" : "\twarning\t";
        texts_.AppendTime(e.From, out_);
        out_ += '\t';
        texts_.AppendTime(e.To, out_);
        out_ += '\t';
        out_ += std::to_string(e.Frames);
        out_ += '\t';
        texts_.AppendNumber(e.Extreme, out_);
        out_ += '\t';
        texts_.AppendTime(e.ExtremeAt, out_);
        out_ += '\t';
        texts_.AppendNumber(e.Bound, out_);
        out_ += '\t';
        out_.append(path_.constData(), static_cast<std::size_t>(path_.size()));
        out_ += '\n';
        if (out_.size() >= kPrintBytes) Flush();
    }

    void Flush() {
        if (out_.empty()) return;
        PrintBytes(stdout, QByteArray(out_.data(), static_cast<qsizetype>(out_.size())));
        out_.clear();
    }

private:
    const wod::TimelineStream& stream_;
    Texts texts_;
    std::array<std::optional<QByteArray>, wod::kMaxChannelNumber + 1> names_;
    int file_ = -1;
    QByteArray path_;
    std::string out_;
};

// Looks at every input in order, telling on standard error why one gives nothing (no line for
// a file that gives frames: standard output holds the excursions alone).
MergeReading LookAtInputs(wod::TimelineStream& stream, const WalkedInputs& inputs) {
    MergeReading reading;
    stream.Reserve(inputs.size());
    // The headers are read by a few threads ahead of the one looked at.
    std::vector<QString> paths;
    paths.reserve(inputs.size());
    for (const WalkedInput& input : inputs) {
        if (!input.UnreadableFolder) paths.push_back(input.Path);
    }
    wod::OrderedReads layouts(std::move(paths), &wod::ReadWodLayout, kReadingThreads,
                              kFilesReadAhead);
    for (const WalkedInput& input : inputs) {
        if (input.UnreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(wod::ShellQuoted(input.Path), input.reason()));
            reading.AnyFailed = true;
            ++reading.UnreadableFolders;
            continue;
        }
        const wod::TimelineStream::Look look = stream.LookAt(input.Path, layouts.Take());
        if (look.Skip && look.Skip->Failure) {
            PrintMergeError(input.Path, *look.Skip->Failure);
            reading.AnyFailed = true;
        } else if (look.Skip) {
            Print(stderr, QStringLiteral("wod2csv: %1: %2\n")
                              .arg(wod::ShellQuoted(input.Path), look.Skip->Note));
        }
        EndIfInterrupted();
    }
    return reading;
}

}  // namespace

int RunCheck(const std::optional<QString>& limitsFile, bool portable, bool quiet,
             const WalkedInputs& inputs, const QString& calibrationPath) {
    const wod::LimitsRead limits = wod::ReadLimits(limitsFile);
    if (limits.Error) {
        Print(stderr, QStringLiteral("wod2csv: %1\n").arg(limits.Error->Text()));
        return kExitDecodeError;
    }
    if (!limits.Limits) {
        Print(stderr, QStringLiteral("wod2csv: no limits to check: give --limits FILE, or put %1 "
                                     "in %2 or %3\n")
                          .arg(QLatin1String(wod::kLimitsFileName),
                               QFileInfo(wod::LimitsBesidePrograms()).path(),
                               QFileInfo(wod::LimitsInConfigFolder()).path()));
        return kExitDecodeError;
    }
    const wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
    if (calibration.Failure) {
        PrintDecodeError(calibrationPath, *calibration.Failure);
        return kExitDecodeError;
    }

    // The timeline as the merge streams it: a file read when the timeline reaches it and
    // dropped after its last frame, the excursions printed as their turn comes.
    wod::TimelineStream stream(calibration.Table);
    MergeReading reading = LookAtInputs(stream, inputs);
    stream.Start();
    // The files are read on a thread of their own while the rows are searched here.
    stream.ReadAhead(kReadingThreads, kFilesReadAhead);
    stream.OnLateSkip([&reading](const wod::ArchiveSkip& skip) {
        if (skip.Failure) {
            PrintMergeError(skip.Path, *skip.Failure);
        } else {
            Print(stderr,
                  QStringLiteral("wod2csv: %1: %2\n").arg(wod::ShellQuoted(skip.Path), skip.Note));
        }
        reading.AnyFailed = true;
    });
    std::size_t excursions = 0;
    std::size_t critical = 0;
    std::optional<ExcursionLines> lines;
    if (!quiet) lines.emplace(stream, portable);
    wod::ExcursionSearch search(stream.Calibration(), stream.Channels(), *limits.Limits,
                                [&](const wod::LimitExcursion& e) {
                                    ++excursions;
                                    critical += e.Level == wod::LimitLevel::Critical;
                                    if (lines) lines->Add(e);
                                });
    wod::TimelineStream::Row row;
    for (int rows = 1; stream.Next(row); ++rows) {
        search.Add(row);
        if (rows % kRowsPerInterruptCheck == 0) EndIfInterrupted();
    }
    search.Finish();
    lines.reset();

    const wod::ArchiveCounts& counts = stream.Counts();
    const int skipped = counts.Skipped + reading.UnreadableFolders;
    std::fflush(stdout);
    Print(stderr, QStringLiteral(
                      "%1 files, %2 frames, %3 excursions (%4 warning, %5 critical), %6 skipped\n")
                      .arg(counts.FilesRead)
                      .arg(counts.Frames)
                      .arg(excursions)
                      .arg(excursions - critical)
                      .arg(critical)
                      .arg(skipped));
    if (critical > 0) return kExitCriticalExcursions;
    if (excursions > 0) return kExitWarningExcursions;
    return reading.AnyFailed || skipped > 0 ? kExitDecodeError : kExitOk;
}

std::shared_ptr<const wod::ChannelLimits> LimitsForReport(const std::optional<QString>& limitsFile,
                                                          bool& failed) {
    const wod::LimitsRead limits = wod::ReadLimits(limitsFile);
    if (limits.Error) {
        Print(stderr, QStringLiteral("wod2csv: %1\n").arg(limits.Error->Text()));
        failed = true;
    }
    return limits.Limits;
}

QString ExcursionReportLines(const wod::TelemetryTables& tables, const wod::ChannelLimits& limits) {
    QString lines;
    for (const wod::LimitExcursion& e : wod::FindFileExcursions(tables, limits)) {
        lines += QStringLiteral("Excursion: ") +
                 wod::ExcursionText(e, wod::ShellQuoted(tables.CoefTable[e.Channel].Name)) + u'\n';
    }
    return lines;
}

}  // namespace wod2csv
