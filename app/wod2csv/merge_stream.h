#pragma once

#include "app/wod2csv/archive_walk.h"

#include "decoding/telemetry_tables.h"
#include "decoding/timeline_stream.h"

#include <QString>

#include <memory>
#include <vector>

namespace wod2csv {

// Writes the timeline of the stream to out ("-": standard output), as WriteMergedTimeline()
// writes an archive's, taking the rows as the stream makes them. Returns the size written.
// Throws DecodeFailure, the rows not taken left in the stream; ends the run quietly when the
// reader of a pipe stopped.
qint64 WriteStreamedTimeline(wod::TimelineStream& stream, const QString& out, bool portable);

// The merge of RunMerge() once the output and the calibration passed: every input looked at in
// order and told as ReadIntoArchive() tells it ("path: N frames" on standard output unless
// quiet, why one gives nothing on standard error), then the timeline streamed to out, and the
// summary. Memory follows the files that overlap in time, not the number of inputs: the inputs
// are let go once looked at (the stream keeps the paths of the files). Returns the exit status.
int MergeStreamed(const QString& out, bool portable, bool quiet, WalkedInputs inputs,
                  std::shared_ptr<const wod::CoefTableType> calibration);

}  // namespace wod2csv
