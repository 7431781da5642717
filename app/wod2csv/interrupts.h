#pragma once

namespace wod2csv {

// Ctrl-C, SIGTERM and SIGHUP end the program at once, unless an export's temporary file may be
// there: then they end it at the next look (EndIfInterrupted), by whichever thread comes to one
// first, once every thread's temporary file is removed. Signals that are ignored (nohup) stay
// ignored.
void CatchInterrupts();

// Ends the program by the interrupt that came, if one did. Safe to call from any thread.
void EndIfInterrupted();

}  // namespace wod2csv
