#pragma once

#include "decoding/channel_limits.h"
#include "decoding/orbit_archive.h"
#include "decoding/telemetry_tables.h"
#include "decoding/timeline_stream.h"
#include "decoding/wod_reader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wod {

// A maximal run of consecutive frames of one channel, in time order, whose level is warning or
// critical. A run ends at a frame within the limits, at a frame without a value of the channel
// (its file does not list it) and at a gap of the timeline.
struct LimitExcursion {
    int Channel = 0;
    LimitLevel Level = LimitLevel::Warning;  // the highest level the run reached
    std::int32_t From = 0;                   // time of its first and its last frame
    std::int32_t To = 0;
    int Frames = 0;
    // The value farthest beyond the bound it crossed, among the frames of the highest level,
    // the first of equals; its time; and that bound (a critical bound when the run reached
    // critical, else a warning bound).
    double Extreme = 0;
    std::int32_t ExtremeAt = 0;
    double Bound = 0;
    // Where its first frame came from: the file's index in the order given (0 for one file)
    // and its frame number there, from 1.
    int File = 0;
    int FirstFrame = 0;
};

// The excursions of the merged timeline, oldest first (by first frame time, then channel).
// Duplicates dropped by the merge are not seen; a gap as the merge marks it ends every run.
// Converts with the archive's calibration.
std::vector<LimitExcursion> FindExcursions(const OrbitArchive& archive,
                                           const ChannelLimits& limits);

// The excursions of a timeline taken row by row (a TimelineStream's rows, in its order), the same
// FindExcursions() finds in an archive of those rows. Each is handed to the handler, on the
// caller's thread, as soon as no run still open, and none to come, goes before it: oldest first
// (by first frame time, then channel), holding only the runs still open and those closed that
// wait for an earlier one, and the files of the rows of two batches.
//
// The rows are kept in batches of rowsPerBatch (each row's file held, not copied); a full batch
// is searched, with threads > 0, by that many threads of the search's own (the channels shared
// out among them, each channel's runs followed by one thread at a time across the batches) while
// the caller fills the next one. The levels of the raw samples are worked out by those threads
// from the start. The excursions are the same, and handed on in the same order, whatever the
// threads and batches.
class ExcursionSearch {
public:
    static constexpr int kRowsPerBatch = 4096;

    // channels: every channel the rows may hold (those without limits are passed over).
    ExcursionSearch(const CoefTableType& calibration, const std::vector<ArchiveChannel>& channels,
                    const ChannelLimits& limits, std::function<void(const LimitExcursion&)> found,
                    int threads = 0, int rowsPerBatch = kRowsPerBatch);
    ~ExcursionSearch();
    ExcursionSearch(const ExcursionSearch&) = delete;
    ExcursionSearch& operator=(const ExcursionSearch&) = delete;

    // The next row of the timeline.
    void Add(const TimelineStream::Row& row);
    // Closes the runs still open and hands on every excursion left. Call once, after the last
    // row.
    void Finish();

private:
    class Search;
    std::unique_ptr<Search> search_;
};

// The excursions of the file the tables hold, over its valid frames in frame order.
std::vector<LimitExcursion> FindFileExcursions(const TelemetryTables& tables,
                                               const ChannelLimits& limits);

// The same over the frames of one file read, converted with the calibration.
std::vector<LimitExcursion> FindFileExcursions(const WodFileData& data,
                                               const CoefTableType& calibration,
                                               const ChannelLimits& limits);

// One excursion in words, as the file report lists it: "channel 2 Battery temp: warning from
// <time> to <time>, 3 frames, extreme 18.011 at <time>, bound 18.000", times as general
// date-time texts and numbers with three decimals in the default locale. name: the channel's.
QString ExcursionText(const LimitExcursion& excursion, const QString& name);

// FindExcursions() by up to `threads` threads, each over a part of the rows, all reading one
// table of levels per channel worked out beforehand (also by those threads), so that no raw
// sample is converted once a thread. The runs are joined where they cross from one part into
// the next.
std::vector<LimitExcursion> FindExcursionsSharingLevels(const OrbitArchive& archive,
                                                        const ChannelLimits& limits, int threads);

// The level of every raw sample of each channel with limits under a calibration, worked out
// once (a few milliseconds, on up to `threads` threads) and read by every thread of a search;
// it refers to the calibration and the limits it is made from. Most samples lie in one run of
// raw samples that are all ok, so a sample is first compared with that run's ends and the
// table is read only for the others, which keeps the tables out of the cache (45 tables of
// 64 KB read for every sample made the search wait on memory for half its time).
class RawLevelTables {
public:
    struct Channel {
        int Number = 0;
        const LimitBounds* Bounds = nullptr;
        const CoefRecord* Record = nullptr;
        int OkFirst = 1;  // the longest run of raw samples that are ok; none when OkFirst > OkLast
        int OkLast = 0;
        std::vector<std::uint8_t> Levels;  // by raw sample

        LimitLevel Level(std::uint16_t raw) const {
            if (raw >= OkFirst && raw <= OkLast) return LimitLevel::Ok;
            return static_cast<LimitLevel>(Levels[raw]);
        }
    };

    RawLevelTables(const CoefTableType& calibration, const ChannelLimits& limits, int threads);

    const std::vector<Channel>& Channels() const { return channels_; }

private:
    static constexpr int kRawValues = 65536;
    static bool Monotonic(const CoefRecord& r);
    static void Fill(Channel& c);

    std::vector<Channel> channels_;
};

// FindExcursionsSharingLevels() with tables made beforehand from the archive's calibration.
std::vector<LimitExcursion> FindExcursionsSharingLevels(const OrbitArchive& archive,
                                                        const RawLevelTables& levels, int threads);

}  // namespace wod
