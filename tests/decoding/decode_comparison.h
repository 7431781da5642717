#pragma once

// Runs the decode and the oracle (the decode as it was written before it read through
// ParseWodBytes()) over the same bytes from the same tables, and tells where they part: the
// tables they leave, every call they make on the view with its arguments, in order, and the
// export they write. QtCore only, so that a fuzz target can use it as well as a test.

#include "oracle_decoder.h"

#include "decoding/channel_captions.h"
#include "decoding/csv_export_file.h"
#include "decoding/decode_failure.h"
#include "decoding/decode_view.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wodtest {

// How both decodes are run.
struct DecodeSetting {
    wod::DecodeOptions Options;  // OpenExport is the comparison's own
    bool FailingExport = false;  // the export's sink fails when it is committed
    bool FailingFinish = false;  // the completion steps fail
    bool ReadCaptions = true;    // the caption rows read their records, as the window's do
};

// A view that writes down every call with its arguments. A yield notes the slot it follows: the
// frame counter, the slot's time and a digest of its values, so that a slot committed later than
// its yield shows. Yields of the export (every few milliseconds of writing) are not noted: they
// follow the clock.
class TraceView : public wod::DecodeView {
public:
    void ClearValues() override { Calls << QStringLiteral("ClearValues"); }
    void SetBusy(bool on) override { Calls << QStringLiteral("SetBusy(%1)").arg(on); }
    void ShowStartTime(std::int32_t s) override {
        Calls << QStringLiteral("ShowStartTime(%1)").arg(s);
    }
    void ShowEndTime(std::int32_t s) override { Calls << QStringLiteral("ShowEndTime(%1)").arg(s); }
    void ShowInterval(std::int32_t s) override {
        Calls << QStringLiteral("ShowInterval(%1)").arg(s);
    }
    void ShowChannelCount(std::int32_t n) override {
        Calls << QStringLiteral("ShowChannelCount(%1)").arg(n);
    }
    void ShowChannelListText(const QString& text) override {
        Calls << QStringLiteral("ShowChannelListText(%1)").arg(text);
    }
    void RefreshChannelCaptions() override {
        Calls << QStringLiteral("RefreshChannelCaptions");
        if (ReadCaptions) wod::ReadChannelCaptions(wod::Telemetry());
    }
    void YieldEvents() override {
        if (Exporting) return;
        const wod::TelemetryTables& t = wod::Telemetry();
        YieldNote note{t.FrameCounter, 0, 0};
        if (wod::FrameTableType::Contains(note.Slot)) {
            const wod::FrameRecord& frame = t.FrameTable[note.Slot];
            const int n = std::clamp(t.Header.ChannelCount, 0, wod::kMaxChannels);
            std::uint64_t digest = 14695981039346656037ull;
            for (int j = 1; j <= n; ++j) {
                std::uint64_t bits;
                std::memcpy(&bits, &frame.Values[j], sizeof bits);
                digest = (digest ^ bits) * 1099511628211ull;
                digest = (digest ^ t.RawTable[note.Slot][j]) * 1099511628211ull;
            }
            note.Time = frame.Time;
            note.Digest = digest;
        }
        // Kept apart from the texts: a decode yields up to 6000 times.
        static const QString kYield = QStringLiteral("YieldEvents");
        Calls << kYield;
        Yields.push_back(note);
    }
    void ShowError(const QString& text) override {
        Calls << QStringLiteral("ShowError(%1)").arg(text);
    }
    void DecodeFinished() override {
        Calls << QStringLiteral("DecodeFinished");
        if (FailFinish) throw wod::DecodeFailure(wod::FailureKind::SubscriptOutOfRange);
    }
    void ShowExportOutcome(const wod::ExportOutcome& outcome) override {
        Calls << QStringLiteral("ShowExportOutcome(%1, %2, %3, %4)")
                     .arg(outcome.Written)
                     .arg(outcome.Path)
                     .arg(outcome.Bytes)
                     .arg(outcome.Reason);
    }
    void DecodeFailed() override { Calls << QStringLiteral("DecodeFailed"); }

    // What a yield saw: the frame counter, and the time and a digest of that slot's values and
    // raw samples.
    struct YieldNote {
        int Slot;
        std::int32_t Time;
        std::uint64_t Digest;
        bool operator==(const YieldNote&) const = default;
    };

