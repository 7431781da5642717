#include "decoding/timeline_stream.h"

#include "decoding/file_access.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace wod {

struct TimelineStream::Frames {
    std::vector<std::uint16_t> Samples;
    std::vector<std::uint8_t> Channels;  // the channel list
    // Column + 1 of each channel number in the file's list, 0 when it is not listed.
    std::array<std::uint8_t, kMaxChannelNumber + 1> Column{};
};

namespace {

static_assert(kFrameSlots <= UINT16_MAX && kMaxChannels <= UINT16_MAX,
              "a look keeps the frame and channel counts in 16 bits");

// The heap holds the earliest entry at its front: by time, then by the order given, so that of
// the frames of one time the first file's comes first.
bool Later(std::int32_t timeA, std::uint32_t fileA, std::int32_t timeB, std::uint32_t fileB) {
    return timeA != timeB ? timeA > timeB : fileA > fileB;
}

// ReadWodFile() of a file its look found to be a regular file a moment ago: opened without a
// look at its status first (a path that is something else now is still refused once open, with
// the failure that look would have given).
WodReadResult ReadLookedWodFile(const QString& path) {
    QByteArray bytes;
    try {
        bytes = ReadFileBounded(path, MaxWodInputBytes(), true);
    } catch (const DecodeFailure& failure) {
        WodReadResult result;
        result.Failure = failure;
        return result;
    }
    return ParseWodBytes(bytes);
}

QString FailureNote(const DecodeFailure& failure) {
    return QStringLiteral("Error # %1: %2").arg(failure.Number()).arg(failure.Description());
}

}  // namespace

TimelineStream::TimelineStream(std::shared_ptr<const CoefTableType> calibration)
    : calibration_(calibration ? std::move(calibration) : std::make_shared<CoefTableType>()) {}

OrderedReads::OrderedReads(std::vector<QString> paths, WodReadResult (*read)(const QString& path),
                           int threads, int ahead)
    : paths_(std::move(paths)), read_(read), slots_(static_cast<std::size_t>(std::max(ahead, 1))) {
    const int count = std::clamp(threads, 1, 8);
    try {
        for (int t = 0; t < count; ++t) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // The threads that started read them all; with none, Take() reads each itself.
    }
}

OrderedReads::~OrderedReads() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    space_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

WodReadResult OrderedReads::Take() {
    const std::size_t index = taken_++;
    if (threads_.empty()) return read_(paths_[index]);
    std::optional<WodReadResult>& slot = slots_[index % slots_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    if (!slot.has_value()) {
        takerWaits_ = true;
        filled_.wait(lock, [&slot] { return slot.has_value(); });
        takerWaits_ = false;
    }
    WodReadResult read = std::move(*slot);
    slot.reset();
    ++freed_;
    // A wake-up costs about what a read does: the readers that wait for room are woken once
    // half the slots are free, to fill them in one go (at once when they hold the next read).
    const std::size_t room = freed_ + slots_.size() - next_;
    const bool wake = readersWaiting_ > 0 && (2 * room >= slots_.size() || next_ <= taken_);
    lock.unlock();
    if (wake) space_.notify_all();
    return read;
}

void OrderedReads::Work() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A read goes into its slot only once the read that held it was taken.
            const auto ready = [this] {
                return stopping_ || next_ >= paths_.size() || next_ < freed_ + slots_.size();
            };
            if (!ready()) {
                ++readersWaiting_;
                space_.wait(lock, ready);
                --readersWaiting_;
            }
            if (stopping_ || next_ >= paths_.size()) return;
            index = next_++;
        }
        WodReadResult read = read_(paths_[index]);
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slots_[index % slots_.size()] = std::move(read);
            wake = takerWaits_;
        }
        // The caller waits for one read at a time; it may be another slot's.
        if (wake) filled_.notify_one();
    }
}

TimelineStream::~TimelineStream() = default;

