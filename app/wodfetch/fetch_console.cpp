/*
 * Writes the lines of a mirror run and keeps its progress line from mixing with them. Every write
 * is made under one mutex for the whole process, so lines from different threads stay whole. The
 * progress line stands without a line end on standard error; Fetched and Problem wipe it before
 * they write, and a later Tick draws it again. PrintError and PrintClosingLine know nothing of it,
 * so Finish has to come before them once Tick has drawn.
 */
#include "app/wodfetch/fetch_console.h"

#include <QByteArray>

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace wodfetch {

namespace {

std::mutex g_consoleMutex;

// Picks the unit by powers of 1024: 1023 gives "1023 B", 1536 gives "1.5 KiB" and 5242880 gives
// "5.0 MiB". There is no larger unit than MiB.
QString Bytes(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

}  // namespace

void PrintError(const QString& text) {
    std::lock_guard lock(g_consoleMutex);
    Write(stderr, QStringLiteral("wodfetch: %1\n").arg(text));
}

// dir is filled in last, so a percent sign in a folder name cannot be taken for a place marker by
// a later arg call.
void PrintClosingLine(const fetch::MirrorTotals& totals, bool dryRun, const QString& dir) {
    std::lock_guard lock(g_consoleMutex);
    Write(stderr, QStringLiteral("%1 %2 (%3 bytes), up to date %4, skipped %5, failed %6 into %7\n")
                      .arg(dryRun ? QStringLiteral("would fetch") : QStringLiteral("fetched"))
                      .arg(totals.Fetched)
                      .arg(totals.Bytes)
                      .arg(totals.UpToDate)
                      .arg(totals.Skipped)
                      .arg(totals.Failed)
                      .arg(dir));
}

// Progress needs a terminal on standard error, as its control sequences would only litter a file
// or a pipe. The clock starts here, so the rate and the time left count from construction.
FetchConsole::FetchConsole(bool quiet, bool dryRun, const fetch::MirrorProgress& progress)
    : quiet_(quiet),
      dryRun_(dryRun),
      showProgress_(!quiet && ::isatty(STDERR_FILENO) == 1),
      progress_(progress) {
    clock_.start();
}

// The caller must hold g_consoleMutex already; locking it again here would deadlock, as std::mutex
// is not recursive. The sequence returns to the first column and erases to the end of the line.
void FetchConsole::ClearProgress() {
    if (!progressShown_) return;
    std::fputs("\r\033[K", stderr);
    progressShown_ = false;
}

void FetchConsole::Fetched(const QString& url, const QString& path, qint64 bytes) {
    if (quiet_) return;
    std::lock_guard lock(g_consoleMutex);
    ClearProgress();
    // A negative count stands for an unknown size and leaves the brackets out.
    const QString size = bytes >= 0 ? QStringLiteral(" (%1 bytes)").arg(bytes) : QString();
    // The four strings go into one arg call, which fills all markers at once: in chained calls the
    // "%20" of an encoded URL could be taken for a marker.
    Write(stdout, QStringLiteral("%1%2 -> %3%4\n")
                      .arg(dryRun_ ? QStringLiteral("would fetch ") : QString(), url, path, size));
    // Standard output has its own buffer; the flush gets this line out before the next progress
    // line is drawn on the other stream.
    if (showProgress_) std::fflush(stdout);
}

void FetchConsole::Problem(const QString& text) {
    std::lock_guard lock(g_consoleMutex);
    ClearProgress();
    Write(stderr, QStringLiteral("wodfetch: %1\n").arg(text));
}

void FetchConsole::Tick() {
    if (!showProgress_) return;
    const qint64 now = clock_.elapsed();
    // -1 means nothing was drawn yet, so the first call draws at once; after that at least 250 ms
    // lie between two draws.
    if (lastDraw_ >= 0 && now - lastDraw_ < 250) return;
    lastDraw_ = now;
    const qint64 done = progress_.FilesDone.load();
    const qint64 total = progress_.FilesQueued.load();
    const qint64 bytes = progress_.BytesMoved.load();
    const double seconds = static_cast<double>(now) / 1000.0;
    const qint64 rate = seconds > 0 ? static_cast<qint64>(static_cast<double>(bytes) / seconds) : 0;
    QString left = QStringLiteral("--:--");
    // Assumes that the remaining files take as long as the finished ones on average: 4 of 10 files
    // after 10 seconds give 10 / 4 * 6 = 15, shown as "0:15". With no file done the division has
    // no meaning and the dashes stay.
    if (done > 0 && total >= done) {
        const auto remaining = static_cast<qint64>(seconds / static_cast<double>(done) *
                                                   static_cast<double>(total - done));
        left = QStringLiteral("%1:%2")
                   .arg(remaining / 60)
                   .arg(remaining % 60, 2, 10, QLatin1Char('0'));
    }
    // The text begins with the erase sequence itself, so ClearProgress is not needed before a
    // redraw.
    std::lock_guard lock(g_consoleMutex);
    Write(stderr, QStringLiteral("\r\033[K%1 of %2 files, %3, %4/s, %5 left")
                      .arg(done)
                      .arg(total)
                      .arg(Bytes(bytes), Bytes(rate), left));
    progressShown_ = true;
}

void FetchConsole::Finish() {
    std::lock_guard lock(g_consoleMutex);
    ClearProgress();
    std::fflush(stdout);
}

}  // namespace wodfetch
