#pragma once

#include "app/wod2csv/archive_walk.h"

#include "decoding/channel_limits.h"
#include "decoding/limit_excursions.h"
#include "decoding/telemetry_tables.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace wod2csv {

inline constexpr int kExitWarningExcursions = 3;
inline constexpr int kExitCriticalExcursions = 4;

// The whole of `wod2csv --check`: the inputs read as one timeline, streamed as the merge streams
// it (duplicates and gaps as the merge has them; a file read when the timeline reaches it and
// dropped after its last frame), the excursions of the limits (given, or the default file)
// printed on standard output, tab-separated, oldest first, after a header line, each as soon as
// no run still open began before it; no file is written. Memory follows the files that overlap
// in time and the excursions that wait for an earlier one, not the archive's length.
// Closes with "N files, F frames, E excursions (W warning, C critical), S skipped" on standard
// error. Returns 4 with a critical excursion, else 3 with a warning one, else 1 after an error
// (limits missing or bad, the calibration, a file skipped or failed), else 0.
int RunCheck(const std::optional<QString>& limitsFile, bool portable, bool quiet,
             const WalkedInputs& inputs, const QString& calibrationPath);

// The limits `--report` adds to its blocks: those of limitsFile, or the default file, or none
// when no default file is there. A file that cannot be used is told on standard error and sets
// failed; then there are none.
std::shared_ptr<const wod::ChannelLimits> LimitsForReport(const std::optional<QString>& limitsFile,
                                                          bool& failed);

// The "Excursion: " lines of the file the tables hold, each ended by LF.
QString ExcursionReportLines(const wod::TelemetryTables& tables, const wod::ChannelLimits& limits);

}  // namespace wod2csv
