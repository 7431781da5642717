#pragma once

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/input_protection.h"

#include <QString>

#include <vector>

namespace wod2csv {

// The whole of `wod2csv --summary OUT.csv`, the calibration read from calibrationPath: one row
// per input file, ordered by the time of its first frame (files of the same time in the order
// given): "File", "Start", "End", "Frames", then for each channel of all files, in ascending
// number, its minimum, mean and maximum over the file's frames; empty where the file lacks the
// channel or has no frame. A file that fails to read or has an interval of 0 gives no row.
// Summarizes `jobs` files at a time; with one, two threads of their own read the files ahead. Tells
// on standard output what each input gave ("path: N frames", unless quiet) and ends with "N files,
// F frames, S skipped" on standard error. looks[i]: what TakeEachOnce() found at inputs[i]; the
// output check and the reads take it, so that no input is looked at by its path again. Returns the
// exit status.
int RunSummary(const QString& out, bool portable, bool quiet, int jobs, const WalkedInputs& inputs,
               const std::vector<InputLook>& looks, const QString& calibrationPath);

}  // namespace wod2csv
