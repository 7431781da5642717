#include "decoding/wod_reader.h"

#include "decoding/file_access.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace wod {

namespace {

// Header, the longest channel list a count byte can announce, the frames of every slot of the
// frame table, and one byte more to see the end.
constexpr std::size_t kMaxInputBytes = 11 + 255 + 2 * 255 * kFrameSlots + 1;
constexpr std::size_t kHeaderBytes = 11;

std::uint8_t ByteAt(const QByteArray& bytes, std::size_t index) {
    return index < static_cast<std::size_t>(bytes.size())
               ? static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(index)])
               : 0;
}

bool TimeFits(const WodHeader& header, std::int64_t slot) {
    const std::int64_t time = std::int64_t{header.StartTime} + (slot - 1) * header.Interval;
    return time >= INT32_MIN && time <= INT32_MAX;
}

// Ends a read with kind; with steps, says where, and keeps what was read before.
[[noreturn]] void Stop(WodReadSteps* steps, WodReadStep step, WodFileData& data, FailureKind kind,
                       int slot = 0) {
    if (steps) {
        steps->Stop = step;
        steps->Slot = slot;
        steps->Before = std::move(data);
    }
    throw DecodeFailure(kind);
}

// The layout of a file of size bytes (header, channel list, frame count) from bytes, which hold
// at least its first min(size, kHeaderBytes + 255) bytes.
// The decoder fills one slot of the frame table per whole frame and one more for the read that
// runs past the end, and checks each slot for its index, then its time, then (in the first
// slot) every channel's calibration entry. These are the same checks in the same order, without
// the table: the first slot's time is the start time and always fits, and later times only grow.
WodFileData ParseLayout(const QByteArray& bytes, std::size_t size, WodReadSteps* steps) {
    WodFileData data;
    if (steps) {
        for (std::size_t i = 0; i < kHeaderBytes; ++i) steps->HeaderBytes[i] = ByteAt(bytes, i);
    }
    const auto timeAt = [&](std::size_t first, WodReadStep step) {
        const std::int32_t top = ByteAt(bytes, first + 3);
        if (top >= 0x80) Stop(steps, step, data, FailureKind::Overflow);
        return top * 16777216 + ByteAt(bytes, first + 2) * 65536 + ByteAt(bytes, first + 1) * 256 +
               ByteAt(bytes, first);
    };
    data.Header.StartTime = timeAt(0, WodReadStep::StartTime);
    data.Header.EndTime = timeAt(4, WodReadStep::EndTime);
    data.Header.Interval = ByteAt(bytes, 9) * 256 + ByteAt(bytes, 8);
    data.Header.ChannelCount = ByteAt(bytes, 10);
    const int n = data.Header.ChannelCount;
    if (n > kMaxChannels) {
        // The entries up to the first without a place are read.
        if (steps) {
            for (std::size_t i = 0; i <= static_cast<std::size_t>(kMaxChannels); ++i)
                data.Channels.push_back(ByteAt(bytes, kHeaderBytes + i));
        }
        Stop(steps, WodReadStep::ChannelList, data, FailureKind::SubscriptOutOfRange);
    }
    const std::size_t listEnd = kHeaderBytes + static_cast<std::size_t>(n);
    data.Channels.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = kHeaderBytes; i < listEnd; ++i) data.Channels.push_back(ByteAt(bytes, i));
    // Header or channel list cut short: the end was reached before the first slot was counted.
    if (size < listEnd) Stop(steps, WodReadStep::FrameSlot, data, FailureKind::SubscriptOutOfRange);
    for (std::size_t j = 0; j < data.Channels.size(); ++j) {
        if (!CoefTableType::Contains(data.Channels[j])) {
            if (steps) steps->Column = static_cast<int>(j) + 1;
            Stop(steps, WodReadStep::Channel, data, FailureKind::SubscriptOutOfRange, 1);
        }
    }

    // With no channels the end is never reached.
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(n);
    const std::int64_t whole =
        n == 0 ? kFrameSlots : static_cast<std::int64_t>((size - listEnd) / frameBytes);
    const std::int64_t slotCount = whole + 1;
    if (!TimeFits(data.Header, std::min<std::int64_t>(slotCount, kFrameSlots))) {
        // Times only grow (the interval is not negative), so a later slot overflows only when
        // the interval is not 0: the first slot whose time does not fit.
        const std::int64_t first =
            (std::int64_t{INT32_MAX} - data.Header.StartTime) / data.Header.Interval + 2;
        Stop(steps, WodReadStep::FrameSlot, data, FailureKind::Overflow, static_cast<int>(first));
    }
    if (slotCount > kFrameSlots) {
        Stop(steps, WodReadStep::FrameSlot, data, FailureKind::SubscriptOutOfRange,
             kFrameSlots + 1);
    }

    data.FrameCount = static_cast<int>(whole);
    data.DroppedBytes = size - listEnd - static_cast<std::size_t>(whole) * frameBytes;
    if (steps) steps->Slot = data.FrameCount + 1;
    return data;
}

