#pragma once

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/wod2csv_options.h"

#include <vector>

namespace wod2csv {

// Converts each input to its export as the options say, -j N of them at a time; anyFolder: a
// folder was among the inputs given. Returns the exit status.
int RunConversions(const Options& options, const std::vector<WalkedInput>& inputs, bool anyFolder);

}  // namespace wod2csv
