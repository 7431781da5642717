#include "decoding/wod_decoder.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/file_checks.h"
#include "decoding/sample_conversion.h"
#include "decoding/wod_reader.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wod {

namespace {

using conversion_detail::Polynomial;

// The columns of the channel list split by the polynomial of their channel, looked up once per
// file, after the decode's calibration load: the calibration cannot change while a file decodes
// (an open command, the only one that reloads it, cannot start again before the decode has
// ended). A channel without an entry in the calibration table ends the columns: converting
// sample by sample fails there, with the samples before it converted.
struct ColumnPolynomials {
    ColumnPolynomials(const std::vector<std::uint8_t>& channels, const CoefTableType& table) {
        for (std::size_t index = 0; index < channels.size(); ++index) {
            if (!CoefTableType::Contains(channels[index])) break;
            const Polynomial polynomial(table[channels[index]]);
            std::vector<Column>& group = polynomial.IsCubic() ? Cubic : Quintic;
            group.push_back({index, polynomial});
        }
    }
    struct Column {
        std::size_t Index;  // 0 for the first entry of the channel list
        Polynomial Conversion;
    };
    std::vector<Column> Cubic;
    std::vector<Column> Quintic;
};

// Converts one frame's raw samples into its slot, raw samples beside.
void Convert(const ColumnPolynomials& columns, const std::uint16_t* samples, FrameRecord& frame,
             RawFrame& raw) {
    if (columns.Cubic.empty() && columns.Quintic.empty()) return;
    std::uint16_t* raws = &raw[1];
    double* values = &frame.Values[1];
    for (const ColumnPolynomials::Column& column : columns.Cubic) {
        const std::uint16_t sample = samples[column.Index];
        raws[column.Index] = sample;
        values[column.Index] = column.Conversion.Cubic(sample);
    }
    for (const ColumnPolynomials::Column& column : columns.Quintic) {
        const std::uint16_t sample = samples[column.Index];
        raws[column.Index] = sample;
        values[column.Index] = column.Conversion.Quintic(sample);
    }
}

// The frame buffer as a frame's read leaves it: each sample low byte first.
void FillBuffer(std::uint8_t* buffer, const std::uint16_t* samples, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // As this machine holds a 16-bit number.
        if (count > 0) std::memcpy(buffer, samples, 2 * count);
    } else {
        for (std::size_t j = 0; j < count; ++j) {
            buffer[2 * j] = static_cast<std::uint8_t>(samples[j] & 0xFF);
            buffer[2 * j + 1] = static_cast<std::uint8_t>(samples[j] >> 8);
        }
    }
}

