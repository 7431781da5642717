#pragma once

#include <QString>

#include <cstdio>

namespace wod2csv {

// Writes text to stream and flushes it, so that each line is out before the next file starts.
// Paths in it keep their own bytes (see wod::PathFromBytes). Returns false, and remembers it,
// when the write failed (a full disk, a closed pipe).
bool Print(std::FILE* stream, const QString& text);

// Whether a write of Print() failed in this run.
bool OutputFailed();

// Says on standard error (or, when that is what failed, on standard output) which output could
// not be written and why.
void ReportOutputFailure();

}  // namespace wod2csv
