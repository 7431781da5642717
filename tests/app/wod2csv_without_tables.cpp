// wod2csv with process-wide telemetry tables that end the program the moment anything reaches
// for them: it works on the values it reads, and every test of it passes with this build too.

#include "app/wod2csv/wod2csv_program.h"

#include "decoding/telemetry_tables.h"

#include <cstdio>
#include <cstdlib>

namespace wod {

namespace {

[[noreturn]] void Touched(const char* what) {
    std::fprintf(stderr, "wod2csv reached for the telemetry tables (%s)\n", what);
    std::abort();
}

}  // namespace

TelemetryTables& Telemetry() { Touched("Telemetry"); }
void ResetTelemetry() { Touched("ResetTelemetry"); }
void MapFrameSlots(int, int) { Touched("MapFrameSlots"); }

}  // namespace wod

int main(int argc, char* argv[]) { return wod2csv::RunProgram(argc, argv); }
