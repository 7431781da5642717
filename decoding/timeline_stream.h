#pragma once

#include "decoding/orbit_archive.h"
#include "decoding/path_list.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"

#include <QString>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wod {

// The reads of many files (read(path) of each), made by a few threads a few files ahead and
// taken in the order of the paths, so that reading goes on while the caller works on what it
// took. Memory: the `ahead` reads not taken yet. Without a thread to be had, Take() reads.
class OrderedReads {
public:
    OrderedReads(std::vector<QString> paths, WodReadResult (*read)(const QString& path),
                 int threads, int ahead);
    ~OrderedReads();
    OrderedReads(const OrderedReads&) = delete;
    OrderedReads& operator=(const OrderedReads&) = delete;

    // The read of the next path. Call once per path, no more.
    WodReadResult Take();

private:
    void Work();

    const std::vector<QString> paths_;
    WodReadResult (*const read_)(const QString& path);
    std::vector<std::optional<WodReadResult>> slots_;  // read i in slot i % size
    std::size_t taken_ = 0;                            // of the caller's thread
    std::mutex mutex_;
    std::condition_variable filled_;  // a read went into its slot
    std::condition_variable space_;   // a read was taken: its slot is free
    std::size_t next_ = 0;            // the next path to read
    std::size_t freed_ = 0;           // reads taken
    bool takerWaits_ = false;         // the caller waits on filled_
    int readersWaiting_ = 0;          // threads that wait on space_
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The timeline of many WOD files, as OrbitArchive merges it (the same rows, duplicates,
// conflicts, gaps and skips), made row by row with few files in memory at a time. Pure, like the
// archive: one thread per stream.
//
// Use: Look() at each file in order, Start() once, then Next() until it gives no row.
// - Look() reads a file's header and channel list only (ReadWodLayout()); what it tells is what
//   reading the whole file would tell, so a run can report every file before the first row.
// - Next() reads a file's frames when the timeline reaches its start time and drops them once
//   its last frame is behind: memory follows the files that overlap, not the archive's length.
// - A file that reads otherwise now than when it was looked at (changed, or a read that failed
//   past its channel list) is skipped then, and told through the late-skip handler; its channels
//   stay in Channels().
class TimelineStream {
public:
    explicit TimelineStream(std::shared_ptr<const CoefTableType> calibration);
    ~TimelineStream();
    TimelineStream(const TimelineStream&) = delete;
    TimelineStream& operator=(const TimelineStream&) = delete;

    // What a look found: the frames the file adds, or the skip (a failure, or the note of an
    // interval of 0).
    struct Look {
        int Frames = 0;
        const ArchiveSkip* Skip = nullptr;  // valid until the next call of LookAt()
    };
    // Room for the looks at this many files.
    void Reserve(std::size_t files) {
        files_.reserve(files);
        paths_.reserve(files);
    }
    // Adds the next file.
    Look LookAt(const QString& path);
    // The same with the file's ReadWodLayout() read elsewhere (by OrderedReads).
    Look LookAt(const QString& path, const WodReadResult& layout);
    // Orders the files by start time. Call once, after the last LookAt().
    void Start();
    // After Start(): reads the files on `threads` threads of their own, in the order the
    // timeline takes them, up to `ahead` files before the one the timeline reaches, so that
    // reading and the work on the rows go on together. What the stream gives stays the same.
    void ReadAhead(int threads, int ahead);

    // Every channel some file lists that did not fail its look, in ascending number.
    const std::vector<ArchiveChannel>& Channels() const { return channels_; }
    const CoefTableType& Calibration() const { return *calibration_; }
    // The path of the file looked at with this index (from 0).
    QString FilePath(int file) const { return paths_.Path(static_cast<std::size_t>(file)); }

private:
    struct Frames;  // a file's samples while it is in the timeline

public:
    // A row of the timeline; the pointers hold until the next call of Next(), or while Hold()
    // is held.
    struct Row {
        std::int32_t Time = 0;
        bool GapBefore = false;
        // The row's samples in its file's column order, and the column (from 1; 0 when the
        // file does not list it) of each channel number 0 ... kMaxChannelNumber.
        const std::uint16_t* Samples = nullptr;
        const std::uint8_t* Columns = nullptr;
        // Where the row came from: its file's index in the order looked at (from 0) and its
        // frame number there (from 1).
        int File = 0;
        int Frame = 0;

        // Keeps Samples and Columns, and those of every row of the same file, valid for as long
        // as the copy is held, past the next call of Next() (the memory of the file's frames).
        std::shared_ptr<const void> Hold() const { return *Holder; }
        const std::shared_ptr<Frames>* Holder = nullptr;

        std::optional<std::uint16_t> Raw(int channel) const {
            const int column = Columns[channel];
            if (column == 0) return std::nullopt;
            return Samples[column - 1];
        }
    };
    // The next row; false at the end of the timeline.
    bool Next(Row& row);

    // Called with a file that is skipped while the timeline is made.
    void OnLateSkip(std::function<void(const ArchiveSkip&)> handler) {
        lateSkip_ = std::move(handler);
    }

    // The counts so far: whole once Next() has given false. Skipped counts the skips of the
    // looks and the late ones.
    const ArchiveCounts& Counts() const { return counts_; }
    // Files in memory now, and the most there were at once.
    int FilesHeld() const { return held_; }
    int MostFilesHeld() const { return mostHeld_; }

private:
    // What a look found, by file; its path is in paths_, at the same index.
    // The reader bounds each (an interval of two bytes, fewer than 6,000 frames, at most 129
    // channels), so that a look takes 12 bytes.
    struct FileLook {
        std::int32_t StartTime = 0;
        std::uint16_t Interval = 0;
        std::uint16_t FrameCount = 0;
        std::uint16_t ChannelCount = 0;
    };
    struct Entry {  // a file's next frame
        std::int32_t Time;
        std::uint32_t File;
        std::uint16_t Frame;
    };

    bool Load(std::uint32_t file);
    WodReadResult Read(std::uint32_t file);
    void Drop(std::uint32_t file);
    // Moves the entry to its file's next frame, or drops the file after its last one unless
    // keep (its frame is the last row, which later duplicates are compared with).
    void Advance(const Entry& entry, bool keep);
    bool SamplesDiffer(const Entry& kept, const Entry& other) const;
    void LateSkip(std::uint32_t file, std::optional<DecodeFailure> failure, const QString& note);

    std::shared_ptr<const CoefTableType> calibration_;
    std::vector<FileLook> files_;
    PathList paths_;
    std::array<bool, kMaxChannelNumber + 1> listed_{};
    std::vector<ArchiveChannel> channels_;
    ArchiveSkip lastSkip_;
    ArchiveCounts counts_;
    std::function<void(const ArchiveSkip&)> lateSkip_;
    std::unique_ptr<OrderedReads> reader_;  // of ReadAhead()

    std::vector<std::uint32_t> byStart_;
    std::size_t nextStart_ = 0;
    std::vector<Entry> heap_;
    std::vector<std::shared_ptr<Frames>> frames_;  // by file; empty but while a file is held
    int held_ = 0;
    int mostHeld_ = 0;
    bool hasLast_ = false;
    Entry last_{};  // the last row given
    bool dropAfterLast_ =
        false;  // the last row's file has no frame left: dropped with the next row
};

}  // namespace wod
