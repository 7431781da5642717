#include "app/wod2csv/console_view.h"

#include "app/wod2csv/console_output.h"

#include "decoding/channel_captions.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

namespace wod2csv {

namespace {

volatile std::sig_atomic_t pendingInterrupt = 0;

extern "C" void OnInterrupt(int signal) {
    if (!wod::ExportPending()) {
        // Nothing would be left behind.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    pendingInterrupt = signal;
}

void WriteLine(std::FILE* stream, const QString& text) { Print(stream, text + u'\n'); }

// The error box's text with its subject (a path) in shell-escape quoting, so that a name with a
// newline does not break the three lines. The box reads "The following error with " subject
// " occured: " CR LF "Error # " ...; the subject is what comes before the last " occured: ".
QString WithQuotedSubject(const QString& text) {
    static const QString kBefore = QStringLiteral("The following error with ");
    static const QString kAfter = QStringLiteral(" occured: \r\nError # ");
    const qsizetype end = text.lastIndexOf(kAfter);
    if (!text.startsWith(kBefore) || end < kBefore.size()) return text;
    return kBefore + wod::ShellQuoted(text.mid(kBefore.size(), end - kBefore.size())) +
           text.mid(end);
}

}  // namespace

void ConsoleView::RefreshChannelCaptions() {
    // Fails where the window's channel grid would.
    wod::ReadChannelCaptions(wod::Telemetry());
}

void ConsoleView::ShowError(const QString& text) {
    ++errors_;
    QString lines = WithQuotedSubject(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Anything the decode printed to standard output so far comes first.
    std::fflush(stdout);
    WriteLine(stderr, lines);
}

void ConsoleView::DecodeFinished() {
    // Only an export in place is a file converted.
    if (!exported_.written) {
        ++errors_;
        return;
    }
    const QString exportPath = std::exchange(exported_, {}).path;
    ++finished_;
    if (quiet_) return;
    const wod::TelemetryTables& t = wod::Telemetry();
    WriteLine(stdout,
              QStringLiteral("%1 -> %2 (%3 frames)")
                  .arg(wod::ShellQuoted(t.DecodedPath),
                       wod::ShellQuoted(exportTarget_.isEmpty() ? exportPath : exportTarget_))
                  .arg(t.FrameCounter - 1));
}

wod::DecodeOptions ConsoleView::Options() const {
    wod::DecodeOptions options;
    options.ReloadsCalibration = !calibrationLoaded_;
    if (!exportTarget_.isEmpty()) {
        options.OpenExport = [target = exportTarget_](const QString&) {
            return std::make_unique<wod::CsvExportFile>(target);
        };
    }
    return options;
}

void ConsoleView::YieldEvents() { EndIfInterrupted(); }

void ConsoleView::CatchInterrupts() {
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

void ConsoleView::EndIfInterrupted() {
    const int signal = pendingInterrupt;
    if (signal == 0) return;
    wod::DiscardPendingExport();
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace wod2csv
