#include "decoding/limit_excursions.h"

#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/sample_conversion.h"
#include "decoding/wod_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace wod {

namespace {

// The open run of each channel, closed into the list of excursions.
class Runs {
public:
    explicit Runs(std::vector<LimitExcursion>& found) : found_(found) {}

    // A frame of the channel whose level is warning or critical.
    void Out(int channel, const LimitBounds& bounds, LimitLevel level, double value,
             std::int32_t time, int file, int frame) {
        Open& open = open_[static_cast<std::size_t>(channel)];
        double bound = 0;
        double beyond = 0;
        if (level == LimitLevel::Critical) {
            const bool low = value < bounds.CriticalLow;
            bound = low ? bounds.CriticalLow : bounds.CriticalHigh;
            beyond = low ? bound - value : value - bound;
        } else {
            const bool low = value < bounds.WarningLow;
            bound = low ? bounds.WarningLow : bounds.WarningHigh;
            beyond = low ? bound - value : value - bound;
        }
        LimitExcursion& run = open.Run;
        if (!open.Active) {
            open.Active = true;
            run = LimitExcursion{};
            run.Channel = channel;
            run.Level = level;
            run.From = time;
            run.File = file;
            run.FirstFrame = frame;
            run.Extreme = value;
            run.ExtremeAt = time;
            run.Bound = bound;
            open.Beyond = beyond;
        } else if (level > run.Level || (level == run.Level && beyond > open.Beyond)) {
            run.Level = level;
            run.Extreme = value;
            run.ExtremeAt = time;
            run.Bound = bound;
            open.Beyond = beyond;
        }
        run.To = time;
        ++run.Frames;
    }

    void Close(int channel) {
        Open& open = open_[static_cast<std::size_t>(channel)];
        if (!open.Active) return;
        open.Active = false;
        found_.push_back(open.Run);
    }

    void CloseAll() {
        for (int channel = 0; channel <= kMaxChannelNumber; ++channel) Close(channel);
    }

    // The first frame time and channel of the open run that began first (the lowest channel of
    // those of that time); false when none is open.
    bool EarliestOpen(std::int32_t& from, int& channel) const {
        bool any = false;
        for (int c = 0; c <= kMaxChannelNumber; ++c) {
            const Open& open = open_[static_cast<std::size_t>(c)];
            if (!open.Active || (any && open.Run.From >= from)) continue;
            any = true;
            from = open.Run.From;
            channel = c;
        }
        return any;
    }

    // Closes what is open and puts the excursions oldest first.
    void Finish() {
        CloseAll();
        std::stable_sort(found_.begin(), found_.end(),
                         [](const LimitExcursion& a, const LimitExcursion& b) {
                             return a.From != b.From ? a.From < b.From : a.Channel < b.Channel;
                         });
    }

private:
    struct Open {
        bool Active = false;
        double Beyond = 0;
        LimitExcursion Run;
    };
    std::vector<LimitExcursion>& found_;
    std::array<Open, kMaxChannelNumber + 1> open_{};
};

// The level of each raw sample of one channel, as steps over the raw range: the first raw
// sample of each step and the level from there on. Every one of the 65,536 raw samples is
// converted once when the channel is taken (a few milliseconds for all channels); a
// calibration polynomial crosses a bound only a few times, so a level is then found by a few
// comparisons in memory that stays in the nearest cache. A table of a level per raw sample (40
// tables of 64 KB, whose lookups missed the cache for most samples, with the values of the
// samples out of limits in tables of their own) took 60 % of the search on the year of
// bench/archive. When the steps are many (a polynomial that turns often within the bounds), it
// keeps that table.
class RawLevels {
public:
    RawLevels(const CoefRecord& rec, const LimitBounds& bounds) : rec_(rec) {
        std::vector<std::uint16_t> raws(kRawValues);
        for (std::size_t raw = 0; raw < kRawValues; ++raw)
            raws[raw] = static_cast<std::uint16_t>(raw);
        std::vector<double> values(kRawValues);
        ConvertSamples(rec, raws.data(), kRawValues, 1, values.data());
        std::vector<std::uint8_t> levels(kRawValues);
        std::size_t steps = 0;
        for (std::size_t raw = 0; raw < kRawValues; ++raw) {
            levels[raw] = static_cast<std::uint8_t>(bounds.Level(values[raw]));
            steps += raw == 0 || levels[raw] != levels[raw - 1];
        }
        if (steps <= kMaxSteps) {
            for (std::size_t raw = 0; raw < kRawValues; ++raw) {
                if (raw != 0 && levels[raw] == levels[raw - 1]) continue;
                starts_[steps_] = static_cast<std::uint32_t>(raw);
                stepLevels_[steps_] = static_cast<LimitLevel>(levels[raw]);
                ++steps_;
            }
            // Past the last step: no raw sample reaches it.
            for (std::size_t i = steps_; i < kMaxSteps + 1; ++i) starts_[i] = kRawValues;
        } else {
            table_ = std::move(levels);
        }
    }

