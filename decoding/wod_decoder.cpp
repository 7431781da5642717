#include "decoding/wod_decoder.h"

#include "decoding/calibration_reader.h"
#include "decoding/csv_export_file.h"
#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/path_bytes.h"
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/hex_text.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace wod {

namespace {

// Header, the longest channel list a count byte can announce, the frames of every slot of the
// frame table, and one byte more to see the end: nothing beyond that can change a decode.
constexpr std::size_t kMaxInputBytes = 11 + 255 + 2 * 255 * kFrameSlots + 1;

// Flushed to the export file whenever it grows past this.
constexpr std::size_t kExportBufferSize = 256 * 1024;

// Lines written between looks at the clock, and the work between two yields.
constexpr int kLinesPerClockCheck = 32;
constexpr qint64 kYieldIntervalMs = 10;

// The bytes of the input, one at a time. A read beyond the last byte gives 0 and marks the end
// as reached; a read of the last byte itself does not.
class ByteReader {
public:
    explicit ByteReader(const QByteArray& bytes)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.constData())), size_(bytes.size()) {}

    std::uint8_t Next() {
        if (position_ < size_) return data_[position_++];
        atEnd_ = true;
        return 0;
    }
    // count bytes at once into out, as count calls of Next() would leave them.
    void Read(std::uint8_t* out, int count) {
        const qsizetype available = std::min<qsizetype>(count, size_ - position_);
        std::copy_n(data_ + position_, available, out);
        position_ += available;
        if (available < count) {
            std::memset(out + available, 0, std::size_t(count - available));
            atEnd_ = true;
        }
    }
    bool AtEnd() const { return atEnd_; }

private:
    const std::uint8_t* data_;
    qsizetype size_;
    qsizetype position_ = 0;
    bool atEnd_ = false;
};

// A little-endian time stamp from ByteBuffer[first .. first + 3], as a signed 32-bit sum: a top
// byte of 0x80 or more overflows it.
std::int32_t AssembleTime(const ByteBufferType& buf, int first) {
    const std::int32_t top = buf[first + 3];
    if (top >= 0x80) throw DecodeFailure(FailureKind::Overflow);
    return top * 16777216 + buf[first + 2] * 65536 + buf[first + 1] * 256 + buf[first];
}

std::int32_t FrameTime(std::int32_t startTime, std::int32_t frame, std::int32_t interval) {
    const std::int64_t time =
        std::int64_t{startTime} + (std::int64_t{frame} - 1) * std::int64_t{interval};
    if (time < INT32_MIN || time > INT32_MAX) throw DecodeFailure(FailureKind::Overflow);
    return static_cast<std::int32_t>(time);
}

// C^4 and C^5 exactly as std::pow gives them (it does not always round the exact product the
// same way), computed once per raw value and kept. Zero-initialised static storage: pages that
// are never used cost nothing.
struct HighPowerTable {
    std::array<double, 65536> fourth;
    std::array<double, 65536> fifth;
    std::array<std::uint64_t, 65536 / 64> known;
};
HighPowerTable highPowers;

void HighPowers(std::uint16_t raw, double& fourth, double& fifth) {
    std::uint64_t& word = highPowers.known[raw / 64];
    const std::uint64_t bit = std::uint64_t{1} << (raw % 64);
    if (!(word & bit)) {
        highPowers.fourth[raw] = std::pow(static_cast<double>(raw), 4.0);
        highPowers.fifth[raw] = std::pow(static_cast<double>(raw), 5.0);
        word |= bit;
    }
    fourth = highPowers.fourth[raw];
    fifth = highPowers.fifth[raw];
}

bool NeedsQuoting(const char* text, std::size_t size) {
    // The library's search for each of the four, rather than four comparisons per character.
    return std::memchr(text, ',', size) || std::memchr(text, '"', size) ||
           std::memchr(text, '\r', size) || std::memchr(text, '\n', size);
}

// The export text on its way to the file, in pieces of about kExportBufferSize.
// The texts of the values each column took lately. Telemetry changes slowly, so most samples
// of a column repeat a recent value, and looking its text up costs a fraction of formatting it.
// Entries carry the generation of the export that wrote them: a new export (perhaps in another
// locale) starts with none valid, without clearing anything.
class RecentValueTexts {
public:
    explicit RecentValueTexts(const FixedFormatter& formatter)
        : formatter_(formatter), generation_(NextGeneration()) {}

