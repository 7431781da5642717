#pragma once

#include <QString>

#include <QByteArray>

#include <cstdio>

namespace wod2csv {

// Writes text to stream and flushes it, so that each line is out before the next file starts.
// Paths in it keep their own bytes (see wod::PathFromBytes). Returns false, and remembers it,
// when the write failed (a full disk, a closed pipe).
bool Print(std::FILE* stream, const QString& text);

// The same for bytes already in the output's encoding.
bool PrintBytes(std::FILE* stream, const QByteArray& bytes);

// Ends the run at once and without a word, as a killed `cat` would, when the reader of a pipe
// it writes to has gone (`wod2csv --merge - ... | head`): removes the temporary file of any
// export being written, then ends by SIGPIPE.
[[noreturn]] void EndForStoppedReader();

// Whether a write of Print() failed in this run.
bool OutputFailed();

// Says on standard error (or, when that is what failed, on standard output) which output could
// not be written and why.
void ReportOutputFailure();

}  // namespace wod2csv
