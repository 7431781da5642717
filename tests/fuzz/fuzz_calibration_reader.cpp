// Arbitrary bytes as the calibration file, and as one calibration number: the reader must end
// in a loaded table or an error box, never in a crash or undefined behaviour.

#include "tests/fuzz/fuzz_support.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const QString& CalibrationPath() {
    static const QString path = [] {
        const QString p = fuzz::ScratchPath("TaviCoef.csv");
        wod::SetCalibrationFilePath(p);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& path = CalibrationPath();
    fuzz::WriteScratchFile(path, data, size);
    // Each input from an empty table, so that a finding reproduces from its bytes alone.
    wod::TelemetryTables& t = wod::Telemetry();
    t.CoefTable = wod::CoefTableType{};
    // A channel list that reaches every record the captions can touch, and one beyond.
    t.Header.ChannelCount = size > 0 ? data[0] % 40 : 0;
    for (int j = 1; j <= 30; ++j) t.ChannelList[j] = static_cast<std::int16_t>((j * 5) % 131);
    fuzz::NullView view;
    wod::LoadCoefficients(view);

    try {
        (void)wod::ParseCalibrationNumber(
            QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const wod::DecodeFailure&) {
    }
    return 0;
}
