#include "decoding/orbit_archive.h"

#include "decoding/wod_decoder.h"

#include <algorithm>
#include <utility>

namespace wod {

OrbitArchive::OrbitArchive(std::shared_ptr<const CoefTableType> calibration)
    : calibration_(calibration ? std::move(calibration) : std::make_shared<CoefTableType>()) {}

void OrbitArchive::AddFile(const QString& path) { Add(path, ReadWodFile(path)); }

void OrbitArchive::Add(const QString& path, WodReadResult read) {
    const int index = FileCount();
    File file;
    file.Path = path;
    if (!read.Ok()) {
        const DecodeFailure& failure = *read.Failure;
        skipped_.push_back(
            {index, path, failure,
             QStringLiteral("Error # %1: %2").arg(failure.Number()).arg(failure.Description())});
        files_.push_back(std::move(file));
        return;
    }
    WodFileData& data = *read.Data;
    if (data.Header.Interval == 0) {
        skipped_.push_back({index, path, std::nullopt, ZeroIntervalNote()});
        files_.push_back(std::move(file));
        return;
    }
    file.Interval = data.Header.Interval;
    file.StartTime = data.Header.StartTime;
    file.ChannelCount = data.ChannelCount();
    file.FrameCount = data.FrameCount;
    file.Samples = std::move(data.Samples);
    file.Channels = std::move(data.Channels);
    for (int column = file.ChannelCount; column >= 1; --column) {
        // Backwards, so that a channel listed twice ends with its first column.
        std::uint8_t& at = file.Column[file.Channels[static_cast<std::size_t>(column - 1)]];
        if (at != 0) file.Distinct = false;
        at = static_cast<std::uint8_t>(column);
    }
    ++counts_.FilesRead;
    files_.push_back(std::move(file));
}

bool OrbitArchive::SamplesDiffer(const Row& kept, const Row& other) const {
    const File& a = files_[kept.File];
    const File& b = files_[other.File];
    const std::size_t aBase =
        static_cast<std::size_t>(kept.Frame - 1) * static_cast<std::size_t>(a.ChannelCount);
    const std::size_t bBase =
        static_cast<std::size_t>(other.Frame - 1) * static_cast<std::size_t>(b.ChannelCount);
    if (a.Distinct && a.Channels == b.Channels) {
        // The same list, each channel once (a second reception, mostly): the frames compare as
        // they stand.
        const auto first = a.Samples.begin() + static_cast<std::ptrdiff_t>(aBase);
        return !std::equal(first, first + a.ChannelCount,
                           b.Samples.begin() + static_cast<std::ptrdiff_t>(bBase));
    }
    for (const std::uint8_t channel : a.Channels) {
        const int ca = a.Column[channel];
        const int cb = b.Column[channel];
        if (cb == 0) continue;
        if (a.Samples[aBase + static_cast<std::size_t>(ca - 1)] !=
            b.Samples[bBase + static_cast<std::size_t>(cb - 1)]) {
            return true;
        }
    }
    return false;
}

void OrbitArchive::Merge() {
    // Each file's frames are in time order already, so the files are merged run by run: the
    // file whose next frame comes first (by time, then by the order given) gives frames for as
    // long as they come before the next frame of every other file that has begun, and before
    // the start of the next file to begin. Files that overlap by a few frames take a few heap
    // steps each, not one a frame.
    std::vector<std::uint32_t> byStart;
    std::size_t total = 0;
    for (std::size_t f = 0; f < files_.size(); ++f) {
        if (files_[f].FrameCount == 0) continue;
        byStart.push_back(static_cast<std::uint32_t>(f));
        total += static_cast<std::size_t>(files_[f].FrameCount);
    }
    std::stable_sort(byStart.begin(), byStart.end(), [this](std::uint32_t a, std::uint32_t b) {
        return files_[a].StartTime < files_[b].StartTime;
    });
    struct Head {
        std::int64_t Time;
        std::uint32_t File;
        int Frame;
    };
    auto later = [](const Head& a, const Head& b) {
        return a.Time != b.Time ? a.Time > b.Time : a.File > b.File;
    };
    // The reader has checked that every frame time fits.
    auto timeOf = [this](std::uint32_t f, int frame) {
        const File& file = files_[f];
        return std::int64_t{file.StartTime} + std::int64_t{frame - 1} * file.Interval;
    };

    // The rows of the duplicates are reserved but never written, so they take no memory;
    // shrinking the vector would copy the timeline.
    rows_.clear();
    rows_.reserve(total);
    counts_.Duplicates = counts_.Conflicts = counts_.Gaps = 0;
    std::vector<int> kept(files_.size(), 0);
    auto take = [&](std::uint32_t f, int frame, std::int64_t time) {
        Row row{static_cast<std::int32_t>(time), f, static_cast<std::uint16_t>(frame), 0};
        if (!rows_.empty()) {
            const Row& last = rows_.back();
            if (last.Time == row.Time) {
                ++counts_.Duplicates;
                if (SamplesDiffer(last, row)) ++counts_.Conflicts;
                return;
            }
            const std::int64_t step = std::int64_t{row.Time} - last.Time;
            const std::int64_t smaller =
                std::min(files_[last.File].Interval, files_[row.File].Interval);
            if (step > 2 * smaller) {
                row.Gap = 1;
                ++counts_.Gaps;
            }
        }
        rows_.push_back(row);
        ++kept[f];
    };

    std::vector<Head> heap;
    std::size_t next = 0;
    while (next < byStart.size() || !heap.empty()) {
        while (next < byStart.size() &&
               (heap.empty() || files_[byStart[next]].StartTime <= heap.front().Time)) {
            const std::uint32_t f = byStart[next++];
            heap.push_back({timeOf(f, 1), f, 1});
            std::push_heap(heap.begin(), heap.end(), later);
        }
        std::pop_heap(heap.begin(), heap.end(), later);
        Head head = heap.back();
        heap.pop_back();
        // What comes first after this file: the next frame of another file, or the start of
        // the next file to begin.
        std::optional<Head> rival;
        if (!heap.empty()) rival = heap.front();
        if (next < byStart.size()) {
            const std::uint32_t f = byStart[next];
            const Head entering{files_[f].StartTime, f, 1};
            if (!rival || later(*rival, entering)) rival = entering;
        }
        const File& file = files_[head.File];
        while (true) {
            take(head.File, head.Frame, head.Time);
            if (head.Frame >= file.FrameCount) break;
            ++head.Frame;
            head.Time += file.Interval;
            if (rival && later(head, *rival)) {
                heap.push_back(head);
                std::push_heap(heap.begin(), heap.end(), later);
                break;
            }
        }
    }

    // A file none of whose frames is kept (a second reception of what an earlier file gave)
    // is not read again: its samples go.
    for (std::size_t f = 0; f < files_.size(); ++f) {
        if (kept[f] == 0) std::vector<std::uint16_t>().swap(files_[f].Samples);
    }

    // Skipped files list no channel.
    std::array<bool, kMaxChannelNumber + 1> listed{};
    for (const File& file : files_) {
        for (std::size_t channel = 0; channel < listed.size(); ++channel) {
            if (file.Column[channel] != 0) listed[channel] = true;
        }
    }
    channels_.clear();
    for (std::size_t channel = 0; channel < listed.size(); ++channel) {
        if (!listed[channel]) continue;
        const CoefRecord& rec = (*calibration_)[static_cast<int>(channel)];
        channels_.push_back({static_cast<int>(channel), rec.Name, rec.Unit});
    }
    counts_.Frames = RowCount();
    counts_.Skipped = static_cast<int>(skipped_.size());
}

std::optional<std::uint16_t> OrbitArchive::Raw(int row, int channel) const {
    if (channel < 0 || channel > kMaxChannelNumber) return std::nullopt;
    const Row& r = RowAt(row);
    const File& file = files_[r.File];
    const int column = file.Column[static_cast<std::size_t>(channel)];
    if (column == 0) return std::nullopt;
    return file.Samples[static_cast<std::size_t>(r.Frame - 1) *
                            static_cast<std::size_t>(file.ChannelCount) +
                        static_cast<std::size_t>(column - 1)];
}

OrbitArchive::FileRun OrbitArchive::RunFrom(int row, int end) const {
    const Row& first = RowAt(row);
    const File& file = files_[first.File];
    int last = row + 1;
    while (last < end && rows_[static_cast<std::size_t>(last)].File == first.File &&
           rows_[static_cast<std::size_t>(last)].Frame == first.Frame + (last - row)) {
        ++last;
    }
    return {row, last,
            file.Samples.data() + static_cast<std::size_t>(first.Frame - 1) *
                                      static_cast<std::size_t>(file.ChannelCount),
            static_cast<std::size_t>(file.ChannelCount), file.Column.data()};
}

std::optional<double> OrbitArchive::Value(int row, int channel) const {
    const std::optional<std::uint16_t> raw = Raw(row, channel);
    if (!raw) return std::nullopt;
    return ConvertSample((*calibration_)[channel], *raw);
}

int OrbitArchive::LowerBound(std::int32_t time) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), time,
                                     [](const Row& r, std::int32_t t) { return r.Time < t; });
    return static_cast<int>(it - rows_.begin());
}

QString ZeroIntervalNote() {
    return QStringLiteral("interval 0: its frames have no distinct times, so it was skipped");
}

}  // namespace wod
