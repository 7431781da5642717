// Arbitrary bytes as a WOD file, read twice: by the pure reader and by the open command's
// decode. Both must agree on the failure number, or on the header, the frames and every
// converted value; a file read well must merge into a one-file timeline of its frames.

#include "tests/fuzz/fuzz_support.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/orbit_archive.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char kCalibration[] =
    "C0,0,Battery,0,1.5e-4,0,0,0,0,V,0,0,d\n"
    "C2,2,Thermistor,112.17,-4.5e-3,8.0e-8,-7.1e-13,0,0,degC,0,0,d\n"
    "C3,3,Fifth,144.17,-1.0e-2,4.5e-7,-1.2e-11,1.7e-16,-9.9e-22,degC,0,0,d\n"
    "C129,129,Last,-5,0.25,0,0,0,0,x,0,0,d\n";

// The open command's decode of the same bytes, in memory: the calibration loaded once for the
// whole run, the export written to a buffer, the failure number kept.
class CapturingView : public fuzz::NullView {
public:
    void ShowError(const QString& text) override {
        if (!text.contains(QLatin1String(wod::kCalibrationSubject))) {
            const qsizetype at = text.indexOf(QLatin1String("Error # "));
            number = text.mid(at + 8, text.indexOf(u'\r', at) - at - 8).toInt();
        }
    }
    int number = 0;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const wod::CalibrationRecords calibration = [] {
        fuzz::NullView view;
        Check(wod::ApplyCalibrationBytes(QByteArray(kCalibration), view));
        return wod::ParseCalibration(QByteArray(kCalibration));
    }();
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = QStringLiteral("input.wod");

    const wod::WodReadResult read = wod::ParseWodBytes(bytes);
    CapturingView view;
    wod::DecodeWodBytes(path, bytes, view, fuzz::InMemoryOptions());
    Check(read.Ok() == (view.number == 0));
    if (!read.Ok()) {
        Check(read.Failure->Number() == view.number);
        return 0;
    }
    const wod::WodFileData& file = *read.Data;
    const wod::TelemetryTables& t = wod::Telemetry();
    Check(file.FrameCount == t.FrameCounter - 1);
    Check(file.ChannelCount() == t.Header.ChannelCount);
    for (int k = 1; k <= file.FrameCount; ++k) {
        Check(file.FrameTime(k) == t.FrameTable[k].Time);
        for (int j = 1; j <= file.ChannelCount(); ++j) {
            const double value = wod::ConvertSample(
                (*calibration.Table)[file.Channels[static_cast<std::size_t>(j - 1)]],
                file.Raw(k, j));
            const double decoded = t.FrameTable[k].Values[j];
            Check(std::memcmp(&value, &decoded, sizeof value) == 0);
        }
    }

    wod::OrbitArchive archive(calibration.Table);
    archive.Add(path, read);
    archive.Merge();
    const int expected = file.Header.Interval == 0 ? 0 : file.FrameCount;
    Check(archive.RowCount() == expected);
    Check(archive.Counts().Duplicates == 0 && archive.Counts().Gaps == 0);
    for (int row = 0; row < archive.RowCount(); ++row) {
        Check(archive.SourceFrame(row) == row + 1);
        Check(archive.Time(row) == file.FrameTime(row + 1));
    }
    return 0;
}