    LimitLevel Level(std::uint16_t raw) const {
        if (!table_.empty()) return static_cast<LimitLevel>(table_[raw]);
        std::size_t step = 0;
        while (starts_[step + 1] <= raw) ++step;
        return stepLevels_[step];
    }
    // The value of a raw sample. Converted each time: a table of the values met, kept beside
    // the steps, missed the cache more often than not (the samples out of the percentile
    // limits of bench/archive spread over the range, a fifth of the year's samples).
    double Value(std::uint16_t raw) const { return ConvertSample(rec_, raw); }

private:
    static constexpr std::size_t kRawValues = 65536;
    static constexpr std::size_t kMaxSteps = 15;
    const CoefRecord& rec_;
    // steps_ steps; starts_[steps_] and on are kRawValues, so the walk ends there.
    std::array<std::uint32_t, kMaxSteps + 1> starts_{};
    std::array<LimitLevel, kMaxSteps> stepLevels_{};
    std::size_t steps_ = 0;
    std::vector<std::uint8_t> table_;  // a level per raw sample when the steps are many
};

}  // namespace

namespace {

// The runs of rows [first, end) into found, in the order they close; returns how many closed
// before the end, so that those from there on are the runs still open at the last row.
std::size_t SearchRows(const OrbitArchive& archive, const ChannelLimits& limits, int first, int end,
                       std::vector<LimitExcursion>& found) {
    struct Checked {
        int Channel;
        const LimitBounds* Bounds;
        RawLevels Levels;
    };
    std::vector<Checked> checked;
    for (const ArchiveChannel& channel : archive.Channels()) {
        const LimitBounds* bounds = limits.Bounds(channel.Number);
        if (!bounds) continue;
        checked.push_back(
            {channel.Number, bounds, RawLevels(archive.Calibration()[channel.Number], *bounds)});
    }
    Runs runs(found);
    for (int row = first; row < end; ++row) {
        if (archive.GapBefore(row)) runs.CloseAll();
        const OrbitArchive::RowSamples samples = archive.SamplesOf(row);
        for (Checked& c : checked) {
            const int column = samples.Columns[c.Channel];
            if (column == 0) {
                runs.Close(c.Channel);
                continue;
            }
            const std::uint16_t raw = samples.Samples[column - 1];
            const LimitLevel level = c.Levels.Level(raw);
            if (level == LimitLevel::Ok) {
                runs.Close(c.Channel);
                continue;
            }
            runs.Out(c.Channel, *c.Bounds, level, c.Levels.Value(raw), archive.Time(row),
                     archive.SourceFile(row), archive.SourceFrame(row));
        }
    }
    const std::size_t closed = found.size();
    runs.CloseAll();
    return closed;
}

void SortOldestFirst(std::vector<LimitExcursion>& found) {
    std::stable_sort(found.begin(), found.end(),
                     [](const LimitExcursion& a, const LimitExcursion& b) {
                         return a.From != b.From ? a.From < b.From : a.Channel < b.Channel;
                     });
}

// How far the extreme of a run lies beyond its bound, as the search measured it.
double Beyond(const LimitExcursion& e) {
    return e.Extreme < e.Bound ? e.Bound - e.Extreme : e.Extreme - e.Bound;
}

}  // namespace

