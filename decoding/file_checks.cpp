/*
 * Judges whether a file that decoded without a failure is plausible as a WOD file, by holding its
 * header, channel list, size and first bytes against each other. FactsOf and CheckDecodedFile
 * bring a pure read and the decoded tables to the same facts, so that CheckWodFile holds the rules
 * for both. Its findings are texts that start in lower case, which CheckFileMessage capitalises
 * and joins into one warning.
 */
#include "decoding/file_checks.h"

#include "decoding/date_time_text.h"
#include "decoding/hex_text.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>

namespace wod {

namespace {

// The channel list starts at this offset, with one byte for each channel, and the frames follow
// it.
constexpr qint64 kHeaderBytes = 11;
// Repeated channels named one by one; the rest are counted.
constexpr int kRepeatsNamed = 6;
// Characters of the first line quoted when the bytes read as text.
constexpr int kQuotedCharacters = 40;

QString Counted(qint64 count, const char* one, const char* many) {
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

// (end - start) / interval + 1 when the interval is not 0 and the division is whole.
std::optional<qint64> ImpliedFrames(const WodHeader& header) {
    // Widened before subtracting, as the span between two 32-bit times can be too large for 32
    // bits.
    const qint64 span = qint64{header.EndTime} - header.StartTime;
    if (header.Interval == 0 || span < 0 || span % header.Interval != 0) return std::nullopt;
    // Both ends count: from 100 to 160 at an interval of 10 the span is 60 and the frames are 7.
    // With an end of 165 the division is not whole, and no count is given.
    return span / header.Interval + 1;
}

// A byte that no text holds: a control character other than tab, line feed and carriage return.
bool IsBinaryByte(char c) {
    // Plain char may be signed, and a byte from 0x80 up would then compare as less than 0x20.
    // Unsigned, such bytes pass as text, so text with UTF-8 letters is still recognised.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// Every interval below 256 seconds has a zero high byte at offset 9, so no WOD file of such an
// interval reads as text.
bool ReadsAsText(const QByteArray& head) {
    // The size test comes first because none_of is true of an empty range: an empty head would
    // otherwise read as text.
    return head.size() >= kHeaderBytes && std::none_of(head.begin(), head.end(), IsBinaryByte);
}

QString FirstLine(const QByteArray& head) {
    // The nearer of the two stops wins, so lines ended by LF, CR LF or CR alone are all cut
    // correctly.
    qsizetype end = head.size();
    for (const char stop : {'\n', '\r'}) {
        const qsizetype at = head.indexOf(stop);
        if (at >= 0) end = std::min(end, at);
    }
    QString line = QString::fromUtf8(head.left(end)).replace(u'\t', u' ');
    if (line.size() > kQuotedCharacters) line = line.left(kQuotedCharacters) + u'\x2026';
    return line;
}

QString RepeatedChannelsText(const std::vector<std::uint8_t>& channels) {
    std::map<int, int> counts;
    for (const std::uint8_t channel : channels) ++counts[channel];
    QStringList named;
    int repeated = 0;
    // In the order of their first place in the list.
    for (const std::uint8_t channel : channels) {
        auto found = counts.find(channel);
        // A channel's entry is erased once it has been dealt with, so its later places in the list
        // find nothing and it is told once. For 5, 7, 5, 7, 7 the text names 5 with 2 times, then
        // 7 with 3.
        if (found == counts.end() || found->second < 2) continue;
        // The count goes on past the named ones: with 8 repeating channels, six are named and "and
        // 2 more" follows.
        if (++repeated <= kRepeatsNamed) {
            named << QStringLiteral("%1 (%2) %3 times")
                         .arg(ByteToHex(channel))
                         .arg(channel)
                         .arg(found->second);
        }
        counts.erase(found);
    }
    if (repeated == 0) return QString();
    QString text = QStringLiteral("channel numbers repeat in the list: ") + named.join(u", ");
    if (repeated > kRepeatsNamed)
        text += QStringLiteral(" and %1 more").arg(repeated - kRepeatsNamed);
    return text;
}

}  // namespace

// No finding ends the checks, so one file can collect several. The order of the blocks is the
// order of the findings.
std::vector<FileCheck> CheckWodFile(const WodFileFacts& f) {
    std::vector<FileCheck> checks;
    auto add = [&checks](FileCheck::Kind kind, const QString& text) {
        checks.push_back({kind, text});
    };
    if (f.Header.EndTime < f.Header.StartTime) {
        add(FileCheck::Kind::EndBeforeStart,
            QStringLiteral("the end time, %1, is before the start time, %2")
                .arg(UtcDateTimeText(f.Header.EndTime), UtcDateTimeText(f.Header.StartTime)));
    }
    if (f.Header.Interval == 0 && f.Frames > 0) {
        add(FileCheck::Kind::ZeroInterval,
            QStringLiteral("the interval is 0 with %1").arg(Counted(f.Frames, "frame", "frames")) +
                (f.Frames > 1 ? QStringLiteral(": all of them have the same time") : QString()));
    }
    // With 3 channels the list ends at byte 14 and a frame takes 6 bytes, so a file of 30 bytes
    // with 2 frames has 30 - 14 - 12 = 4 left over.
    const qint64 listEnd = kHeaderBytes + static_cast<qint64>(f.Channels.size());
    const qint64 frameBytes = 2 * static_cast<qint64>(f.Channels.size());
    const qint64 leftOver = f.Bytes - listEnd - frameBytes * f.Frames;
    const std::optional<qint64> implied = ImpliedFrames(f.Header);
    // A download that broke off inside a frame ends short of the frames its header implies.
    const bool cutShort = implied && f.Frames < *implied;
    // Without channels a frame has no bytes, and there is no whole frame to measure by. When the
    // header implies no count, cutShort is false and left-over bytes are reported.
    if (leftOver > 0 && frameBytes > 0 && !cutShort) {
        add(FileCheck::Kind::Size,
            QStringLiteral("the size, %1, is not the header and channel list (%2) and whole "
                           "frames of %3: %4 left over")
                .arg(Counted(f.Bytes, "byte", "bytes"), Counted(listEnd, "byte", "bytes"),
                     Counted(frameBytes, "byte", "bytes"), Counted(leftOver, "byte", "bytes")));
    }
    if (const QString repeats = RepeatedChannelsText(f.Channels); !repeats.isEmpty())
        add(FileCheck::Kind::RepeatedChannels, repeats);
    if (ReadsAsText(f.Head)) {
        // The head holds at most the first kTextCheckBytes bytes, so the text claims the whole
        // file only when the head is as long as the file.
        const QString which = f.Head.size() >= f.Bytes
                                  ? QStringLiteral("all its %1 bytes").arg(f.Head.size())
                                  : QStringLiteral("its first %1 bytes").arg(f.Head.size());
        add(FileCheck::Kind::Text,
            QStringLiteral("%1 read as text: \"%2\"").arg(which, FirstLine(f.Head)));
    }
    return checks;
}

WodFileFacts FactsOf(const WodFileData& data, const QByteArray& bytes) {
    WodFileFacts facts;
    facts.Header = data.Header;
    facts.Channels = data.Channels;
    facts.Frames = data.FrameCount;
    facts.Bytes = bytes.size();
    facts.Head = bytes.left(kTextCheckBytes);
    return facts;
}

std::vector<FileCheck> CheckDecodedFile(const TelemetryTables& t) {
    // With the size unknown or the frames incomplete, the tables cannot be held against the file,
    // and comparing them could give false findings.
    if (!t.LastDecode.InputBytes || !t.FramesComplete) return {};
    WodFileFacts facts;
    facts.Header = t.Header;
    for (int j = 1; j <= t.Header.ChannelCount; ++j)
        facts.Channels.push_back(static_cast<std::uint8_t>(t.ChannelList[j]));
    // FrameCounter stands one past the last frame, so 1 means no frames; the lower bound keeps a
    // counter of 0 from giving -1.
    facts.Frames = std::max(t.FrameCounter - 1, 0);
    facts.Bytes = *t.LastDecode.InputBytes;
    facts.Head = t.LastDecode.Head;
    return CheckWodFile(facts);
}

// Without findings the heading alone comes back, so a caller has to test for an empty list first.
QString CheckFileMessage(const std::vector<FileCheck>& checks) {
    QString text = QStringLiteral("This may not be a WOD file:");
    for (const FileCheck& check : checks)
        text += u'\n' + check.Text.left(1).toUpper() + check.Text.mid(1);
    return text;
}

}  // namespace wod
