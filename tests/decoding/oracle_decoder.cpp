// The decode as it was written before it read through ParseWodBytes(): the bytes parsed one
// by one as the steps go. Kept for the tests only, to compare the decode with.
#include "oracle_decoder.h"

#include "decoding/csv_export_writer.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/file_checks.h"
#include "decoding/sample_conversion.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace wodtest {

using namespace wod;

namespace {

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
    qsizetype Left() const { return size_ - position_; }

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

using conversion_detail::Polynomial;

// The columns of the channel list split by the polynomial of their channel, looked up once per
// file: the calibration cannot change while a file decodes (an open command, the only one that
// reloads it, cannot start again before the decode has ended).
struct ColumnPolynomials {
    explicit ColumnPolynomials(const TelemetryTables& t) {
        for (int j = 1; j <= t.Header.ChannelCount; ++j) {
            if (!CoefTableType::Contains(t.ChannelList[j])) {
                BeyondTable = true;
                break;
            }
            const Polynomial polynomial(t.CoefTable[t.ChannelList[j]]);
            std::vector<Column>& group = polynomial.IsCubic() ? Cubic : Quintic;
            group.push_back({static_cast<std::size_t>(j - 1), polynomial});
        }
    }
    struct Column {
        std::size_t Index;  // 0 for the first entry of the channel list
        Polynomial Conversion;
    };
    std::vector<Column> Cubic;
    std::vector<Column> Quintic;
    // A channel of the list has no entry in the calibration table: the columns before it are
    // all there are.
    bool BeyondTable = false;
};

}  // namespace

void OracleDecodeWodFile(const QString& path, DecodeView& view, const DecodeOptions& options) {
    QByteArray input;
    try {
        input = ReadFileBounded(path, MaxWodInputBytes());
    } catch (const DecodeFailure& failure) {
        TelemetryTables& t = Telemetry();
        t.LastDecode = DecodeOutcome{};
        t.LastDecode.Path = path;
        t.LastDecode.Failure = failure;
        view.ShowError(DecodeErrorText(path, failure));
        view.DecodeFailed();
        return;
    }
    OracleDecodeWodBytes(path, input, view, options);
}

void OracleDecodeWodBytes(const QString& path, const QByteArray& input, DecodeView& view,
                          const DecodeOptions& options) {
    TelemetryTables& t = Telemetry();
    t.LastDecode = DecodeOutcome{};
    t.LastDecode.Path = path;
    bool calibrated = false;
    try {
        ByteReader reader(input);
        t.DecodedPath = path;
        t.LastDecode.InputBytes = input.size();
        t.LastDecode.Head = input.left(kTextCheckBytes);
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

        calibrated = (options.ReloadsCalibration ? LoadCoefficients(view)
                                                 : RefreshCalibratedCaptions(view)) &&
                     !options.CalibrationFailedBefore;

        const int n = t.Header.ChannelCount;
        const ColumnPolynomials columns(t);
        // The buffer of one frame, checked once for the whole decode (n is at most 129 here: a
        // longer list failed above). The slots of a frame are checked as the frame is reached.
        std::uint8_t* buffer = &t.ByteBuffer[1];
        (void)t.ByteBuffer[std::max(2 * n, 1)];
        // One pass more than the file has whole frames: the end is only known once a read has
        // run past it, and that pass fills a slot too.
        if (n > 0) MapFrameSlots(1, static_cast<int>(reader.Left() / (2 * n)) + 1);
        do {
            if (!reader.AtEnd()) ++t.FrameCounter;
            reader.Read(buffer, 2 * n);
            FrameRecord& frame = t.FrameTable[t.FrameCounter];
            frame.Time = FrameTime(t.Header.StartTime, t.FrameCounter, t.Header.Interval);
            if (n > 0) {
                std::uint16_t* raws = &t.RawTable[t.FrameCounter][1];
                double* values = &frame.Values[1];
                const auto rawAt = [buffer](std::size_t j) {
                    return static_cast<std::uint16_t>(buffer[2 * j + 1] << 8 | buffer[2 * j]);
                };
                for (const ColumnPolynomials::Column& column : columns.Cubic) {
                    const std::uint16_t raw = rawAt(column.Index);
                    raws[column.Index] = raw;
                    values[column.Index] = column.Conversion.Cubic(raw);
                }
                for (const ColumnPolynomials::Column& column : columns.Quintic) {
                    const std::uint16_t raw = rawAt(column.Index);
                    raws[column.Index] = raw;
                    values[column.Index] = column.Conversion.Quintic(raw);
                }
                // Where converting sample by sample would have failed, with the samples before
                // it converted.
                if (columns.BeyondTable) throw DecodeFailure(FailureKind::SubscriptOutOfRange);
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
            outcome.Reason = QStringLiteral("the calibration could not be read");
        } else {
            try {
                outcome.Bytes = ExportCsv(&view, &outcome.Path, options.OpenExport);
                outcome.Written = true;
                t.LastDecode.ExportPath = outcome.Path;
            } catch (const DecodeFailure& failure) {
                view.ShowError(DecodeErrorText(path, failure));
                outcome.Reason = QStringLiteral("%1 (Error # %2)")
                                     .arg(failure.Description())
                                     .arg(failure.Number());
                t.LastDecode.ExportNotWritten = outcome.Reason;
                if (!options.FinishesWithoutExport) return;
            }
        }
        t.LastDecode.ExportNotWritten = outcome.Reason;
        view.ShowExportOutcome(outcome);
        view.DecodeFinished();
    } catch (const DecodeFailure& failure) {
        t.LastDecode.Failure = failure;
        view.ShowError(DecodeErrorText(path, failure));
    }
}

}  // namespace wodtest