// The raw samples of frames 1 .. data.FrameCount.
void ReadSamples(const QByteArray& bytes, WodFileData& data) {
    const std::size_t count = static_cast<std::size_t>(data.FrameCount) * data.Channels.size();
    data.Samples.resize(count);
    const char* in = bytes.constData() + kHeaderBytes + data.Channels.size();
    std::uint16_t* out = data.Samples.data();
    if constexpr (std::endian::native == std::endian::little) {
        // The file holds each sample low byte first, as this machine holds a 16-bit number: the
        // bytes are the samples (all count of them lie within bytes, as ParseLayout() found).
        if (count > 0) std::memcpy(out, in, 2 * count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto low = static_cast<std::uint8_t>(in[2 * i]);
            const auto high = static_cast<std::uint8_t>(in[2 * i + 1]);
            out[i] = static_cast<std::uint16_t>(low | (high << 8));
        }
    }
}

// What the read of steps.Slot puts in the frame buffer: the slot's 2N bytes, 0 beyond the end.
// Slot 0 comes after a read that ran past the end already: it gives nothing but zeros.
void ReadSlotBytes(const QByteArray& bytes, const WodFileData& data, WodReadSteps& steps) {
    const std::size_t frameBytes = 2 * data.Channels.size();
    steps.SlotBytes.assign(frameBytes, 0);
    if (steps.Slot < 1) return;
    const std::size_t first =
        kHeaderBytes + data.Channels.size() + static_cast<std::size_t>(steps.Slot - 1) * frameBytes;
    for (std::size_t i = 0; i < frameBytes; ++i) steps.SlotBytes[i] = ByteAt(bytes, first + i);
}

WodFileData Parse(const QByteArray& bytes, WodReadSteps* steps) {
    WodFileData data = ParseLayout(bytes, static_cast<std::size_t>(bytes.size()), steps);
    ReadSamples(bytes, data);
    if (steps) ReadSlotBytes(bytes, data, *steps);
    return data;
}

// After a failure of Parse() with steps: the whole frames before the slot that failed, and
// what the read of that slot gave.
void KeepFramesBefore(const QByteArray& bytes, WodReadSteps& steps) {
    WodFileData& before = steps.Before;
    if (steps.Stop != WodReadStep::FrameSlot && steps.Stop != WodReadStep::Channel) return;
    before.FrameCount = std::max(steps.Slot - 1, 0);
    ReadSamples(bytes, before);
    ReadSlotBytes(bytes, before, steps);
}

}  // namespace

std::size_t MaxWodInputBytes() { return kMaxInputBytes; }

WodReadResult ParseWodBytes(const QByteArray& bytes, WodReadDepth depth) {
    WodReadResult result;
    WodReadSteps* steps = nullptr;
    if (depth == WodReadDepth::Steps) steps = &result.Steps.emplace();
    try {
        result.Data = Parse(bytes, steps);
    } catch (const DecodeFailure& failure) {
        result.Failure = failure;
        if (steps) KeepFramesBefore(bytes, *steps);
    }
    return result;
}

WodReadResult ReadWodFile(const QString& path) {
    QByteArray bytes;
    try {
        bytes = ReadFileBounded(path, kMaxInputBytes);
    } catch (const DecodeFailure& failure) {
        WodReadResult result;
        result.Failure = failure;
        return result;
    }
    return ParseWodBytes(bytes);
}

WodReadResult ReadWodLayout(const QString& path) {
    WodReadResult result;
    try {
        const FileHead head = ReadFileHead(path, kHeaderBytes + 255, kMaxInputBytes);
        result.Data = ParseLayout(head.Bytes, head.Size, nullptr);
    } catch (const DecodeFailure& failure) {
        result.Failure = failure;
    }
    return result;
}

}  // namespace wod
