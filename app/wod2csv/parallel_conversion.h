#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

namespace wod2csv {

// How the conversion of one input ended.
struct InputOutcome {
    enum Kind { Converted, Failed, Skipped };
    Kind kind = Failed;
    bool error = false;         // an error was shown for it
    bool outputFailed = false;  // a write of the program's own output failed
    bool lost = false;          // its worker ended (or could not start) before telling
};

// Converts inputs in `jobs` worker processes at a time (-j N). runs: every input index once, in
// runs that one worker converts in order (the inputs of one export); each worker takes the next
// run in input order once it has finished its last, so that workers that could not be started
// leave their share to those that did (and with none, the inputs are converted here, one at a
// time). A worker calls convert(i) with its printed text kept; the text of each input is
// written, and done(i, outcome) called, in input order, as soon as that input and all earlier
// ones are done. An input whose worker ended before telling its outcome comes to done() as
// lost. Returns false when writing the output failed; the workers are ended then.
bool RunInWorkers(const std::vector<std::vector<qsizetype>>& runs, int jobs,
                  const std::function<InputOutcome(qsizetype)>& convert,
                  const std::function<void(qsizetype, const InputOutcome&)>& done);

}  // namespace wod2csv
