#pragma once

#include "app/wod2csv/archive_walk.h"

#include "decoding/channel_limits.h"

#include <vector>

namespace wod2csv {

// `wod2csv --report`: decodes each input as a conversion would and prints what it holds, one
// block per file (the lines of wod::FileReportText, the facts of the All Channels window's
// "File" tab), blocks parted by an empty line, on standard output. Writes no file. The
// calibration is loaded once, before any input; without it nothing is reported. Returns the
// exit status. With limits, each block ends with the file's excursions ("Excursion: " lines).
int RunReports(const WalkedInputs& inputs, const wod::ChannelLimits* limits = nullptr);

}  // namespace wod2csv