void TimelineStream::ReadAhead(int threads, int ahead) {
    reader_.reset();
    // The files still to be reached, in the order the timeline reaches them.
    std::vector<QString> paths;
    paths.reserve(byStart_.size() - nextStart_);
    for (std::size_t i = nextStart_; i < byStart_.size(); ++i)
        paths.push_back(FilePath(static_cast<int>(byStart_[i])));
    reader_ = std::make_unique<OrderedReads>(std::move(paths), &ReadLookedWodFile, threads, ahead);
}

WodReadResult TimelineStream::Read(std::uint32_t file) {
    return reader_ ? reader_->Take() : ReadWodFile(FilePath(static_cast<int>(file)));
}

TimelineStream::Look TimelineStream::LookAt(const QString& path) {
    return LookAt(path, ReadWodLayout(path));
}

TimelineStream::Look TimelineStream::LookAt(const QString& path, const WodReadResult& read) {
    const int index = static_cast<int>(files_.size());
    FileLook look;
    paths_.Append(path);
    if (!read.Ok()) {
        files_.push_back(std::move(look));
        lastSkip_ = {index, path, *read.Failure, FailureNote(*read.Failure)};
        ++counts_.Skipped;
        return {0, &lastSkip_};
    }
    const WodFileData& data = *read.Data;
    if (data.Header.Interval == 0) {
        files_.push_back(std::move(look));
        lastSkip_ = {
            index, path, std::nullopt,
            QStringLiteral("interval 0: its frames have no distinct times, so it was skipped")};
        ++counts_.Skipped;
        return {0, &lastSkip_};
    }
    look.StartTime = data.Header.StartTime;
    look.Interval = static_cast<std::uint16_t>(data.Header.Interval);
    look.FrameCount = static_cast<std::uint16_t>(data.FrameCount);
    look.ChannelCount = static_cast<std::uint16_t>(data.ChannelCount());
    for (const std::uint8_t channel : data.Channels) listed_[channel] = true;
    files_.push_back(std::move(look));
    ++counts_.FilesRead;
    return {data.FrameCount, nullptr};
}

void TimelineStream::Start() {
    channels_.clear();
    for (std::size_t channel = 0; channel < listed_.size(); ++channel) {
        if (!listed_[channel]) continue;
        const CoefRecord& rec = (*calibration_)[static_cast<int>(channel)];
        channels_.push_back({static_cast<int>(channel), rec.Name, rec.Unit});
    }
    // No file is added after this.
    files_.shrink_to_fit();
    paths_.shrink_to_fit();
    byStart_.clear();
    byStart_.reserve(files_.size());
    for (std::size_t f = 0; f < files_.size(); ++f) {
        if (files_[f].FrameCount > 0 && files_[f].Interval > 0) {
            byStart_.push_back(static_cast<std::uint32_t>(f));
        }
    }
    std::stable_sort(byStart_.begin(), byStart_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return files_[a].StartTime < files_[b].StartTime;
    });
    frames_.clear();
    frames_.resize(files_.size());
    reader_.reset();
    nextStart_ = 0;
    heap_.clear();
    hasLast_ = false;
    dropAfterLast_ = false;
}

void TimelineStream::LateSkip(std::uint32_t file, std::optional<DecodeFailure> failure,
                              const QString& note) {
    --counts_.FilesRead;
    ++counts_.Skipped;
    if (lateSkip_) {
        lateSkip_(
            {static_cast<int>(file), FilePath(static_cast<int>(file)), std::move(failure), note});
    }
}

