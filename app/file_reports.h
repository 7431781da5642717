#pragma once

#include "app/archive_walk.h"

#include <vector>

namespace wod2csv {

// `wod2csv --report`: decodes each input as a conversion would and prints what it holds, one
// block per file (the lines of wod::FileReportText, the facts of the All Channels window's
// "File" tab), blocks parted by an empty line, on standard output. Writes no file. The
// calibration is loaded once, before any input; without it nothing is reported. Returns the
// exit status.
int RunReports(const std::vector<WalkedInput>& inputs);

}  // namespace wod2csv