    QStringList Calls;
    std::vector<YieldNote> Yields;
    bool Exporting = false;
    bool FailFinish = false;
    bool ReadCaptions = true;
};

// An export kept in a string; one that fails once it is complete, as a full disk does at close.
class StringSink : public wod::ExportSink {
public:
    StringSink(std::string& text, bool fails) : text_(text), fails_(fails) {}
    void Write(const char* bytes, std::size_t size) override { text_.append(bytes, size); }
    qint64 Commit() override {
        if (fails_) throw wod::DecodeFailure(wod::FailureKind::DeviceIoError);
        return static_cast<qint64>(text_.size());
    }

private:
    std::string& text_;
    bool fails_;
};

// What one decode made.
struct DecodeRun {
    QStringList Calls;
    std::vector<TraceView::YieldNote> Yields;
    std::string Exported;
};

using DecodeFunction = void (*)(const QString&, const QByteArray&, wod::DecodeView&,
                                const wod::DecodeOptions&);

inline DecodeRun RunDecode(DecodeFunction decode, const QString& path, const QByteArray& bytes,
                           const DecodeSetting& setting) {
    DecodeRun run;
    TraceView view;
    view.FailFinish = setting.FailingFinish;
    view.ReadCaptions = setting.ReadCaptions;
    wod::DecodeOptions options = setting.Options;
    options.OpenExport = [&](const QString& exportPath) -> std::unique_ptr<wod::ExportSink> {
        view.Calls << QStringLiteral("OpenExport(%1)").arg(exportPath);
        view.Exporting = true;
        return std::make_unique<StringSink>(run.Exported, setting.FailingExport);
    };
    decode(path, bytes, view, options);
    run.Calls = std::move(view.Calls);
    run.Yields = std::move(view.Yields);
    return run;
}

// Copies what a decode may write (slots 1 .. slotCount of the frame and raw tables).
inline void CopyDecodedPart(wod::TelemetryTables& to, const wod::TelemetryTables& from,
                            int slotCount) {
    to.Header = from.Header;
    to.ChannelList = from.ChannelList;
    to.CoefTable = from.CoefTable;
    to.ByteBuffer = from.ByteBuffer;
    to.FrameCounter = from.FrameCounter;
    to.DecodedPath = from.DecodedPath;
    to.FramesComplete = from.FramesComplete;
    to.LastDecode = from.LastDecode;
    for (int k = 1; k <= slotCount; ++k) {
        to.FrameTable[k] = from.FrameTable[k];
        to.RawTable[k] = from.RawTable[k];
    }
}

// The most frame slots a decode of bytes can write.
inline int SlotsTouched(const QByteArray& bytes) {
    const int n = bytes.size() > 10 ? static_cast<std::uint8_t>(bytes[10]) : 0;
    if (n == 0) return wod::kFrameSlots;
    return static_cast<int>(std::min<qsizetype>(wod::kFrameSlots, bytes.size() / (2 * n) + 2));
}