std::vector<LimitExcursion> FindExcursions(const OrbitArchive& archive,
                                           const ChannelLimits& limits) {
    std::vector<LimitExcursion> found;
    SearchRows(archive, limits, 0, archive.RowCount(), found);
    SortOldestFirst(found);
    return found;
}

class ExcursionSearch::Search {
public:
    Search(const CoefTableType& calibration, const std::vector<ArchiveChannel>& channels,
           const ChannelLimits& limits, std::function<void(const LimitExcursion&)> found,
           int threads, int rowsPerBatch)
        : calibration_(calibration),
          found_(std::move(found)),
          rowsPerBatch_(static_cast<std::size_t>(std::clamp(rowsPerBatch, 1, 65536))) {
        std::vector<Group::Pending> checked;
        for (const ArchiveChannel& channel : channels) {
            const LimitBounds* bounds = limits.Bounds(channel.Number);
            if (bounds) checked.push_back({channel.Number, bounds});
        }
        // The channels go round the groups, each group searched by one thread at a time.
        const std::size_t groups =
            std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                    std::max<std::size_t>(checked.size(), 1));
        for (std::size_t g = 0; g < groups; ++g) groups_.push_back(std::make_unique<Group>());
        for (std::size_t i = 0; i < checked.size(); ++i) {
            groups_[i % groups]->Channels.push_back(checked[i]);
        }
        try {
            for (int t = 0; t < std::min(threads, 64); ++t)
                workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // The threads that started search every group; with none, the caller does.
        }
        // The levels are worked out at once, by the threads, while the caller goes on (an
        // empty batch searched).
        Hand();
    }

    ~Search() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void Add(const TimelineStream::Row& row) {
        Batch& b = batches_[filling_];
        if (row.File != b.LastFile) {
            // The file's frames held, once for its rows that follow one another.
            b.LastFile = row.File;
            b.Files.push_back({row.Hold(), row.Columns});
        }
        b.Layout.push_back(static_cast<std::uint32_t>(b.Files.size() - 1));
        b.Samples.push_back(row.Samples);
        b.Time.push_back(row.Time);
        b.GapBefore.push_back(row.GapBefore);
        b.File.push_back(row.File);
        b.Frame.push_back(row.Frame);
        if (b.Time.size() >= rowsPerBatch_) Hand();
    }

    void Finish() {
        if (!batches_[filling_].Time.empty()) Hand();
        if (searching_) WaitSearched();
        for (const auto& group : groups_) group->Open.CloseAll();
        Collect(true);
    }