bool TimelineStream::Load(std::uint32_t file) {
    const FileLook& look = files_[file];
    WodReadResult read = Read(file);
    if (!read.Ok()) {
        LateSkip(file, read.Failure, FailureNote(*read.Failure));
        return false;
    }
    WodFileData& data = *read.Data;
    bool unlisted = false;
    for (const std::uint8_t channel : data.Channels) unlisted = unlisted || !listed_[channel];
    if (data.Header.StartTime != look.StartTime || data.Header.Interval != look.Interval ||
        data.FrameCount != look.FrameCount || data.ChannelCount() != look.ChannelCount ||
        unlisted) {
        LateSkip(file, std::nullopt,
                 QStringLiteral("it changed while the merge read it, so it was skipped"));
        return false;
    }
    auto frames = std::make_shared<Frames>();
    frames->Samples = std::move(data.Samples);
    frames->Channels = std::move(data.Channels);
    for (int column = look.ChannelCount; column >= 1; --column) {
        // Backwards, so that a channel listed twice ends with its first column.
        frames->Column[frames->Channels[static_cast<std::size_t>(column - 1)]] =
            static_cast<std::uint8_t>(column);
    }
    frames_[file] = std::move(frames);
    mostHeld_ = std::max(mostHeld_, ++held_);
    return true;
}

void TimelineStream::Drop(std::uint32_t file) {
    frames_[file].reset();
    --held_;
}

void TimelineStream::Advance(const Entry& entry, bool keep) {
    const FileLook& look = files_[entry.File];
    if (entry.Frame < look.FrameCount) {
        const auto frame = static_cast<std::uint16_t>(entry.Frame + 1);
        // The reader has checked that every frame time fits.
        heap_.push_back({static_cast<std::int32_t>(std::int64_t{look.StartTime} +
                                                   std::int64_t{frame - 1} * look.Interval),
                         entry.File, frame});
        std::push_heap(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) {
            return Later(a.Time, a.File, b.Time, b.File);
        });
    } else if (keep) {
        dropAfterLast_ = true;
    } else {
        Drop(entry.File);
    }
}

bool TimelineStream::SamplesDiffer(const Entry& kept, const Entry& other) const {
    const Frames& a = *frames_[kept.File];
    const Frames& b = *frames_[other.File];
    const std::size_t aBase = static_cast<std::size_t>(kept.Frame - 1) * a.Channels.size();
    const std::size_t bBase = static_cast<std::size_t>(other.Frame - 1) * b.Channels.size();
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

bool TimelineStream::Next(Row& row) {
    const auto later = [](const Entry& a, const Entry& b) {
        return Later(a.Time, a.File, b.Time, b.File);
    };
    for (;;) {
        // Every file whose start has come joins before the earliest frame is taken, so that the
        // frames of one time are taken in the order the files were given.
        while (nextStart_ < byStart_.size() &&
               (heap_.empty() || files_[byStart_[nextStart_]].StartTime <= heap_.front().Time)) {
            const std::uint32_t file = byStart_[nextStart_++];
            if (!Load(file)) continue;
            heap_.push_back({files_[file].StartTime, file, 1});
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
        if (heap_.empty()) {
            if (dropAfterLast_) Drop(last_.File);
            dropAfterLast_ = false;
            return false;
        }
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const Entry entry = heap_.back();
        heap_.pop_back();
        if (hasLast_ && entry.Time == last_.Time) {
            ++counts_.Duplicates;
            if (SamplesDiffer(last_, entry)) ++counts_.Conflicts;
            Advance(entry, false);
            continue;
        }
        bool gap = false;
        if (hasLast_) {
            const std::int64_t step = std::int64_t{entry.Time} - last_.Time;
            const std::int64_t smaller =
                std::min(files_[last_.File].Interval, files_[entry.File].Interval);
            gap = step > 2 * smaller;
            if (gap) ++counts_.Gaps;
        }
        if (dropAfterLast_) Drop(last_.File);
        dropAfterLast_ = false;
        hasLast_ = true;
        last_ = entry;
        ++counts_.Frames;
        const Frames& frames = *frames_[entry.File];
        row.Time = entry.Time;
        row.GapBefore = gap;
        row.Samples = frames.Samples.data() +
                      static_cast<std::size_t>(entry.Frame - 1) * frames.Channels.size();
        row.Columns = frames.Column.data();
        row.File = static_cast<int>(entry.File);
        row.Frame = entry.Frame;
        row.Holder = &frames_[entry.File];
        Advance(entry, true);
        return true;
    }
}

}  // namespace wod
