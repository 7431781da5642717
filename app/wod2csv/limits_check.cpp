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
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

// Threads that read the files, and how many files they read ahead of the one looked at or
// reached by the timeline (a generated orbit file is 9 KB): reading a file takes longer than
// searching its rows, and most of a read is the system's work on the path and the file, which
// spreads over the cores.
constexpr int kReadingThreads = 4;
constexpr int kFilesReadAhead = 64;
// Threads that search the rows (each a share of the channels) while the timeline is made, and
// threads that write the lines of the excursions found.
constexpr int kSearchThreads = 4;
constexpr int kFormattingThreads = 3;
// Excursions whose lines one formatting thread makes at a time (about half a megabyte, written
// in one go), and how many such blocks may be handed on and not yet written.
constexpr std::size_t kExcursionsPerBlock = 2048;
constexpr std::size_t kBlocksWaiting = kFormattingThreads + 1;
// Rows of the timeline between looks for an interrupt.
constexpr int kRowsPerInterruptCheck = 4096;

// The line of an excursion, ended by LF.
class LineFormat {
public:
    LineFormat(const wod::TimelineStream& stream, bool portable)
        : stream_(stream), texts_(portable) {}

    void Append(const wod::LimitExcursion& e, std::string& out) {
        // Names and paths as they are shown, each worked out once; a path only while
        // excursions of its file come one after another.
        auto& name = names_[static_cast<std::size_t>(e.Channel)];
        if (!name) name = wod::PathBytes(wod::ShellQuoted(stream_.Calibration()[e.Channel].Name));
        if (e.File != file_) {
            file_ = e.File;
            path_ = wod::PathBytes(wod::ShellQuoted(stream_.FilePath(e.File)));
        }
        out += std::to_string(e.Channel);
        out += '\t';
        out.append(name->constData(), static_cast<std::size_t>(name->size()));
        out += e.Level == wod::LimitLevel::Critical ? "\tcritical\t" : "\twarning\t";
        texts_.AppendTime(e.From, out);
        out += '\t';
        texts_.AppendTime(e.To, out);
        out += '\t';
        out += std::to_string(e.Frames);
        out += '\t';
        texts_.AppendNumber(e.Extreme, out);
        out += '\t';
        texts_.AppendTime(e.ExtremeAt, out);
        out += '\t';
        texts_.AppendNumber(e.Bound, out);
        out += '\t';
        out.append(path_.constData(), static_cast<std::size_t>(path_.size()));
        out += '\n';
    }

private:
    const wod::TimelineStream& stream_;
    Texts texts_;
    std::array<std::optional<QByteArray>, wod::kMaxChannelNumber + 1> names_;
    int file_ = -1;
    QByteArray path_;
};

// The lines of the excursions on standard output, after the header line: made in blocks by
// threads of their own and written by the caller's thread, in the order the excursions came.
// Memory: the blocks that wait to be made or written.
class ExcursionLines {
public:
    ExcursionLines(const wod::TimelineStream& stream, bool portable)
        : stream_(stream), portable_(portable) {
        try {
            for (int t = 0; t < kFormattingThreads; ++t) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // The threads that started make every block; with none, the caller does.
        }
        if (threads_.empty()) inline_.emplace(stream_, portable_);
    }
    ~ExcursionLines() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    ExcursionLines(const ExcursionLines&) = delete;
    ExcursionLines& operator=(const ExcursionLines&) = delete;

    void Add(const wod::LimitExcursion& e) {
        block_.push_back(e);
        if (block_.size() >= kExcursionsPerBlock) Hand();
    }

    // Writes every line left (the header line alone when there were none).
    void Finish() {
        if (!block_.empty() || !begun_) Hand();
        Write(0);
    }

private:
    struct Block {
        std::vector<wod::LimitExcursion> Excursions;
        std::string Text;
        bool Made = false;
    };

    void Hand() {
        auto block = std::make_shared<Block>();
        if (!begun_)
            block->Text = "Channel\tName\tLevel\tFrom\tTo\tFrames\tExtreme\tAt\tBound\tFile\n";
        begun_ = true;
        block->Excursions.swap(block_);
        block_.reserve(kExcursionsPerBlock);
        order_.push_back(block);
        if (inline_) {
            Make(*inline_, *block);
            block->Made = true;
        } else {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                queue_.push_back(block);
            }
            work_.notify_one();
        }
        Write(kBlocksWaiting);
    }

    static void Make(LineFormat& format, Block& block) {
        block.Text.reserve(block.Text.size() + 256 * block.Excursions.size());
        for (const wod::LimitExcursion& e : block.Excursions) format.Append(e, block.Text);
        block.Excursions = {};
    }

    // Writes the blocks made at the front, and waits for those before the last `keep`.
    void Write(std::size_t keep) {
        while (!order_.empty()) {
            Block& block = *order_.front();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!block.Made) {
                    if (order_.size() <= keep) return;
                    made_.wait(lock, [&block] { return block.Made; });
                }
            }
            PrintBytes(stdout, QByteArray::fromRawData(block.Text.data(),
                                                       static_cast<qsizetype>(block.Text.size())));
            order_.pop_front();
        }
    }

    void Work() {
        LineFormat format(stream_, portable_);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            const std::shared_ptr<Block> block = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Make(format, *block);
            lock.lock();
            block->Made = true;
            made_.notify_one();
        }
    }

    const wod::TimelineStream& stream_;
    const bool portable_;
    std::vector<wod::LimitExcursion> block_;    // the block being filled
    bool begun_ = false;                        // a block was handed on
    std::deque<std::shared_ptr<Block>> order_;  // handed on, not yet written, in order
    std::optional<LineFormat> inline_;          // without threads: the caller's
    std::mutex mutex_;
    std::condition_variable work_;              // a block to make, or the end
    std::condition_variable made_;              // a block is made
    std::deque<std::shared_ptr<Block>> queue_;  // handed on, not yet taken by a thread
    bool stopping_ = false;
    std::vector<std::thread> threads_;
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
    std::size_t excursions = 0;
    std::size_t critical = 0;
    std::optional<ExcursionLines> lines;
    if (!quiet) lines.emplace(stream, portable);
    // Every channel with limits: one that no file lists has no excursion. The search works out
    // its levels on its threads while the files are looked at.
    std::vector<wod::ArchiveChannel> limited;
    for (int channel = 0; channel <= wod::kMaxChannelNumber; ++channel) {
        if (limits.Limits->Has(channel)) limited.push_back({channel, {}, {}});
    }
    wod::ExcursionSearch search(
        stream.Calibration(), limited, *limits.Limits,
        [&](const wod::LimitExcursion& e) {
            ++excursions;
            critical += e.Level == wod::LimitLevel::Critical;
            if (lines) lines->Add(e);
        },
        kSearchThreads);
    MergeReading reading = LookAtInputs(stream, inputs);
    stream.Start();
    // The files are read by threads of their own while the rows are searched.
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
    wod::TimelineStream::Row row;
    for (int rows = 1; stream.Next(row); ++rows) {
        search.Add(row);
        if (rows % kRowsPerInterruptCheck == 0) EndIfInterrupted();
    }
    search.Finish();
    if (lines) lines->Finish();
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
