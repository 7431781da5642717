#pragma once

#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace wod {

// A channel of the merged timeline: its number and what the calibration calls it.
struct ArchiveChannel {
    int Number = 0;
    QString Name;
    QString Unit;
};

// A file given to the archive that gave it no frames: one that failed to read (Failure set, as
// the open command would show it), or one whose interval of 0 gives no distinct frame times.
struct ArchiveSkip {
    int File = 0;  // index in the order given
    QString Path;
    std::optional<DecodeFailure> Failure;
    QString Note;  // what the user is told: the failure's number and description, or the note
};

struct ArchiveCounts {
    int FilesRead = 0;   // files merged into the timeline (with or without frames)
    int Frames = 0;      // rows of the timeline
    int Duplicates = 0;  // frames dropped because an earlier file had one at the same time
    int Conflicts = 0;   // those of them whose samples differed from the frame kept
    int Gaps = 0;        // rows that follow a gap
    int Skipped = 0;     // files that failed to read or had an interval of 0
};

// Many WOD files merged into one timeline by frame time. Pure: it reads files through the pure
// reader and converts with the calibration it is given, never through the process-wide tables,
// so it may be built (Add, Merge) on any thread, one thread per archive.
//
// Use: Add() each file in order, Merge() once, then read the rows. Rules:
// - Frames of the same time from different files are one frame received twice: the first file's
//   (in the order added) is kept, the rest count as duplicates; a duplicate whose raw samples
//   differ from the kept frame's on a channel both files hold also counts as a conflict.
// - Files merge by channel number. A channel a file does not list has no value in its frames;
//   a channel listed twice takes its first column.
// - A file with an interval of 0 is skipped with a note; a file that fails to read is skipped
//   with its failure. Both are listed by Skipped().
// - A step between consecutive rows longer than twice the smaller interval of their two files
//   is a gap; the later row has GapBefore().
// Samples stay raw (two bytes each, presence given by the file's channel list) and are
// converted on demand, so a year of orbits takes a few tens of megabytes.
class OrbitArchive {
public:
    explicit OrbitArchive(std::shared_ptr<const CoefTableType> calibration);

    // Room for this many files to be added.
    void Reserve(std::size_t files) { files_.reserve(files); }
    // Adds the next file, read by the pure reader (AddFile) or already read (Add).
    void AddFile(const QString& path);
    void Add(const QString& path, WodReadResult read);
    // Builds the timeline of every file added so far. Call once, after the last Add.
    void Merge();

    int FileCount() const { return static_cast<int>(files_.size()); }  // files added
    const QString& FilePath(int file) const { return files_[static_cast<std::size_t>(file)].Path; }

    int RowCount() const { return static_cast<int>(rows_.size()); }
    std::int32_t Time(int row) const { return RowAt(row).Time; }
    bool GapBefore(int row) const { return RowAt(row).Gap != 0; }
    // Where the row came from: the file's index in the order added and its frame number (from 1).
    int SourceFile(int row) const { return static_cast<int>(RowAt(row).File); }
    int SourceFrame(int row) const { return RowAt(row).Frame; }
    // The raw sample of channel number `channel` in the row, or nothing when the row's file does
    // not list that channel.
    std::optional<std::uint16_t> Raw(int row, int channel) const;
    // Raw() of many channels at once: the row's samples in its file's column order, and the
    // column (from 1; 0 when the file does not list it) of each channel number 0 ... 129.
    struct RowSamples {
        const std::uint16_t* Samples;
        const std::uint8_t* Columns;
    };
    RowSamples SamplesOf(int row) const {
        const Row& r = RowAt(row);
        const File& file = files_[r.File];
        return {file.Samples.data() + static_cast<std::size_t>(r.Frame - 1) *
                                          static_cast<std::size_t>(file.ChannelCount),
                file.Column.data()};
    }
    // The rows from `row` on, up to `end` at most, that come from one file frame after frame:
    // rows [First, End), the first one's samples in its file's column order with each next
    // row's `Stride` samples further on, and the column (from 1; 0 when the file does not list
    // it) of each channel number. No row of a run but its first follows a gap (a step of one
    // interval is none), so a run can be read channel by channel.
    struct FileRun {
        int First;
        int End;
        const std::uint16_t* Samples;
        std::size_t Stride;
        const std::uint8_t* Columns;
    };
    FileRun RunFrom(int row, int end) const;
    // The same converted with the channel's calibration polynomial (ConvertSample()).
    std::optional<double> Value(int row, int channel) const;
    // The first row at or after the time (RowCount() when none).
    int LowerBound(std::int32_t time) const;

    // Every channel some merged file lists, in ascending number.
    const std::vector<ArchiveChannel>& Channels() const { return channels_; }
    const ArchiveCounts& Counts() const { return counts_; }
    const std::vector<ArchiveSkip>& Skipped() const { return skipped_; }
    const CoefTableType& Calibration() const { return *calibration_; }

private:
    struct File {
        QString Path;
        std::int32_t Interval = 0;
        int ChannelCount = 0;
        std::vector<std::uint16_t> Samples;
        std::vector<std::uint8_t> Channels;  // the channel list
        // Column + 1 of each channel number in the file's list, 0 when it is not listed.
        std::array<std::uint8_t, kMaxChannelNumber + 1> Column{};
        bool Distinct = true;  // no channel listed twice
        std::int32_t StartTime = 0;
        int FrameCount = 0;
    };
    struct Row {
        std::int32_t Time;
        std::uint32_t File;
        std::uint16_t Frame;
        std::uint8_t Gap;
    };

    const Row& RowAt(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    bool SamplesDiffer(const Row& kept, const Row& other) const;

    std::shared_ptr<const CoefTableType> calibration_;
    std::vector<File> files_;
    std::vector<Row> rows_;
    std::vector<ArchiveChannel> channels_;
    std::vector<ArchiveSkip> skipped_;
    ArchiveCounts counts_;
};

// The note of a file skipped for its interval of 0.
QString ZeroIntervalNote();

}  // namespace wod
