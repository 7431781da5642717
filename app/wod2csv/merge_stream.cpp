#include "app/wod2csv/merge_stream.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/merge_export.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/csv_export_file.h"
#include "decoding/csv_writer.h"
#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"
#include "decoding/sample_conversion.h"

#include <malloc.h>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace wod2csv {

namespace {

// Looks at every input in order and tells what each gives, as ReadIntoArchive() does.
MergeReading LookAtInputs(wod::TimelineStream& stream, const WalkedInputs& inputs, bool quiet) {
    MergeReading reading;
    stream.Reserve(inputs.size());
    for (const WalkedInput& input : inputs) {
        if (input.UnreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(wod::ShellQuoted(input.Path), input.reason()));
            reading.AnyFailed = true;
            ++reading.UnreadableFolders;
            continue;
        }
        const wod::TimelineStream::Look look = stream.LookAt(input.Path);
        if (look.Skip && look.Skip->Failure) {
            PrintMergeError(input.Path, *look.Skip->Failure);
            reading.AnyFailed = true;
        } else if (look.Skip) {
            Print(stderr, QStringLiteral("wod2csv: %1: %2\n")
                              .arg(wod::ShellQuoted(input.Path), look.Skip->Note));
        } else if (!quiet) {
            Print(stdout, QStringLiteral("%1: %2 frames\n")
                              .arg(wod::ShellQuoted(input.Path))
                              .arg(look.Frames));
        }
        EndIfInterrupted();
    }
    return reading;
}

// glibc's first threshold for mapping a large block.
constexpr int kMapThreshold = 128 * 1024;

// Rows handed to the formatting threads at a time.
constexpr std::size_t kRowsPerBlock = 1024;
// No value there: the row's file does not list the channel.
constexpr std::uint32_t kNoSample = 0x10000;

// The text of blocks of rows, kept until it is written.
class BlockSink final : public wod::ExportSink {
public:
    explicit BlockSink(std::string& text) : text_(&text) {}
    void Retarget(std::string& text) { text_ = &text; }
    void Write(const char* bytes, std::size_t size) override { text_->append(bytes, size); }
    qint64 Commit() override { return static_cast<qint64>(text_->size()); }

private:
    std::string* text_;
};

// Formats the rows of the timeline in a few threads, block by block, and writes the blocks in
// order: the text is the one a single CsvWriter would write, since no field depends on another
// row. Formatting is most of the merge's time; the blocks in flight bound the memory (a few
// megabytes).
class ParallelRows {
public:
    ParallelRows(wod::CsvExportFile& file, bool portable, const wod::TimelineStream& stream)
        : file_(file), portable_(portable), calibration_(stream.Calibration()) {
        for (const wod::ArchiveChannel& c : stream.Channels()) channels_.push_back(c.Number);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned threads = std::clamp(cores - 1, 1u, 4u);
        blocks_.resize(2 * threads);
        try {
            for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on processes): the threads that did start format,
            // or with none this one does.
        }
    }
    ~ParallelRows() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    ParallelRows(const ParallelRows&) = delete;
    ParallelRows& operator=(const ParallelRows&) = delete;

    void Add(const wod::TimelineStream::Row& row) {
        Block& block = blocks_[filling_ % blocks_.size()];
        if (block.Times.empty()) WaitWritten(block);
        block.Times.push_back(row.Time);
        // Room for the whole block once: this copy is the part of the work that stays on the
        // merging thread.
        const std::size_t width = channels_.size();
        if (block.Raws.capacity() < kRowsPerBlock * width)
            block.Raws.reserve(kRowsPerBlock * width);
        const std::size_t at = block.Raws.size();
        block.Raws.resize(at + width);
        std::uint32_t* out = block.Raws.data() + at;
        const int* channel = channels_.data();
        for (std::size_t c = 0; c < width; ++c) {
            const int column = row.Columns[channel[c]];
            out[c] = column == 0 ? kNoSample : row.Samples[column - 1];
        }
        if (block.Times.size() == kRowsPerBlock) Hand(block);
    }

    // Writes every row added.
    void Finish() {
        Block& last = blocks_[filling_ % blocks_.size()];
        if (!last.Times.empty()) Hand(last);
        while (written_ < filling_) WriteOldest();
    }

