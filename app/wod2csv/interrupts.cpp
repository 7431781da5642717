#include "app/wod2csv/interrupts.h"

#include "decoding/csv_export_file.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace wod2csv {

namespace {

std::atomic<int> pendingInterrupt = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
    if (!wod::CsvExportFile::AnyPending()) {
        // Nothing would be left behind.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    pendingInterrupt = signal;
}

}  // namespace

void CatchInterrupts() {
    // A reader of a pipe that stops early makes the next write to it fail (EPIPE) rather than
    // end the program there, while another thread's export may have a temporary file: the
    // failed write ends the run by SIGPIPE once every such file is gone.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void EndIfInterrupted() {
    const int signal = pendingInterrupt;
    if (signal == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    wod::CsvExportFile::DiscardAllAndRaise(signal);
}

}  // namespace wod2csv
