// Arbitrary bytes as the calibration file, and as one calibration number: the reader must end
// in a loaded table or an error box, never in a crash or undefined behaviour.

#include "tests/fuzz/fuzz_support.h"

#include <QByteArray>

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // In memory: what the file reader adds (a bounded read of a regular file) is no parsing.
    // A copy, since a load that succeeds keeps its bytes.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Each input from an empty table, so that a finding reproduces from its bytes alone.
    wod::TelemetryTables& t = wod::Telemetry();
    t.CoefTable = wod::CoefTableType{};
    // A channel list that reaches every record the captions can touch, and one beyond.
    t.Header.ChannelCount = size > 0 ? data[0] % 40 : 0;
    for (int j = 1; j <= 30; ++j) t.ChannelList[j] = static_cast<std::int16_t>((j * 5) % 131);
    fuzz::NullView view;
    wod::ApplyCalibrationBytes(bytes, view);

    try {
        // A number is decided by its first kilobyte: anything longer is no number of a column.
        (void)wod::ParseCalibrationNumber(QString::fromUtf8(bytes.left(1024)));
    } catch (const wod::DecodeFailure&) {
    }
    return 0;
}