private:
    struct Block {
        std::vector<std::int32_t> Times;
        std::vector<std::uint32_t> Raws;  // rows × channels, kNoSample where there is none
        std::string Text;
        bool Formatted = false;
    };

    // A block is filled again only after its text went out.
    void WaitWritten(Block& block) {
        if (filling_ - written_ >= blocks_.size()) WriteOldest();
        block.Text.clear();
    }

    void Hand(Block& block) {
        if (workers_.empty()) {
            if (!alone_) alone_ = std::make_unique<Formatter>(portable_, calibration_, channels_);
            alone_->Format(block, channels_);
            block.Formatted = true;
            ++filling_;
            if (filling_ - written_ >= blocks_.size()) WriteOldest();
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            block.Formatted = false;
            queue_.push_back(&block);
        }
        queued_.notify_one();
        ++filling_;
        if (filling_ - written_ >= blocks_.size()) WriteOldest();
    }

    void WriteOldest() {
        Block& block = blocks_[written_ % blocks_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&block] { return block.Formatted; });
        }
        file_.Write(block.Text.data(), block.Text.size());
        block.Times.clear();
        block.Raws.clear();
        ++written_;
        EndIfInterrupted();
        file_.CheckNotDiscarded();
    }

    // A thread's writer of blocks.
    struct Formatter {
        Formatter(bool portable, const wod::CoefTableType& calibration,
                  const std::vector<int>& channels)
            : Sink(Scratch), Rows(Sink, wod::CsvDialectOf(portable)) {
            for (const int channel : channels) Converters.emplace_back(calibration[channel]);
        }
        void Format(Block& block, const std::vector<int>& channels) {
            Sink.Retarget(block.Text);
            const std::size_t width = channels.size();
            for (std::size_t r = 0; r < block.Times.size(); ++r) {
                Rows.Time(block.Times[r]);
                const std::uint32_t* raws = block.Raws.data() + r * width;
                for (std::size_t c = 0; c < width; ++c) {
                    Rows.RawValue(Converters[c], raws[c] == kNoSample
                                                     ? std::nullopt
                                                     : std::optional<std::uint16_t>(
                                                           static_cast<std::uint16_t>(raws[c])));
                }
                Rows.LineEnd();
            }
            Rows.Flush();
        }

        std::string Scratch;
        BlockSink Sink;
        wod::CsvWriter Rows;
        // Each channel's conversion, made once.
        std::vector<wod::SampleConverter> Converters;
    };

    void Work() {
        Formatter formatter(portable_, calibration_, channels_);
        for (;;) {
            Block* block = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                block = queue_.front();
                queue_.pop_front();
            }
            formatter.Format(*block, channels_);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                block->Formatted = true;
            }
            done_.notify_all();
        }
    }

    wod::CsvExportFile& file_;
    bool portable_;
    const wod::CoefTableType& calibration_;
    std::vector<int> channels_;
    std::vector<Block> blocks_;
    std::size_t filling_ = 0;  // blocks handed to the threads
    std::size_t written_ = 0;  // blocks written
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<Block*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::unique_ptr<Formatter> alone_;  // formats here when no thread could start
};

void WriteRows(wod::TimelineStream& stream, wod::CsvExportFile& file, bool portable) {
    {
        wod::CsvWriter header(file, wod::CsvDialectOf(portable));
        header.Header(TimelineLabels(stream.Channels(), portable));
        header.Flush();
    }
    ParallelRows rows(file, portable, stream);
    wod::TimelineStream::Row row;
    while (stream.Next(row)) rows.Add(row);
    rows.Finish();
}

}  // namespace

qint64 WriteStreamedTimeline(wod::TimelineStream& stream, const QString& out, bool portable) {
    const std::unique_ptr<wod::CsvExportFile> opened = OpenTimelineOutput(out);
    wod::CsvExportFile& file = *opened;
    try {
        WriteRows(stream, file, portable);
        return file.Commit();
    } catch (const wod::DecodeFailure&) {
        if (file.ReaderStopped()) EndForStoppedReader();
        throw;
    }
}

int MergeStreamed(const QString& out, bool portable, bool quiet, WalkedInputs inputs,
                  std::shared_ptr<const wod::CoefTableType> calibration) {
    // The walk, the looks and letting the inputs go free blocks of megabytes. glibc would raise
    // its threshold for mapping a large block to their size and then keep the rows' buffers in
    // the heap among the holes; at a fixed threshold they are mapped, and the holes go back to
    // the system once the files are looked at.
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
#endif
    wod::TimelineStream stream(std::move(calibration));
    MergeReading reading = LookAtInputs(stream, inputs, quiet);
    {
        // Moved from, the inputs give their blocks up (an assignment would keep a string's).
        const WalkedInputs released = std::move(inputs);
    }
    stream.Start();
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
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
        reading.AnyFailed = true;
    });
    bool written = true;
    try {
        WriteStreamedTimeline(stream, out, portable);
    } catch (const wod::DecodeFailure& failure) {
        PrintMergeError(out, failure);
        written = false;
        // The counts are of the whole timeline, written or not.
        wod::TimelineStream::Row row;
        while (stream.Next(row)) {
        }
    }
    EndIfInterrupted();
    Print(stderr, MergeSummary(stream.Counts(), reading) + u'\n');
    return written && !reading.AnyFailed ? kExitOk : kExitDecodeError;
}

}  // namespace wod2csv