private:
    // Rows of the timeline kept for the search: their times, where they came from, and of each
    // its samples and its file's columns, in the memory of its file's frames held here.
    struct Batch {
        struct Held {
            std::shared_ptr<const void> Frames;
            const std::uint8_t* Columns;
        };
        std::vector<std::int32_t> Time;
        std::vector<std::uint8_t> GapBefore;
        std::vector<std::int32_t> File;
        std::vector<std::int32_t> Frame;
        std::vector<const std::uint16_t*> Samples;
        std::vector<std::uint32_t> Layout;  // a row's file in Files
        std::vector<Held> Files;
        int LastFile = -1;

        void Clear() {
            Time.clear();
            GapBefore.clear();
            File.clear();
            Frame.clear();
            Samples.clear();
            Layout.clear();
            Files.clear();
            LastFile = -1;
        }
    };

    struct Checked {
        int Channel;
        const LimitBounds* Bounds;
        RawLevels Levels;
    };
    // Channels searched together, with their open runs and the runs closed since the last
    // hand-over; its levels are worked out by the thread that searches its first rows.
    struct Group {
        struct Pending {
            int Channel;
            const LimitBounds* Bounds;
        };
        std::vector<Pending> Channels;
        std::vector<Checked> Levels;
        std::vector<LimitExcursion> Closed;
        Runs Open{Closed};
    };

    void SearchGroup(Group& g, const Batch& b) const {
        if (g.Levels.size() != g.Channels.size()) {
            for (const Group::Pending& p : g.Channels)
                g.Levels.push_back(
                    {p.Channel, p.Bounds, RawLevels(calibration_[p.Channel], *p.Bounds)});
        }
        // The column of each of the group's channels in the rows of one layout.
        std::vector<std::uint8_t> columns(g.Levels.size());
        std::uint32_t layout = 0;
        const std::size_t rows = b.Time.size();
        for (std::size_t r = 0; r < rows; ++r) {
            if (b.GapBefore[r]) {
                for (const Checked& c : g.Levels) g.Open.Close(c.Channel);
            }
            if (r == 0 || b.Layout[r] != layout) {
                layout = b.Layout[r];
                for (std::size_t i = 0; i < columns.size(); ++i)
                    columns[i] = b.Files[layout].Columns[g.Levels[i].Channel];
            }
            const std::uint16_t* samples = b.Samples[r];
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Checked& c = g.Levels[i];
                const int column = columns[i];
                if (column == 0) {
                    g.Open.Close(c.Channel);
                    continue;
                }
                const std::uint16_t raw = samples[column - 1];
                const LimitLevel level = c.Levels.Level(raw);
                if (level == LimitLevel::Ok) {
                    g.Open.Close(c.Channel);
                    continue;
                }
                g.Open.Out(c.Channel, *c.Bounds, level, c.Levels.Value(raw), b.Time[r], b.File[r],
                           b.Frame[r]);
            }
        }
    }

    // Hands the batch filled to the search and takes the other one to fill: once the search of
    // the rows before is done and its excursions handed on.
    void Hand() {
        if (searching_) WaitSearched();
        Batch& batch = batches_[filling_];
        if (workers_.empty()) {
            for (const auto& group : groups_) SearchGroup(*group, batch);
            Collect(false);
        } else {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                batch_ = &batch;
                nextGroup_ = 0;
                groupsLeft_ = groups_.size();
            }
            work_.notify_all();
            searching_ = true;
        }
        filling_ ^= 1U;
        batches_[filling_].Clear();
    }

    void WaitSearched() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            searched_.wait(lock, [this] { return groupsLeft_ == 0; });
        }
        searching_ = false;
        Collect(false);
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || batch_ != nullptr; });
            if (!batch_) return;
            Group& group = *groups_[nextGroup_++];
            const Batch& batch = *batch_;
            if (nextGroup_ == groups_.size()) batch_ = nullptr;
            lock.unlock();
            SearchGroup(group, batch);
            lock.lock();
            if (--groupsLeft_ == 0) searched_.notify_one();
        }
    }

    // Takes the runs the groups closed and hands on, oldest first, those that go before every
    // open run (or all of them). A run still to come begins after the last row searched, later
    // than any closed one. The waiting ones are kept in order: those closed since the last
    // time are sorted and merged in behind the last waiting one before the earliest of them
    // (most begin after every one that waits, so there is little to merge).
    void Collect(bool all) {
        const std::size_t before = waiting_.size();
        bool anyOpen = false;
        std::int64_t open = 0;
        for (const auto& group : groups_) {
            for (const LimitExcursion& e : group->Closed) {
                std::uint32_t slot = 0;
                if (free_.empty()) {
                    slot = static_cast<std::uint32_t>(slots_.size());
                    slots_.push_back(e);
                } else {
                    slot = free_.back();
                    free_.pop_back();
                    slots_[slot] = e;
                }
                waiting_.push_back({OrderOf(e.From, e.Channel), slot});
            }
            group->Closed.clear();
            std::int32_t from = 0;
            int channel = 0;
            if (!all && group->Open.EarliestOpen(from, channel)) {
                const std::int64_t order = OrderOf(from, channel);
                open = anyOpen ? std::min(open, order) : order;
                anyOpen = true;
            }
        }
        const auto earlier = [](const Waiting& a, const Waiting& b) { return a.Order < b.Order; };
        const auto added = waiting_.begin() + static_cast<std::ptrdiff_t>(before);
        std::sort(added, waiting_.end(), earlier);
        if (added != waiting_.end()) {
            const auto from = std::upper_bound(
                waiting_.begin() + static_cast<std::ptrdiff_t>(head_), added, *added, earlier);
            std::inplace_merge(from, added, waiting_.end(), earlier);
        }
        while (head_ < waiting_.size() && (!anyOpen || waiting_[head_].Order < open)) {
            const std::uint32_t slot = waiting_[head_++].Slot;
            found_(slots_[slot]);
            free_.push_back(slot);
        }
        if (head_ == waiting_.size()) {
            waiting_.clear();
            head_ = 0;
        } else if (head_ >= 4096 && head_ * 2 >= waiting_.size()) {
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }

    // The place of an excursion oldest first: by first frame time, then channel (no two
    // excursions share both: the runs of a channel do not overlap).
    static std::int64_t OrderOf(std::int32_t from, int channel) {
        static_assert(kMaxChannelNumber < 256);
        return std::int64_t{from} * 256 + channel;
    }
    // A closed excursion waiting for its turn: its place and where it is kept.
    struct Waiting {
        std::int64_t Order;
        std::uint32_t Slot;
    };

    const CoefTableType& calibration_;
    std::function<void(const LimitExcursion&)> found_;
    const std::size_t rowsPerBatch_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::array<Batch, 2> batches_;
    std::size_t filling_ = 0;            // the batch Add() fills; the other one may be searched
    bool searching_ = false;             // the other one is handed to the threads
    std::vector<Waiting> waiting_;       // closed, waiting for an earlier open run, oldest first
    std::size_t head_ = 0;               // from here on: those before it are handed on
    std::vector<LimitExcursion> slots_;  // where the waiting ones are kept
    std::vector<std::uint32_t> free_;    // slots free again

    std::mutex mutex_;
    std::condition_variable work_;      // a batch to search, or the end
    std::condition_variable searched_;  // every group of the batch is searched
    const Batch* batch_ = nullptr;      // the batch whose groups from nextGroup_ on wait
    std::size_t nextGroup_ = 0;
    std::size_t groupsLeft_ = 0;  // groups of the batch not searched yet
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

ExcursionSearch::ExcursionSearch(const CoefTableType& calibration,
                                 const std::vector<ArchiveChannel>& channels,
                                 const ChannelLimits& limits,
                                 std::function<void(const LimitExcursion&)> found, int threads,
                                 int rowsPerBatch)
    : search_(std::make_unique<Search>(calibration, channels, limits, std::move(found), threads,
                                       rowsPerBatch)) {}

ExcursionSearch::~ExcursionSearch() = default;

void ExcursionSearch::Add(const TimelineStream::Row& row) { search_->Add(row); }

void ExcursionSearch::Finish() { search_->Finish(); }

std::vector<LimitExcursion> FindFileExcursions(const TelemetryTables& tables,
                                               const ChannelLimits& limits) {
    // The columns of the channels with limits, each channel at its first column.
    struct Checked {
        int Column;
        int Channel;
        const LimitBounds* Bounds;
    };
    std::vector<Checked> checked;
    std::array<bool, kMaxChannelNumber + 1> seen{};
    const int columns = std::clamp(tables.Header.ChannelCount, 0, kMaxChannels);
    for (int column = 1; column <= columns; ++column) {
        const int channel = tables.ChannelList[column];
        if (channel < 0 || channel > kMaxChannelNumber) continue;
        if (seen[static_cast<std::size_t>(channel)]) continue;
        seen[static_cast<std::size_t>(channel)] = true;
        if (const LimitBounds* bounds = limits.Bounds(channel)) {
            checked.push_back({column, channel, bounds});
        }
    }
    std::vector<LimitExcursion> found;
    Runs runs(found);
    const int frames = std::clamp(tables.FrameCounter - 1, 0, kFrameSlots - 1);
    for (int frame = 1; frame <= frames; ++frame) {
        const FrameRecord& record = tables.FrameTable[frame];
        for (const Checked& c : checked) {
            const double value = record.Values[c.Column];
            const LimitLevel level = c.Bounds->Level(value);
            if (level == LimitLevel::Ok) {
                runs.Close(c.Channel);
            } else {
                runs.Out(c.Channel, *c.Bounds, level, value, record.Time, 0, frame);
            }
        }
    }
    runs.Finish();
    return found;
}

std::vector<LimitExcursion> FindFileExcursions(const WodFileData& data,
                                               const CoefTableType& calibration,
                                               const ChannelLimits& limits) {
    struct Checked {
        int Column;
        int Channel;
        const LimitBounds* Bounds;
    };
    std::vector<Checked> checked;
    std::array<bool, kMaxChannelNumber + 1> seen{};
    for (int column = 1; column <= data.ChannelCount(); ++column) {
        const int channel = data.Channels[static_cast<std::size_t>(column - 1)];
        if (channel > kMaxChannelNumber || seen[static_cast<std::size_t>(channel)]) continue;
        seen[static_cast<std::size_t>(channel)] = true;
        if (const LimitBounds* bounds = limits.Bounds(channel)) {
            checked.push_back({column, channel, bounds});
        }
    }
    std::vector<LimitExcursion> found;
    Runs runs(found);
    for (int frame = 1; frame <= data.FrameCount; ++frame) {
        for (const Checked& c : checked) {
            const double value = ConvertSample(calibration[c.Channel], data.Raw(frame, c.Column));
            const LimitLevel level = c.Bounds->Level(value);
            if (level == LimitLevel::Ok) {
                runs.Close(c.Channel);
            } else {
                runs.Out(c.Channel, *c.Bounds, level, value, data.FrameTime(frame), 0, frame);
            }
        }
    }
    runs.Finish();
    return found;
}

QString ExcursionText(const LimitExcursion& e, const QString& name) {
    const auto time = [](std::int32_t seconds) { return GeneralDateTimeText(UnixToDate(seconds)); };
    return QStringLiteral("channel %1 %2: %3 from %4 to %5, %6 frames, extreme %7 at %8, bound %9")
        .arg(QString::number(e.Channel), name, LimitLevelText(e.Level), time(e.From), time(e.To),
             QString::number(e.Frames), FormatFixed(e.Extreme, 3), time(e.ExtremeAt),
             FormatFixed(e.Bound, 3));
}

RawLevelTables::RawLevelTables(const CoefTableType& calibration, const ChannelLimits& limits,
                               int threads) {
    for (int number = 0; number <= kMaxChannelNumber; ++number) {
        const LimitBounds* bounds = limits.Bounds(number);
        if (!bounds) continue;
        Channel& c = channels_.emplace_back();
        c.Number = number;
        c.Bounds = bounds;
        c.Record = &calibration[number];
    }
    std::atomic<std::size_t> next{0};
    const auto fill = [&] {
        for (std::size_t i = next++; i < channels_.size(); i = next++) Fill(channels_[i]);
    };
    const int extra = std::clamp(std::min(threads, static_cast<int>(channels_.size())) - 1, 0, 63);
    std::vector<std::thread> workers;
    try {
        for (int t = 0; t < extra; ++t) workers.emplace_back(fill);
    } catch (const std::system_error&) {
        // This thread fills what the others do not.
    }
    fill();
    for (std::thread& worker : workers) worker.join();
}

// A polynomial of degree one with finite coefficients: its value never falls as the raw
// sample rises (A1 >= 0) or never rises (A1 < 0), also as rounded (a product and a sum
// round monotonically, and the zero terms add nothing).
bool RawLevelTables::Monotonic(const CoefRecord& r) {
    return r.A2 == 0 && r.A3 == 0 && r.A4 == 0 && r.A5 == 0 && std::isfinite(r.A0) &&
           std::isfinite(r.A1);
}

void RawLevelTables::Fill(Channel& c) {
    c.Levels.resize(kRawValues);
    if (Monotonic(*c.Record)) {
        // Each bound is crossed once along the rising values: found by bisection, with the
        // conversion itself, at a few dozen raw samples in place of all of them.
        const bool falling = c.Record->A1 < 0;
        const auto rawAt = [&](int i) { return falling ? kRawValues - 1 - i : i; };
        const auto firstWhere = [&](const auto& holds) {
            int low = 0;
            int high = kRawValues;
            while (low < high) {
                const int middle = low + (high - low) / 2;
                if (holds(ConvertSample(*c.Record, static_cast<std::uint16_t>(rawAt(middle)))))
                    high = middle;
                else
                    low = middle + 1;
            }
            return low;
        };
        const LimitBounds& b = *c.Bounds;
        const int criticalLowEnd = firstWhere([&](double v) { return !(v < b.CriticalLow); });
        const int warningLowEnd = firstWhere([&](double v) { return !(v < b.WarningLow); });
        const int warningHighFrom = firstWhere([&](double v) { return v > b.WarningHigh; });
        const int criticalHighFrom = firstWhere([&](double v) { return v > b.CriticalHigh; });
        for (int i = 0; i < kRawValues; ++i) {
            const LimitLevel level =
                i < criticalLowEnd || i >= criticalHighFrom ? LimitLevel::Critical
                : i < warningLowEnd || i >= warningHighFrom ? LimitLevel::Warning
                                                            : LimitLevel::Ok;
            c.Levels[static_cast<std::size_t>(rawAt(i))] = static_cast<std::uint8_t>(level);
        }
    } else {
        for (int raw = 0; raw < kRawValues; ++raw) {
            c.Levels[static_cast<std::size_t>(raw)] = static_cast<std::uint8_t>(
                c.Bounds->Level(ConvertSample(*c.Record, static_cast<std::uint16_t>(raw))));
        }
    }
    int runFirst = 0;
    for (int raw = 0; raw < kRawValues; ++raw) {
        if (static_cast<LimitLevel>(c.Levels[static_cast<std::size_t>(raw)]) != LimitLevel::Ok) {
            runFirst = raw + 1;
        } else if (raw - runFirst > c.OkLast - c.OkFirst) {
            c.OkFirst = runFirst;
            c.OkLast = raw;
        }
    }
}

namespace {

// SearchRows() over the tables of levels, a run of rows from one file at a time and in it one
// channel after the other (a channel's runs depend on its own samples alone); the value of a
// sample out of limits is converted when it is met (a small part of the samples).
std::size_t SearchFileRuns(const OrbitArchive& archive, const RawLevelTables& levels, int first,
                           int end, std::vector<LimitExcursion>& found) {
    Runs runs(found);
    for (int row = first; row < end;) {
        const OrbitArchive::FileRun run = archive.RunFrom(row, end);
        if (archive.GapBefore(run.First)) runs.CloseAll();
        for (const RawLevelTables::Channel& c : levels.Channels()) {
            const int column = run.Columns[c.Number];
            if (column == 0) {
                runs.Close(c.Number);
                continue;
            }
            // Whether the channel may have a run open: after a sample within its limits it has
            // none until the next one out of them.
            bool open = true;
            const std::uint16_t* sample = run.Samples + (column - 1);
            for (int r = run.First; r < run.End; ++r, sample += run.Stride) {
                const std::uint16_t raw = *sample;
                const LimitLevel level = c.Level(raw);
                if (level == LimitLevel::Ok) {
                    if (open) runs.Close(c.Number);
                    open = false;
                    continue;
                }
                runs.Out(c.Number, *c.Bounds, level, ConvertSample(*c.Record, raw), archive.Time(r),
                         archive.SourceFile(r), archive.SourceFrame(r));
                open = true;
            }
        }
        row = run.End;
    }
    const std::size_t closed = found.size();
    runs.CloseAll();
    return closed;
}

}  // namespace

std::vector<LimitExcursion> FindExcursionsSharingLevels(const OrbitArchive& archive,
                                                        const ChannelLimits& limits, int threads) {
    return FindExcursionsSharingLevels(
        archive, RawLevelTables(archive.Calibration(), limits, threads), threads);
}

std::vector<LimitExcursion> FindExcursionsSharingLevels(const OrbitArchive& archive,
                                                        const RawLevelTables& levels, int threads) {
    constexpr int kLeastRows = 16384;
    const int rows = archive.RowCount();
    const int parts = std::clamp(std::min(threads, rows / kLeastRows), 1, 64);
    struct Part {
        int First = 0;
        int End = 0;
        std::vector<LimitExcursion> Found;
        std::size_t Closed = 0;
    };
    std::vector<Part> part(static_cast<std::size_t>(parts));
    for (int i = 0; i < parts; ++i) {
        part[static_cast<std::size_t>(i)].First =
            static_cast<int>(static_cast<std::int64_t>(rows) * i / parts);
        part[static_cast<std::size_t>(i)].End =
            static_cast<int>(static_cast<std::int64_t>(rows) * (i + 1) / parts);
    }
    const auto search = [&](Part& p) {
        p.Closed = SearchFileRuns(archive, levels, p.First, p.End, p.Found);
    };
    std::vector<std::thread> workers;
    std::size_t started = 1;  // part 0 is this thread's
    try {
        for (; started < part.size(); ++started)
            workers.emplace_back(search, std::ref(part[started]));
    } catch (const std::system_error&) {
        // The parts no thread took are searched here.
    }
    search(part[0]);
    for (std::size_t i = started; i < part.size(); ++i) search(part[i]);
    for (std::thread& worker : workers) worker.join();

    // A run still open at a part's last row goes on with the run of the same channel that
    // begins at the next part's first row, unless a gap lies between them.
    std::vector<LimitExcursion> found;
    std::array<std::ptrdiff_t, kMaxChannelNumber + 1> open;
    open.fill(-1);
    for (const Part& p : part) {
        std::array<std::ptrdiff_t, kMaxChannelNumber + 1> stillOpen;
        stillOpen.fill(-1);
        const bool joins = p.First > 0 && !archive.GapBefore(p.First);
        const std::int32_t firstTime = p.First < rows ? archive.Time(p.First) : 0;
        for (std::size_t i = 0; i < p.Found.size(); ++i) {
            const LimitExcursion& run = p.Found[i];
            const auto channel = static_cast<std::size_t>(run.Channel);
            std::ptrdiff_t at = -1;
            if (joins && run.From == firstTime && open[channel] >= 0) {
                at = open[channel];
                LimitExcursion& earlier = found[static_cast<std::size_t>(at)];
                if (run.Level > earlier.Level ||
                    (run.Level == earlier.Level && Beyond(run) > Beyond(earlier))) {
                    earlier.Level = run.Level;
                    earlier.Extreme = run.Extreme;
                    earlier.ExtremeAt = run.ExtremeAt;
                    earlier.Bound = run.Bound;
                }
                earlier.To = run.To;
                earlier.Frames += run.Frames;
            } else {
                at = static_cast<std::ptrdiff_t>(found.size());
                found.push_back(run);
            }
            if (i >= p.Closed) stillOpen[channel] = at;
        }
        open = stillOpen;
    }
    SortOldestFirst(found);
    return found;
}

}  // namespace wod
