// Arbitrary bytes as a WOD file, decoded twice from the same tables: by the decode, which reads
// through ParseWodBytes(), and by the oracle, which parses the bytes as it goes. Any difference
// in the tables, the calls on the view or the export aborts.

#include "tests/decoding/decode_comparison.h"
#include "tests/fuzz/fuzz_support.h"

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Polynomials of every degree, an empty record, and the last channel number the table holds.
const char kCalibration[] =
    "C0,0,Battery,0,1.5e-4,0,0,0,0,V,0,0,d\n"
    "C2,2,Thermistor,112.17,-4.5e-3,8.0e-8,-7.1e-13,0,0,degC,0,0,d\n"
    "C3,3,Fifth,144.17,-1.0e-2,4.5e-7,-1.2e-11,1.7e-16,-9.9e-22,degC,0,0,d\n"
    "C4,4,Huge,-1e300,1e300,1e300,1e300,1e300,1e300,x,0,0,d\n"
    "C7,7,Comma,0,-1,0,0,0,0,x,0,0,d\n"
    "C129,129,Last,-5,0.25,0,0,0,0,x,0,0,d\n";

// The tables both decodes start from: the calibration loaded, and every entry holding
// something a decode that forgot to write it would show.
const wod::TelemetryTables& Before() {
    static const std::unique_ptr<wod::TelemetryTables> before = [] {
        fuzz::NullView view;
        if (!wod::ApplyCalibrationBytes(QByteArray(kCalibration), view)) std::abort();
        auto t = std::make_unique<wod::TelemetryTables>(wod::Telemetry());
        t->Header = {1, 2, 3, 4};
        for (int j = 1; j <= wod::kMaxChannels; ++j) t->ChannelList[j] = std::int16_t(j % 9);
        for (int v = 1; v <= wod::kByteBufferSize; ++v) t->ByteBuffer[v] = std::uint8_t(v);
        for (int k = 1; k <= wod::kFrameSlots; ++k) {
            t->FrameTable[k].Time = -k;
            for (int j = 1; j <= wod::kMaxChannels; ++j) {
                t->FrameTable[k].Values[j] = -j;
                t->RawTable[k][j] = std::uint16_t(k + j);
            }
        }
        return t;
    }();
    return *before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto scratch = std::make_unique<wod::TelemetryTables>();
    const wod::TelemetryTables& before = Before();
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // What follows the frames varies with the size, so that every input length tries another
    // ending: a calibration that failed before, a failing export, a view that finishes anyway.
    wodtest::DecodeSetting setting;
    setting.Options.ReloadsCalibration = false;
    setting.Options.CalibrationFailedBefore = size % 7 == 1;
    setting.FailingExport = size % 5 == 2;
    setting.Options.FinishesWithoutExport = size % 3 == 0;
    setting.FailingFinish = size % 11 == 3;

    const QStringList found =
        wodtest::CompareWithOracle(QStringLiteral("input.wod"), bytes, setting, before, *scratch);
    if (!found.isEmpty()) {
        std::fprintf(stderr, "decode and oracle differ: %s\n",
                     qPrintable(found.join(QStringLiteral("; "))));
        std::abort();
    }
    return 0;
}
