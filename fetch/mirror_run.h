#pragma once

#include "fetch/curl_connection.h"
#include "fetch/fetch_state.h"
#include "fetch/listing_parser.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

namespace fetch {

struct MirrorOptions {
    QUrl Folder;  // without user or password
    QString Dir;  // the local folder, as the user named it
    bool Recursive = false;
    bool DryRun = false;
    int Jobs = 4;
    int Retries = 3;
    std::optional<qint64> Since;  // seconds since 1970, UTC
    // Lists the folders and fetches nothing (each file goes to MirrorOutput::Listed).
    bool ListOnly = false;
    // When not empty, the paths relative to dir that are fetched; the others are left out.
    QSet<QByteArray> Only;
    TransferSettings Transfer;
};

struct MirrorTotals {
    qint64 Fetched = 0;
    qint64 Bytes = 0;
    qint64 UpToDate = 0;
    qint64 Skipped = 0;
    qint64 Failed = 0;
    bool StateNotWritten = false;  // the state file could not be written at the end
};

// Where a run's lines go; called from the transfer threads, one call at a time.
class MirrorOutput {
public:
    virtual ~MirrorOutput() = default;
    // A file complete in place (or, in a dry run, one that would be fetched; bytes -1 when
    // the server does not say).
    virtual void Fetched(const QString& url, const QString& path, qint64 bytes) = 0;
    // A note or an error, one line without the program's name.
    virtual void Problem(const QString& text) = 0;
    // A WOD file of a listing whose name passed the checks; rel is its path relative to dir.
    virtual void Listed(const QByteArray& rel, const RemoteEntry& entry) {
        (void)rel;
        (void)entry;
    }
};

// Progress figures the caller may read at any time while Run works.
struct MirrorProgress {
    std::atomic<qint64> FilesDone{0};
    std::atomic<qint64> FilesQueued{0};
    std::atomic<qint64> BytesMoved{0};
};

// Mirrors the WOD files of options.folder into options.dir over options.jobs connections.
// tick is called about five times a second on the calling thread while the run works.
// Returns false when the state file cannot be read (nothing is fetched then).
[[nodiscard]] bool RunMirror(const MirrorOptions& options, MirrorOutput& output,
                             MirrorProgress& progress, MirrorTotals* totals,
                             const std::function<void()>& tick);

}  // namespace fetch