    // Writes the text of the value, as formatter.Write() does; out has room for
    // FixedFormatter::kMaxTextBytes.
    std::size_t Write(int column, double value, char* out) const {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        Entry& entry =
            slots_[static_cast<std::size_t>(std::clamp(column, 0, kColumns - 1)) * kSlotsPerColumn +
                   ((bits * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits))];
        if (entry.generation == generation_ && entry.bits == bits) {
            std::memcpy(out, entry.text, sizeof entry.text);
            return entry.size;
        }
        const std::size_t size = formatter_.Write(value, out);
        if (size <= sizeof entry.text) {
            entry.bits = bits;
            entry.generation = generation_;
            entry.size = static_cast<std::uint8_t>(size);
            // The whole field: out always has room past the text.
            std::memcpy(entry.text, out, sizeof entry.text);
        }
        return size;
    }

private:
    static constexpr int kColumns = kMaxChannels + 1;
    static constexpr int kSlotBits = 9;
    static constexpr std::size_t kSlotsPerColumn = std::size_t{1} << kSlotBits;
    struct Entry {
        std::uint64_t bits;
        std::uint32_t generation;  // 0: never written
        std::uint8_t size;
        char text[19];
    };
    static_assert(sizeof(Entry) == 32);

    static std::uint32_t NextGeneration() {
        if (++lastGeneration_ == 0) ++lastGeneration_;
        return lastGeneration_;
    }

    static inline std::uint32_t lastGeneration_ = 0;
    // About 2 MB of zero pages; only the columns and slots an export uses are ever touched.
    static inline std::array<Entry, kColumns * kSlotsPerColumn> slots_{};

    const FixedFormatter& formatter_;
    std::uint32_t generation_;
};

class ExportBuffer {
public:
    // sizeHint: about what the whole export will take, so that a small one allocates little.
    ExportBuffer(ExportSink& file, std::size_t sizeHint)
        : file_(file),
          size_(std::min(sizeHint, kExportBufferSize) + 1024),
          bytes_(new char[size_]) {}

    // Writes one field and its comma, in double quotes with its quotes doubled when it holds a
    // character that would otherwise end the field or the line.
    void Field(const char* text, std::size_t size) {
        char* out = Room(2 * size + 3);
        char* p = out;
        if (NeedsQuoting(text, size)) {
            *p++ = '"';
            for (std::size_t i = 0; i < size; ++i) {
                if (text[i] == '"') *p++ = '"';
                *p++ = text[i];
            }
            *p++ = '"';
        } else {
            p = std::copy_n(text, size, p);
        }
        *p++ = ',';
        used_ += static_cast<std::size_t>(p - out);
    }
    void Field(const std::string& text) { Field(text.data(), text.size()); }

    // A number field, formatted in place. In a comma-decimal locale every number is quoted: it
    // is written one byte in, so that the quotes go around it without moving it.
    void Field(const FixedFormatter& formatter, const RecentValueTexts& texts, int column,
               double value) {
        char* out = Room(2 * FixedFormatter::kMaxTextBytes + 3);
        if (!formatter.MayNeedQuoting()) {
            const std::size_t size = texts.Write(column, value, out);
            out[size] = ',';
            used_ += size + 1;
            return;
        }
        char* text = out + 1;
        const std::size_t size = texts.Write(column, value, text);
        if (!NeedsQuoting(text, size)) {
            std::memmove(out, text, size);
            out[size] = ',';
            used_ += size + 1;
        } else if (std::find(text, text + size, '"') == text + size) {
            out[0] = '"';
            out[size + 1] = '"';
            out[size + 2] = ',';
            used_ += size + 3;
        } else {
            char copy[FixedFormatter::kMaxTextBytes];
            std::copy_n(text, size, copy);
            Field(copy, size);
        }
    }

    void LineEnd() {
        char* out = Room(2);
        out[0] = '\r';
        out[1] = '\n';
        used_ += 2;
        if (used_ >= kExportBufferSize) Flush();
    }

    void Flush() {
        file_.Write(bytes_.get(), used_);
        used_ = 0;
    }

private:
    char* Room(std::size_t size) {
        if (used_ + size > size_) {
            Flush();
            if (size > size_) {
                bytes_.reset(new char[size]);
                size_ = size;
            }
        }
        return bytes_.get() + used_;
    }

    ExportSink& file_;
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;  // not cleared first: only what was written is flushed
    std::size_t used_ = 0;
};

