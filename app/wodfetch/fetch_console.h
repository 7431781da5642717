#pragma once

#include "fetch/mirror_run.h"

#include <QElapsedTimer>
#include <QString>

namespace wodfetch {

// An error or a note on standard error, one line, after the program's name.
void PrintError(const QString& text);

// "fetched N (B bytes), up to date U, skipped K, failed F into DIR" on standard error.
void PrintClosingLine(const fetch::MirrorTotals& totals, bool dryRun, const QString& dir);

// A run's lines: one per file on standard output, problems on standard error, and on a
// terminal one progress line on standard error that the other lines pass over.
class FetchConsole : public fetch::MirrorOutput {
public:
    FetchConsole(bool quiet, bool dryRun, const fetch::MirrorProgress& progress);
    void Fetched(const QString& url, const QString& path, qint64 bytes) override;
    void Problem(const QString& text) override;
    // Redraws the progress line, at most a few times a second.
    void Tick();
    // Clears the progress line and flushes standard output.
    void Finish();

private:
    void ClearProgress();

    bool quiet_;
    bool dryRun_;
    bool showProgress_;
    bool progressShown_ = false;
    const fetch::MirrorProgress& progress_;
    QElapsedTimer clock_;
    qint64 lastDraw_ = -1;
};

}  // namespace wodfetch