inline bool SameBits(const double& a, const double& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Where the tables a and b differ, in slots 1 .. slotCount and everything else a decode writes;
// at most a few places named.
inline QStringList TableDifferences(const wod::TelemetryTables& a, const wod::TelemetryTables& b,
                                    int slotCount) {
    QStringList found;
    // The place is named only where the tables differ: most comparisons find none.
    const auto check = [&](bool same, const char* what, int index = -1) {
        if (same || found.size() >= 8) return;
        found << (index < 0 ? QString::fromLatin1(what) : QString::fromLatin1(what).arg(index));
    };
    check(a.Header.StartTime == b.Header.StartTime, "StartTime");
    check(a.Header.EndTime == b.Header.EndTime, "EndTime");
    check(a.Header.Interval == b.Header.Interval, "Interval");
    check(a.Header.ChannelCount == b.Header.ChannelCount, "ChannelCount");
    for (int j = 1; j <= wod::kMaxChannels; ++j)
        check(a.ChannelList[j] == b.ChannelList[j], "ChannelList[%1]", j);
    for (int c = 0; c <= wod::kMaxChannelNumber; ++c) {
        const wod::CoefRecord& x = a.CoefTable[c];
        const wod::CoefRecord& y = b.CoefTable[c];
        check(x.Id == y.Id && x.Number == y.Number && x.Name == y.Name && x.Unit == y.Unit &&
                  x.Description == y.Description && SameBits(x.A0, y.A0) && SameBits(x.A1, y.A1) &&
                  SameBits(x.A2, y.A2) && SameBits(x.A3, y.A3) && SameBits(x.A4, y.A4) &&
                  SameBits(x.A5, y.A5) && SameBits(x.Aux1, y.Aux1) && SameBits(x.Aux2, y.Aux2),
              "CoefTable[%1]", c);
    }
    for (int v = 1; v <= wod::kByteBufferSize; ++v)
        check(a.ByteBuffer[v] == b.ByteBuffer[v], "ByteBuffer[%1]", v);
    check(a.FrameCounter == b.FrameCounter, "FrameCounter");
    check(a.DecodedPath == b.DecodedPath, "DecodedPath");
    check(a.FramesComplete == b.FramesComplete, "FramesComplete");
    const wod::DecodeOutcome& x = a.LastDecode;
    const wod::DecodeOutcome& y = b.LastDecode;
    check(x.Path == y.Path && x.InputBytes == y.InputBytes && x.Head == y.Head &&
              x.ExportPath == y.ExportPath && x.ExportNotWritten == y.ExportNotWritten,
          "LastDecode");
    check(x.Failure.has_value() == y.Failure.has_value() &&
              (!x.Failure || (x.Failure->Number() == y.Failure->Number() &&
                              x.Failure->Description() == y.Failure->Description())),
          "LastDecode.Failure");
    for (int k = 1; k <= slotCount; ++k) {
        const wod::FrameRecord& p = a.FrameTable[k];
        const wod::FrameRecord& q = b.FrameTable[k];
        check(p.Time == q.Time, "FrameTable[%1].Time", k);
        check(std::memcmp(&p.Values[1], &q.Values[1], sizeof(double) * wod::kMaxChannels) == 0,
              "FrameTable[%1].Values", k);
        check(std::memcmp(&a.RawTable[k][1], &b.RawTable[k][1],
                          sizeof(std::uint16_t) * wod::kMaxChannels) == 0,
              "RawTable[%1]", k);
    }
    return found;
}

// Where the decode and the oracle part on bytes, both started from the tables before (whose
// slots beyond SlotsTouched(bytes) no decode of them writes); empty when they agree. Leaves the
// tables as the decode left them. scratch holds the oracle's tables for the comparison.
inline QStringList CompareWithOracle(const QString& path, const QByteArray& bytes,
                                     const DecodeSetting& setting,
                                     const wod::TelemetryTables& before,
                                     wod::TelemetryTables& scratch) {
    const int slotCount = SlotsTouched(bytes);
    wod::TelemetryTables& t = wod::Telemetry();
    CopyDecodedPart(t, before, slotCount);
    const DecodeRun oracle = RunDecode(&OracleDecodeWodBytes, path, bytes, setting);
    CopyDecodedPart(scratch, t, slotCount);
    CopyDecodedPart(t, before, slotCount);
    const DecodeRun decode = RunDecode(&wod::DecodeWodBytes, path, bytes, setting);

    QStringList found = TableDifferences(scratch, t, slotCount);
    if (oracle.Calls != decode.Calls) {
        qsizetype i = 0;
        while (i < oracle.Calls.size() && i < decode.Calls.size() &&
               oracle.Calls[i] == decode.Calls[i])
            ++i;
        found << QStringLiteral("view call %1: %2 / %3")
                     .arg(i)
                     .arg(oracle.Calls.value(i, QStringLiteral("(none)")).left(200),
                          decode.Calls.value(i, QStringLiteral("(none)")).left(200));
    }
    if (oracle.Yields != decode.Yields) {
        std::size_t i = 0;
        while (i < oracle.Yields.size() && i < decode.Yields.size() &&
               oracle.Yields[i] == decode.Yields[i])
            ++i;
        found << QStringLiteral("yield %1 saw another slot").arg(i);
    }
    if (oracle.Exported != decode.Exported) found << QStringLiteral("export");
    return found;
}

}  // namespace wodtest
