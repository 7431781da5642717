// wodfetch: keeps a local copy of the WOD files of a folder of the archive server up to date.

#include "app/wodfetch/fetch_console.h"
#include "app/wodfetch/wodfetch_options.h"

#include "fetch/cache_folder.h"
#include "fetch/curl_connection.h"
#include "fetch/mirror_run.h"
#include "fetch/server_login.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <csignal>
#include <cstdio>

namespace {

// Holds 0 until a signal arrives, then its number. The transfers get a pointer to it, and main
// reads it at the end to choose the exit status.
std::atomic<int> g_interrupt{0};

// Does no more than store the number, because little else is allowed inside a signal handler.
extern "C" void OnInterrupt(int signal) { g_interrupt.store(signal); }

void CatchInterrupts() {
    // The flags stay zero, so SA_RESTART is off and a blocking system call can return early on a
    // signal.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    wodfetch::Options options;
    if (const std::optional<int> status = wodfetch::ParseArguments(app.arguments(), options))
        return *status;

    // The login is cut from the address that names the cache folder and goes to the mirror;
    // options.Url keeps it for TakeLogin below.
    QUrl folder = options.Url;
    folder.setUserInfo(QString());
    QString dir;
    if (options.Dir) {
        dir = *options.Dir;
    } else {
        QString problem;
        const std::optional<QString> cache = fetch::CacheFolder(folder, &problem);
        if (!cache) {
            wodfetch::PrintError(problem);
            return wodfetch::kExitUsage;
        }
        dir = *cache;
    }
    const QFileInfo dirInfo(dir);
    if (dirInfo.exists() && !dirInfo.isDir()) {
        wodfetch::PrintError(QStringLiteral("%1 is not a folder").arg(dir));
        return wodfetch::kExitUsage;
    }
    // A dry run leaves the disk alone here, so a missing folder is no error for it.
    if (!options.DryRun && !dirInfo.exists() && !QDir().mkpath(dir)) {
        wodfetch::PrintError(QStringLiteral("cannot make the folder %1").arg(dir));
        return wodfetch::kExitFailed;
    }
    if (!fetch::InitialiseTransfers()) {
        wodfetch::PrintError(QStringLiteral("libcurl could not start"));
        return wodfetch::kExitFailed;
    }

    fetch::MirrorOptions mirror;
    mirror.Folder = folder;
    mirror.Dir = dir;
    mirror.Recursive = options.Recursive;
    mirror.DryRun = options.DryRun;
    mirror.Jobs = options.Jobs;
    mirror.Retries = options.Retries;
    mirror.Since = options.Since;
    // One option sets both limits; without it the defaults of the transfer settings stay in force.
    if (options.Timeout) {
        mirror.Transfer.ConnectSeconds = *options.Timeout;
        mirror.Transfer.StallSeconds = *options.Timeout;
    }
    mirror.Transfer.FtpPort = options.FtpPort;
    mirror.Transfer.ExplicitTls = options.ExplicitTls;
    if (options.CaFile) mirror.Transfer.CaFile = QFile::encodeName(*options.CaFile);
    QString loginNote;
    fetch::TakeLogin(options.Url, mirror.Transfer, &loginNote);
    // A note about the login is shown and the run goes on.
    if (!loginNote.isEmpty()) wodfetch::PrintError(loginNote);
    mirror.Transfer.Interrupt = &g_interrupt;

    CatchInterrupts();
    fetch::MirrorProgress progress;
    // The transfers count into the same progress object that the console reads in Tick, so it has
    // to outlive RunMirror.
    mirror.Transfer.BytesMoved = &progress.BytesMoved;
    wodfetch::FetchConsole console(options.Quiet, options.DryRun, progress);
    fetch::MirrorTotals totals;
    const bool ran = fetch::RunMirror(mirror, console, progress, &totals, [&] { console.Tick(); });
    // Called even when the run failed, so that no progress line is left on the terminal.
    console.Finish();
    if (!ran) return wodfetch::kExitFailed;
    wodfetch::PrintClosingLine(totals, options.DryRun, dir);
    // An interrupt outranks failed or skipped files: SIGINT, number 2, gives 130 and SIGTERM,
    // number 15, gives 143.
    if (const int signal = g_interrupt.load()) return 128 + signal;
    return totals.Failed > 0 || totals.Skipped > 0 || totals.StateNotWritten ? wodfetch::kExitFailed
                                                                             : wodfetch::kExitOk;
}
