// Arbitrary bytes as a WOD file: the decode must end in an export or an error box, and never in
// a crash, a hang or undefined behaviour.

#include "tests/fuzz/fuzz_support.h"

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Nonzero polynomials of every degree, so that the conversion and the export format real
// numbers: channels 0 to 9 and 120 to 129, the others left empty.
const char kCalibration[] =
    "C0,0,Battery,0,1.5e-4,0,0,0,0,V,0,0,d\n"
    "C1,1,Current,-3.2768,1e-4,0,0,0,0,A,0,0,d\n"
    "C2,2,Thermistor,112.17,-4.5e-3,8.0e-8,-7.1e-13,0,0,degC,0,0,d\n"
    "C3,3,Fifth,144.17,-1.0e-2,4.5e-7,-1.2e-11,1.7e-16,-9.9e-22,degC,0,0,d\n"
    "C4,4,Huge,-1e300,1e300,1e300,1e300,1e300,1e300,x,0,0,d\n"
    "C5,5,Tiny,1e-300,-1e-300,0,0,0,1e-320,x,0,0,d\n"
    "C6,6,Quote\"d,0,1,0,0,0,0,x,0,0,d\n"
    "C7,7,Comma,0,-1,0,0,0,0,x,0,0,d\n"
    "C8,8,Square,0,0,1,0,0,0,x,0,0,d\n"
    "C9,9,Counter,0,1,0,0,0,0,count,0,0,d\n"
    "C120,120,High,5,0.5,0,0,0,0,x,0,0,d\n"
    "C129,129,Last,-5,0.25,0,0,0,0,x,0,0,d\n"
    "NOTES\n";

void LoadCalibrationOnce() {
    static const bool loaded = [] {
        fuzz::NullView view;
        const bool ok = wod::ApplyCalibrationBytes(QByteArray(kCalibration), view);
        if (!ok) std::abort();
        return ok;
    }();
    (void)loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LoadCalibrationOnce();
    // No reset between inputs (it would clear 6 MB of frames each time): a decode reads only
    // what it wrote itself, and the calibration never changes.
    // The decode of one input, all in memory: the calibration loaded once for the whole run (as
    // wod2csv does), the export written to a buffer. Files cost more than the decode itself.
    fuzz::NullView view;
    wod::DecodeWodBytes(
        QStringLiteral("input.wod"),
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
        view, fuzz::InMemoryOptions());
    return 0;
}
