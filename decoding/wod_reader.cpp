#include "decoding/wod_reader.h"

#include "decoding/file_access.h"

#include <algorithm>
#include <cstdint>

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

// A little-endian time stamp as a signed 32-bit sum: a top byte of 0x80 or more overflows it.
std::int32_t TimeAt(const QByteArray& bytes, std::size_t first) {
    const std::int32_t top = ByteAt(bytes, first + 3);
    if (top >= 0x80) throw DecodeFailure(FailureKind::Overflow);
    return top * 16777216 + ByteAt(bytes, first + 2) * 65536 + ByteAt(bytes, first + 1) * 256 +
           ByteAt(bytes, first);
}

bool TimeFits(const WodHeader& header, std::int64_t slot) {
    const std::int64_t time = std::int64_t{header.StartTime} + (slot - 1) * header.Interval;
    return time >= INT32_MIN && time <= INT32_MAX;
}

// The layout of a file of size bytes (header, channel list, frame count) from bytes, which hold
// at least its first min(size, kHeaderBytes + 255) bytes.
// The decoder fills one slot of the frame table per whole frame and one more for the read that
// runs past the end, and checks each slot for its index, then its time, then (in the first
// slot) every channel's calibration entry. These are the same checks in the same order, without
// the table: the first slot's time is the start time and always fits, and later times only grow.
WodFileData ParseLayout(const QByteArray& bytes, std::size_t size) {
    WodFileData data;
    data.Header.StartTime = TimeAt(bytes, 0);
    data.Header.EndTime = TimeAt(bytes, 4);
    data.Header.Interval = ByteAt(bytes, 9) * 256 + ByteAt(bytes, 8);
    data.Header.ChannelCount = ByteAt(bytes, 10);
    const int n = data.Header.ChannelCount;
    if (n > kMaxChannels) throw DecodeFailure(FailureKind::SubscriptOutOfRange);
    const std::size_t listEnd = kHeaderBytes + static_cast<std::size_t>(n);
    // Header or channel list cut short: the end was reached before the first slot was counted.
    if (size < listEnd) throw DecodeFailure(FailureKind::SubscriptOutOfRange);
    data.Channels.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = kHeaderBytes; i < listEnd; ++i) data.Channels.push_back(ByteAt(bytes, i));
    for (const std::uint8_t channel : data.Channels) {
        if (!CoefTableType::Contains(channel))
            throw DecodeFailure(FailureKind::SubscriptOutOfRange);
    }

    // With no channels the end is never reached.
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(n);
    const std::int64_t whole =
        n == 0 ? kFrameSlots : static_cast<std::int64_t>((size - listEnd) / frameBytes);
    const std::int64_t slotCount = whole + 1;
    if (!TimeFits(data.Header, std::min<std::int64_t>(slotCount, kFrameSlots))) {
        throw DecodeFailure(FailureKind::Overflow);
    }
    if (slotCount > kFrameSlots) throw DecodeFailure(FailureKind::SubscriptOutOfRange);

    data.FrameCount = static_cast<int>(whole);
    data.DroppedBytes = size - listEnd - static_cast<std::size_t>(whole) * frameBytes;
    return data;
}

WodFileData Parse(const QByteArray& bytes) {
    WodFileData data = ParseLayout(bytes, static_cast<std::size_t>(bytes.size()));
    data.Samples.resize(static_cast<std::size_t>(data.FrameCount) * data.Channels.size());
    const char* in = bytes.constData() + kHeaderBytes + data.Channels.size();
    for (std::size_t i = 0; i < data.Samples.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(in[2 * i]);
        const auto high = static_cast<std::uint8_t>(in[2 * i + 1]);
        data.Samples[i] = static_cast<std::uint16_t>(low | (high << 8));
    }
    return data;
}

}  // namespace

std::size_t MaxWodInputBytes() { return kMaxInputBytes; }

WodReadResult ParseWodBytes(const QByteArray& bytes) {
    WodReadResult result;
    try {
        result.Data = Parse(bytes);
    } catch (const DecodeFailure& failure) {
        result.Failure = failure;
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
        result.Data = ParseLayout(head.Bytes, head.Size);
    } catch (const DecodeFailure& failure) {
        result.Failure = failure;
    }
    return result;
}

}  // namespace wod