// The steps of the decode after the read, taken from what ParseWodBytes() met: the header
// fields shown one by one, the channel list written and shown entry by entry, the calibration
// loaded, each frame slot filled and followed by a yield, and the failure where the read met it,
// with what the decode writes before it written.
// Returns whether the calibration is whole (no load of this open failed).
bool ReplayRead(const WodReadResult& read, DecodeView& view, const DecodeOptions& options,
                TelemetryTables& t) {
    const WodReadSteps& steps = *read.Steps;
    const WodFileData& file = read.Ok() ? *read.Data : steps.Before;
    const auto failAt = [&](WodReadStep step) {
        if (steps.Stop == step) throw *read.Failure;
    };

    view.ClearValues();
    t.FrameCounter = 0;
    view.SetBusy(true);

    for (int v = 1; v <= 11; ++v) t.ByteBuffer[v] = steps.HeaderBytes[std::size_t(v - 1)];
    failAt(WodReadStep::StartTime);
    t.Header.StartTime = file.Header.StartTime;
    view.ShowStartTime(t.Header.StartTime);
    failAt(WodReadStep::EndTime);
    t.Header.EndTime = file.Header.EndTime;
    view.ShowEndTime(t.Header.EndTime);
    t.Header.Interval = file.Header.Interval;
    view.ShowInterval(t.Header.Interval);
    t.Header.ChannelCount = file.Header.ChannelCount;
    view.ShowChannelCount(t.Header.ChannelCount);

    QString listText;
    listText.reserve(3 * static_cast<qsizetype>(file.Channels.size()));
    view.ShowChannelListText(listText);
    for (std::size_t i = 0; i < file.Channels.size(); ++i) {
        const std::uint8_t channel = file.Channels[i];
        const int entry = static_cast<int>(i) + 1;
        t.ByteBuffer[entry + 11] = channel;
        // As ByteToHex() writes it, then a space, without a text of its own per channel.
        static constexpr char kHexDigits[] = "0123456789ABCDEF";
        const QChar text[3] = {QLatin1Char(kHexDigits[channel >> 4]),
                               QLatin1Char(kHexDigits[channel & 0x0F]), QLatin1Char(' ')};
        listText.append(text, 3);
        view.ShowChannelListText(listText);
        // The entry read past the list's capacity is shown, then has no place in it.
        if (entry > kMaxChannels) failAt(WodReadStep::ChannelList);
        t.ChannelList[entry] = channel;
    }

    const bool calibrated =
        (options.ReloadsCalibration ? LoadCoefficients(view) : RefreshCalibratedCaptions(view)) &&
        !options.CalibrationFailedBefore;

    const int n = t.Header.ChannelCount;
    const ColumnPolynomials columns(file.Channels, t.CoefTable);
    // The buffer of one frame, checked once for the whole decode (n is at most 129 here: a
    // longer list failed above).
    std::uint8_t* buffer = &t.ByteBuffer[1];
    (void)t.ByteBuffer[std::max(2 * n, 1)];
    if (n > 0) MapFrameSlots(1, steps.Slot);
    const std::size_t width = static_cast<std::size_t>(n);
    for (int k = 1; k <= file.FrameCount; ++k) {
        t.FrameCounter = k;
        const std::uint16_t* samples =
            file.Samples.data() + static_cast<std::size_t>(k - 1) * width;
        FillBuffer(buffer, samples, width);
        FrameRecord& frame = t.FrameTable[k];
        frame.Time = file.FrameTime(k);
        Convert(columns, samples, frame, t.RawTable[k]);
        view.YieldEvents();
    }

    // The last read: past the end of the file, or the slot that failed. Slot 0 comes after the
    // end was reached in the header or the channel list: it is never counted.
    if (steps.Slot > 0) t.FrameCounter = steps.Slot;
    std::copy(steps.SlotBytes.begin(), steps.SlotBytes.end(), buffer);
    failAt(WodReadStep::FrameSlot);
    FrameRecord& frame = t.FrameTable[steps.Slot];
    frame.Time = file.FrameTime(steps.Slot);
    std::array<std::uint16_t, kMaxChannels> samples{};
    for (std::size_t j = 0; j < width; ++j) {
        samples[j] =
            static_cast<std::uint16_t>(steps.SlotBytes[2 * j + 1] << 8 | steps.SlotBytes[2 * j]);
    }
    Convert(columns, samples.data(), frame, t.RawTable[steps.Slot]);
    failAt(WodReadStep::Channel);
    view.YieldEvents();
    t.FramesComplete = true;
    return calibrated;
}

}  // namespace

void DecodeWodFile(const QString& path, DecodeView& view, const DecodeOptions& options) {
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
    DecodeWodBytes(path, input, view, options);
}

void DecodeWodBytes(const QString& path, const QByteArray& input, DecodeView& view,
                    const DecodeOptions& options) {
    TelemetryTables& t = Telemetry();
    t.LastDecode = DecodeOutcome{};
    t.LastDecode.Path = path;
    bool calibrated = false;
    try {
        const WodReadResult read = ParseWodBytes(input, WodReadDepth::Steps);
        t.DecodedPath = path;
        t.LastDecode.InputBytes = input.size();
        t.LastDecode.Head = input.left(kTextCheckBytes);
        t.FramesComplete = false;
        calibrated = ReplayRead(read, view, options, t);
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

}  // namespace wod