// The date formatter of the last export, made again only when the locale changed: reading a
// locale's formats costs more than a small export.
DateTimeFormatter& ExportDates(const QLocale& locale) {
    static std::optional<std::pair<QLocale, DateTimeFormatter>> last;
    if (!last || !(last->first == locale)) last.emplace(locale, DateTimeFormatter(locale));
    return last->second;
}

inline double Convert(const CoefRecord& rec, std::uint16_t raw) {
    const double c = raw;
    // Exact below 2^53, as std::pow gives them.
    const double c2 = c * c;
    const double c3 = c2 * c;
    double c4, c5;
    if (rec.A4 == 0 && rec.A5 == 0) {
        // A zero coefficient (of either sign) times C gives the same signed zero as times C^4 or
        // C^5, so the sum is the same to the bit, and the table stays untouched.
        c4 = c;
        c5 = c;
    } else {
        HighPowers(raw, c4, c5);
    }
    return rec.A0 + rec.A1 * c + rec.A2 * c2 + rec.A3 * c3 + rec.A4 * c4 + rec.A5 * c5;
}

}  // namespace

double ConvertSample(const CoefRecord& rec, std::uint16_t raw) { return Convert(rec, raw); }

QString ExportPath(const QString& inputPath) {
    // The text after the last "/": a name of any bytes (see PathFromBytes) stays as it is.
    const QString name = inputPath.mid(inputPath.lastIndexOf(u'/') + 1);
    const QString folder = inputPath.left(inputPath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString candidate = folder + stem + QStringLiteral(".csv");
    std::error_code error;
    if (candidate == inputPath ||
        std::filesystem::equivalent(PathBytes(candidate).toStdString(),
                                    PathBytes(inputPath).toStdString(), error)) {
        return inputPath + QStringLiteral(".csv");
    }
    return candidate;
}

qint64 ExportCsv(DecodeView* view, QString* writtenTo) {
    const TelemetryTables& t = Telemetry();
    if (t.DecodedPath.isEmpty()) throw DecodeFailure(FailureKind::PathFileAccessError);
    const QString exportPath = ExportPath(t.DecodedPath);
    if (writtenTo) *writtenTo = exportPath;
    const std::unique_ptr<ExportSink> sink =
        view ? view->OpenExport(exportPath) : std::make_unique<CsvExportFile>(exportPath);
    ExportSink& file = *sink;
    const int n = t.Header.ChannelCount;
    ExportBuffer out(file, static_cast<std::size_t>(std::max(t.FrameCounter, 1)) *
                               static_cast<std::size_t>(std::max(n, 0) + 1) * 16);

    const QLocale locale;
    DateTimeFormatter& dates = ExportDates(locale);
    const FixedFormatter values(locale, 3);
    const RecentValueTexts valueTexts(values);

    out.Field("Time", 4);
    for (int j = 1; j <= n; ++j) out.Field(t.CoefTable[t.ChannelList[j]].Name.toStdString());
    out.LineEnd();

    std::string date;
    QElapsedTimer sinceYield;
    sinceYield.start();
    for (int i = 1; i <= t.FrameCounter - 1; ++i) {
        const FrameRecord& frame = t.FrameTable[i];
        date.clear();
        dates.AppendUtf8(frame.Time, date);
        out.Field(date);
        for (int j = 1; j <= n; ++j) out.Field(values, valueTexts, j, frame.Values[j]);
        out.LineEnd();
        if (view && i % kLinesPerClockCheck == 0 && sinceYield.elapsed() >= kYieldIntervalMs) {
            view->YieldEvents();
            file.CheckNotDiscarded();
            sinceYield.restart();
        }
    }
    out.Flush();
    return file.Commit();
}

void DiscardPendingExport() { CsvExportFile::DiscardAll(); }

void DecodeWodFile(const QString& path, DecodeView& view) {
    QByteArray input;
    try {
        input = ReadFileBounded(path, kMaxInputBytes);
    } catch (const DecodeFailure& failure) {
        TelemetryTables& t = Telemetry();
        t.LastDecode = DecodeOutcome{};
        t.LastDecode.Path = path;
        t.LastDecode.Failure = failure;
        view.ShowError(DecodeErrorText(path, failure));
        view.DecodeFailed();
        return;
    }
    DecodeWodBytes(path, input, view);
}

void DecodeWodBytes(const QString& path, const QByteArray& input, DecodeView& view) {
    TelemetryTables& t = Telemetry();
    t.LastDecode = DecodeOutcome{};
    t.LastDecode.Path = path;
    bool calibrated = false;
    try {
        ByteReader reader(input);
        t.DecodedPath = path;
        t.LastDecode.InputBytes = input.size();
        t.FramesComplete = false;

        view.ClearValues();
        t.FrameCounter = 0;
        view.SetBusy(true);

        for (int v = 1; v <= 11; ++v) t.ByteBuffer[v] = reader.Next();
        t.Header.StartTime = AssembleTime(t.ByteBuffer, 1);
        view.ShowStartTime(t.Header.StartTime);
        t.Header.EndTime = AssembleTime(t.ByteBuffer, 5);
        view.ShowEndTime(t.Header.EndTime);
        t.Header.Interval = t.ByteBuffer[10] * 256 + t.ByteBuffer[9];
        view.ShowInterval(t.Header.Interval);
        t.Header.ChannelCount = t.ByteBuffer[11];
        view.ShowChannelCount(t.Header.ChannelCount);

        QString listText;
        listText.reserve(3 * t.Header.ChannelCount);
        view.ShowChannelListText(listText);
        for (int v = 12; v <= t.Header.ChannelCount + 11; ++v) {
            const std::uint8_t channel = reader.Next();
            t.ByteBuffer[v] = channel;
            // As ByteToHex() writes it, then a space, without a text of its own per channel.
            static constexpr char kHexDigits[] = "0123456789ABCDEF";
            const QChar entry[3] = {QLatin1Char(kHexDigits[channel >> 4]),
                                    QLatin1Char(kHexDigits[channel & 0x0F]), QLatin1Char(' ')};
            listText.append(entry, 3);
            view.ShowChannelListText(listText);
            t.ChannelList[v - 11] = channel;
        }

        calibrated = (view.ReloadsCalibration() ? LoadCoefficients(view)
                                                : RefreshCalibratedCaptions(view)) &&
                     !view.CalibrationFailedBefore();

        // One pass more than the file has whole frames: the end is only known once a read has
        // run past it, and that pass fills a slot too.
        const int n = t.Header.ChannelCount;
        // The channel list and the buffer of one frame, checked once for the whole decode
        // (n is at most 129 here: a longer list failed above).
        const std::int16_t* channels = n > 0 ? &t.ChannelList[1] : nullptr;
        if (n > 0) (void)t.ChannelList[n];
        std::uint8_t* buffer = &t.ByteBuffer[1];
        (void)t.ByteBuffer[std::max(2 * n, 1)];
        do {
            if (!reader.AtEnd()) ++t.FrameCounter;
            reader.Read(buffer, 2 * n);
            FrameRecord& frame = t.FrameTable[t.FrameCounter];
            std::uint16_t* rawOut = n > 0 ? &t.RawTable[t.FrameCounter][1] : nullptr;
            frame.Time = FrameTime(t.Header.StartTime, t.FrameCounter, t.Header.Interval);
            double* values = n > 0 ? &frame.Values[1] : nullptr;
            for (int j = 0; j < n; ++j) {
                const CoefRecord& rec = t.CoefTable[channels[j]];
                const auto raw =
                    static_cast<std::uint16_t>(256 * buffer[2 * j + 1] + buffer[2 * j]);
                rawOut[j] = raw;
                values[j] = Convert(rec, raw);
            }
            view.YieldEvents();
        } while (!reader.AtEnd());
        t.FramesComplete = true;
    } catch (const DecodeFailure& failure) {
        t.LastDecode.Failure = failure;
        view.ShowError(DecodeErrorText(path, failure));
        view.DecodeFailed();
        return;
    }

    try {
        ExportOutcome outcome;
        if (!calibrated) {
            // Values converted without a whole calibration would replace a good export.
            outcome.reason = QStringLiteral("the calibration could not be read");
        } else {
            try {
                outcome.bytes = ExportCsv(&view, &outcome.path);
                outcome.written = true;
                t.LastDecode.ExportPath = outcome.path;
            } catch (const DecodeFailure& failure) {
                view.ShowError(DecodeErrorText(path, failure));
                outcome.reason = QStringLiteral("%1 (Error # %2)")
                                     .arg(failure.Description())
                                     .arg(failure.Number());
                t.LastDecode.ExportNotWritten = outcome.reason;
                if (!view.FinishesWithoutExport()) return;
            }
        }
        t.LastDecode.ExportNotWritten = outcome.reason;
        view.ShowExportOutcome(outcome);
        view.DecodeFinished();
    } catch (const DecodeFailure& failure) {
        t.LastDecode.Failure = failure;
        view.ShowError(DecodeErrorText(path, failure));
    }
}

}  // namespace wod
