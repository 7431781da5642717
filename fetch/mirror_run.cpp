/*
 * Copies the WOD files of an FTP or HTTP folder into a local one with several worker threads that
 * share one queue of tasks. A folder task lists its folder, filters the entries and queues what is
 * left; a file task downloads into a hidden partial file, checks its size and renames it into
 * place. The state file, read before the workers start, tells which local files came from earlier
 * runs, so a later run can skip them, resume them or leave foreign files alone. The calling thread
 * meanwhile runs tick, saves the state about every two seconds, and joins the workers before the
 * last save.
 */
#include "fetch/mirror_run.h"

#include "fetch/remote_names.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace fetch {

namespace {

using Clock = std::chrono::steady_clock;

// One unit of work for a worker. The first task, the mirrored folder itself, has an empty Rel and
// a blank Entry, so names found in it become relative paths without a leading slash.
struct Task {
    bool IsFolder = false;
    QUrl Url;
    QByteArray Rel;  // a folder: "" or "a/b/"; a file: "a/b/x.wod"
    RemoteEntry Entry;
};

// Other is whatever exists but is no regular file, such as a folder or a symbolic link; such a
// thing is not taken for a copy of a listed file.
enum class LocalKind { Missing, File, Other };

// Size means something only for Kind File; it stays 0 otherwise, which lets a missing partial file
// stand for a resume position of 0.
struct LocalFile {
    LocalKind Kind = LocalKind::Missing;
    qint64 Size = 0;
};

// lstat does not follow links, so a link to a regular file gives Other, not File. Any failure of
// lstat, not just an absent file, gives Missing.
LocalFile Inspect(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode)) return {LocalKind::Other, 0};
    return {LocalKind::File, static_cast<qint64>(info.st_size)};
}

// True for https as well; the code takes every other scheme for FTP.
bool IsHttp(const QUrl& url) { return url.scheme().startsWith(u"http", Qt::CaseInsensitive); }

// The URL of a name listed in an FTP folder: the folder's address and the name's bytes,
// percent-encoded.
QUrl ChildUrl(const QUrl& folder, const QByteArray& name, bool isFolder) {
    // The path is taken in its encoded form and the name is encoded byte by byte, so a name in any
    // character set keeps its bytes: "a b.wod" under "/w" gives "/w/a%20b.wod". A slash or a
    // percent sign inside a name is encoded too and cannot split the path.
    QByteArray path = folder.path(QUrl::FullyEncoded).toUtf8();
    if (!path.endsWith('/')) path += '/';
    path += name.toPercentEncoding();
    if (isFolder) path += '/';
    QUrl url = folder;
    // TolerantMode reads the escapes as escapes. The default mode of setPath would take "%20" for
    // literal text and encode its percent sign once more.
    url.setPath(QString::fromUtf8(path), QUrl::TolerantMode);
    return url;
}

// The state of one run, shared by its workers. No code that holds mutex_ may report or print:
// outputMutex_ is taken before mutex_ where both are needed, and the reverse order could deadlock.
class Mirror {
public:
    Mirror(const MirrorOptions& options, MirrorOutput& output, MirrorProgress& progress)
        : options_(options), output_(output), progress_(progress) {
        // "wods//" becomes "wods", while "/" alone stays as it is. The paths below add their own
        // slash.
        root_ = options.Dir;
        while (root_.size() > 1 && root_.endsWith(u'/')) root_.chop(1);
        statePath_ = root_ + u'/' + QString::fromLatin1(kStateFileName);
    }

    bool Run(MirrorTotals* totals, const std::function<void()>& tick) {
        QString problem;
        // This must succeed before any worker starts: without the state, files fetched earlier
        // could not be told from the user's own.
        if (!ReadFetchState(statePath_, &state_, &problem)) {
            output_.Problem(problem);
            return false;
        }
        // The slash makes relative links resolve inside the folder: "x.wod" against "/w/mods"
        // would give "/w/x.wod", against "/w/mods/" it gives "/w/mods/x.wod".
        QUrl folder = options_.Folder;
        if (!folder.path().endsWith(u'/')) folder.setPath(folder.path() + u'/');
        queue_.push_back(Task{true, folder, QByteArray(), RemoteEntry()});

        std::vector<std::thread> workers;
        // Zero or a negative number of jobs still gives one worker, without which the queue would
        // never empty.
        const int jobs = std::max(1, options_.Jobs);
        for (int i = 0; i < jobs; ++i) workers.emplace_back([this] { Work(); });
        auto lastSave = Clock::now();
        {
            std::unique_lock lock(mutex_);
            // An empty queue alone is not the end, since a busy worker may be listing a folder
            // that brings more tasks. Both conditions are read under mutex_, under which a worker
            // also takes a task and raises busy_.
            while (!(queue_.empty() && busy_ == 0) && !Interrupted()) {
                wake_.wait_for(lock, std::chrono::milliseconds(200));
                // tick and SaveState run without the lock, so that the workers can go on;
                // SaveState also locks mutex_ itself.
                lock.unlock();
                tick();
                if (Clock::now() - lastSave > std::chrono::seconds(2)) {
                    SaveState();
                    lastSave = Clock::now();
                }
                lock.lock();
            }
        }
        wake_.notify_all();
        for (std::thread& worker : workers) worker.join();
        // Saves what changed after the last periodic save. With the workers joined, the totals can
        // then be read without a lock.
        SaveState();
        *totals = totals_;
        totals->StateNotWritten = stateFailed_;
        return true;
    }

private:
    bool Interrupted() const {
        return options_.Transfer.Interrupt && options_.Transfer.Interrupt->load() != 0;
    }

    // Writes a copy of the state, so that mutex_ is held for the copying and not for the disk
    // work. The flag is cleared together with the copying: a change made during the write sets it
    // again and goes into the next save.
    void SaveState() {
        if (options_.DryRun) return;
        FetchState copy;
        {
            std::lock_guard lock(mutex_);
            if (!stateChanged_) return;
            copy = state_;
            stateChanged_ = false;
        }
        std::lock_guard saving(saveMutex_);
        QString problem;
        const bool written = WriteFetchState(statePath_, copy, &problem);
        if (!written) Report(problem);
        std::lock_guard lock(mutex_);
        // A failed write leaves the state marked as changed, so the next call tries again.
        // stateFailed_ follows the latest attempt, and a later success clears it.
        if (!written) stateChanged_ = true;
        stateFailed_ = !written;
    }

    // Must not be called with outputMutex_ held, as the mutex is not recursive.
    void Report(const QString& text) {
        std::lock_guard lock(outputMutex_);
        output_.Problem(text);
    }

    // Adds to the total that field points to. It locks mutex_, so callers must have released it.
    void Count(qint64 MirrorTotals::*field, qint64 n = 1) {
        std::lock_guard lock(mutex_);
        totals_.*field += n;
    }

    // The loop of one worker, which uses its own connection for all its tasks. It ends on an
    // interrupt or when the queue is empty and no worker is busy.
    void Work() {
        CurlConnection connection(options_.Transfer);
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                // An idle worker stays while others are busy, because their listings may still
                // bring work. The time limit lets it notice an interrupt that comes without a
                // wake-up.
                while (queue_.empty() && busy_ > 0 && !Interrupted())
                    wake_.wait_for(lock, std::chrono::milliseconds(200));
                if (queue_.empty() || Interrupted()) {
                    wake_.notify_all();
                    return;
                }
                // Folders first, so that the count of files to fetch is soon whole.
                task = std::move(queue_.front());
                queue_.pop_front();
                // Raised under the same lock as the removal from the queue; otherwise the run
                // could look finished while this task is in hand.
                ++busy_;
            }
            if (task.IsFolder)
                ListFolder(connection, task);
            else
                FetchFile(connection, task);
            {
                std::lock_guard lock(mutex_);
                // Lowered only after the task is done, when a folder's children are already
                // queued, so the end condition cannot hold too early.
                --busy_;
            }
            wake_.notify_all();
        }
    }

    // Waits before another try, for longer each time; false when interrupted meanwhile.
    bool WaitBeforeRetry(int attempt) {
        // Attempt 0 waits 0.5 s, attempt 1 waits 1 s, attempt 2 waits 2 s; from attempt 6 on it
        // stays at 32 s. The short sleeps let an interrupt end the wait soon.
        const auto until = Clock::now() + std::chrono::milliseconds(500 << std::min(attempt, 6));
        while (Clock::now() < until) {
            if (Interrupted()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !Interrupted();
    }

    // Asks the server once per run and keeps the answer. The lock is held during the request, so
    // other workers wait for the answer instead of asking too. A failed request counts as no MLSD,
    // and LIST is then used for the whole run.
    bool UseMlsd(CurlConnection& connection, const QUrl& url) {
        std::lock_guard lock(featuresMutex_);
        if (!mlsd_) {
            QByteArray reply;
            const TransferResult result = connection.FtpFeatures(url, &reply);
            bool listed = false;
            if (result.Ok) {
                for (const QByteArray& line : reply.split('\n')) {
                    const QByteArray feature = line.trimmed().toUpper();
                    // MLST counts as well, since RFC 3659 has servers announce both commands by
                    // the MLST feature line.
                    listed = listed || feature == "MLSD" || feature.startsWith("MLSD ") ||
                             feature == "MLST" || feature.startsWith("MLST ");
                }
            }
            mlsd_ = listed;
        }
        return *mlsd_;
    }

    // Lists one folder, with retries, and queues its wanted entries. A listing that fails for good
    // counts as one failure and the run goes on with the other tasks.
    void ListFolder(CurlConnection& connection, const Task& task) {
        const QString printable = PrintableUrl(task.Url);
        QByteArray body;
        Listing listing;
        for (int attempt = 0;; ++attempt) {
            body.clear();
            TransferResult result;
            // Handed to HttpPage by pointer; the links of the page are resolved against the
            // address it holds after the call.
            QUrl base = task.Url;
            if (IsHttp(task.Url)) {
                result = connection.HttpPage(task.Url, &body, &base);
            } else {
                const bool mlsd = UseMlsd(connection, task.Url);
                result = connection.FtpListing(task.Url, mlsd, &body);
                if (result.Ok) {
                    listing = mlsd ? ParseMlsd(body)
                                   : ParseList(body, QDateTime::currentSecsSinceEpoch());
                }
            }
            if (result.Ok && IsHttp(task.Url)) listing = ParseIndexPage(body, base);
            if (result.Ok) break;
            if (result.Interrupted) return;
            // With Retries at 3 there are up to four tries, with waits of 0.5, 1 and 2 s between
            // them.
            if (result.Transient && attempt < options_.Retries && WaitBeforeRetry(attempt))
                continue;
            if (Interrupted()) return;
            Report(QStringLiteral("%1: %2").arg(printable, result.Error));
            Count(&MirrorTotals::Failed);
            return;
        }

        std::vector<Task> found;
        for (const ForeignLink& link : listing.Foreign) {
            Report(QStringLiteral("%1: skipped %2: a link outside the folder")
                       .arg(printable, QuotedName(link.Text)));
            Count(&MirrorTotals::Skipped);
        }
        for (const RemoteEntry& entry : listing.Entries) {
            // Unwanted entries are dropped before the name check, so a bad name is reported only
            // for a file or folder that would have been used.
            const bool wanted = entry.IsFolder ? options_.Recursive : IsWodName(entry.Name);
            if (!wanted) continue;
            if (const std::optional<QString> problem = NameProblem(entry.Name)) {
                Report(QStringLiteral("%1: skipped %2: %3")
                           .arg(printable, QuotedName(entry.Name), *problem));
                Count(&MirrorTotals::Skipped);
                continue;
            }
            Task child;
            child.IsFolder = entry.IsFolder;
            child.Url =
                entry.Url.isValid() ? entry.Url : ChildUrl(task.Url, entry.Name, entry.IsFolder);
            child.Rel = task.Rel + entry.Name + (entry.IsFolder ? "/" : "");
            child.Entry = entry;
            if (!child.IsFolder) {
                {
                    // Listed is called before the filters below, so it also gets files that Only
                    // or Decide leaves out.
                    std::lock_guard listed(outputMutex_);
                    output_.Listed(child.Rel, entry);
                }
                if (options_.ListOnly) continue;
                if (!options_.Only.isEmpty() && !options_.Only.contains(child.Rel)) continue;
                if (!Decide(child)) continue;
            }
            found.push_back(std::move(child));
        }
        // All children go in under one lock, after the slow work of Decide. Folders go to the
        // front one by one, so "a/" and "b/" are taken as "b/", "a/"; files keep the order of the
        // listing.
        std::lock_guard lock(mutex_);
        for (Task& child : found) {
            if (child.IsFolder) {
                queue_.push_front(std::move(child));
            } else {
                ++progress_.FilesQueued;
                queue_.push_back(std::move(child));
            }
        }
    }

    QString LocalPath(const QByteArray& rel) const { return root_ + u'/' + QString::fromUtf8(rel); }

    // "a/b/x.wod" gives "a/b/.x.wod.part". Without a slash lastIndexOf gives -1, so the folder is
    // empty and "x.wod" gives ".x.wod.part". Staying in the folder of the final file lets a plain
    // rename finish the copy.
    QString PartialPath(const QByteArray& rel) const {
        const qsizetype slash = rel.lastIndexOf('/');
        const QByteArray folder = rel.left(slash + 1);
        const QByteArray name = rel.mid(slash + 1);
        return root_ + u'/' + QString::fromUtf8(folder + '.' + name + ".part");
    }

    // Whether a listed file is to be fetched (false: up to date, left alone or not wanted).
    bool Decide(const Task& task) {
        const RemoteEntry& entry = task.Entry;
        // A file whose listing gives no time passes this test. Files left out here are not counted
        // as skipped.
        if (options_.Since && entry.Time && *entry.Time < *options_.Since) return false;
        const LocalFile local = Inspect(LocalPath(task.Rel));
        std::optional<StateEntry> known;
        {
            std::lock_guard lock(mutex_);
            const auto it = state_.constFind(task.Rel);
            if (it != state_.constEnd()) known = *it;
        }
        const bool fetchedBefore = known && !known->Partial;
        // Only a complete state entry shows that a local file came from an earlier run. A file
        // without one, or anything that is no regular file, is never overwritten.
        if (local.Kind == LocalKind::Other || (local.Kind == LocalKind::File && !fetchedBefore)) {
            Report(QStringLiteral("%1: skipped: %2 is already there and was not fetched by "
                                  "wodfetch; left alone")
                       .arg(PrintableUrl(task.Url), LocalPath(task.Rel)));
            Count(&MirrorTotals::Skipped);
            return false;
        }
        if (IsHttp(task.Url)) return true;  // asked by a conditional request
        // Up to date needs the local, the recorded and the listed size to agree, and the times
        // too: 12:34:56 from MLSD matches 12:34 from LIST. When the listing lacks a size or a
        // time, the file is fetched again, as is one deleted locally.
        if (fetchedBefore && local.Kind == LocalKind::File && local.Size == known->Size &&
            entry.Size && *entry.Size == known->Size && entry.Time &&
            SameTime(*entry.Time, entry.Precision, known->Time, known->Precision)) {
            Count(&MirrorTotals::UpToDate);
            return false;
        }
        return true;
    }

    // Makes the folders of rel inside DIR; a part that is there but no folder (a link, a
    // file) stops it, so that nothing is written outside DIR.
    bool MakeFolders(const QByteArray& rel, QString* problem) {
        const QList<QByteArray> parts = rel.split('/');
        QString path = root_;
        // Stops before the last part, the file name: "a/b/x.wod" checks "a" and then "a/b".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            path += u'/' + QString::fromUtf8(parts[i]);
            // Check, creation and insertion share one lock, so two workers that need the same new
            // folder do not race to make it.
            std::lock_guard lock(foldersMutex_);
            if (madeFolders_.contains(path)) continue;
            struct stat info {};
            const QByteArray native = QFile::encodeName(path);
            if (::lstat(native.constData(), &info) != 0) {
                if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
                    *problem = QStringLiteral("cannot make the folder %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
                    return false;
                }
            } else if (!S_ISDIR(info.st_mode)) {
                *problem = QStringLiteral("%1 is not a folder").arg(path);
                return false;
            }
            madeFolders_.insert(path);
        }
        return true;
    }

    // Fetches one file, resuming a partial copy where it can. Each way out except an interrupt
    // raises FilesDone, here or in Complete; after an interrupt the partial file stays for a later
    // run.
    void FetchFile(CurlConnection& connection, const Task& task) {
        const QString url = PrintableUrl(task.Url);
        const QString finalPath = LocalPath(task.Rel);
        const QString partialPath = PartialPath(task.Rel);
        const RemoteEntry& entry = task.Entry;
        const bool http = IsHttp(task.Url);
        const auto fail = [&](const QString& text) {
            Report(QStringLiteral("%1: %2").arg(url, text));
            Count(&MirrorTotals::Failed);
            ++progress_.FilesDone;
        };
        StateEntry identity;
        identity.Partial = true;
        // -1 stands for a size or time that the listing does not give.
        identity.Size = entry.Size.value_or(-1);
        identity.Time = entry.Time.value_or(-1);
        identity.Precision = entry.Precision;
        Validators validators;
        std::optional<StateEntry> known;
        {
            std::lock_guard lock(mutex_);
            const auto it = state_.constFind(task.Rel);
            if (it != state_.constEnd()) known = *it;
        }
        // The validators are sent only while the complete copy is still there. If it was deleted,
        // a "not modified" answer would leave the user without the file.
        if (http && known && !known->Partial && Inspect(finalPath).Kind == LocalKind::File) {
            validators.Etag = known->Etag;
            validators.LastModified = known->LastModified;
        }
        validators.NewerThan = options_.Since;

        // A dry run makes no folders and leaves the state alone. FTP files were already judged by
        // Decide from the listing; for HTTP the server still has to be asked whether the file
        // changed.
        if (options_.DryRun) {
            if (http) {
                const TransferResult result =
                    connection.Download(task.Url, partialPath, 0, validators, true);
                if (!result.Ok) return fail(result.Error);
                ++progress_.FilesDone;
                if (result.NotModified) return Count(&MirrorTotals::UpToDate);
                Printed(url, finalPath, result.ContentLength);
            } else {
                ++progress_.FilesDone;
                Printed(url, finalPath, identity.Size);
            }
            return;
        }

        QString problem;
        if (!MakeFolders(task.Rel, &problem)) return fail(problem);
        // A partial file of another version of the file is not continued.
        LocalFile partial = Inspect(partialPath);
        const bool otherVersion =
            known && known->Partial &&
            (known->Size != identity.Size ||
             !SameTime(known->Time, known->Precision, identity.Time, identity.Precision));
        // For example, a partial file of 900 bytes is dropped when the listing now says 800. For
        // HTTP, one beside a complete entry goes as well, as that entry does not tell which
        // version the partial bytes belong to.
        if (partial.Kind == LocalKind::Other || otherVersion ||
            (entry.Size && partial.Size > *entry.Size) || (http && known && !known->Partial)) {
            QFile::remove(partialPath);
            partial = {};
        }
        // A partial file is continued without conditions, NewerThan included. The other validators
        // are empty here anyway: they need a complete entry, and with one the partial file was
        // removed above.
        if (partial.Kind == LocalKind::File && http) validators = Validators{};
        {
            std::lock_guard lock(mutex_);
            // Records which version the partial file belongs to. Were a complete entry replaced by
            // a partial one, an interrupted update would make Decide take the old copy for a
            // foreign file in the next run.
            if (!known || !known->Partial || otherVersion) {
                // The entry of a complete copy stays until the new one is in place.
                if (!known || known->Partial) {
                    state_.insert(task.Rel, identity);
                    stateChanged_ = true;
                }
            }
        }
        qint64 resumeFrom = partial.Size;
        for (int attempt = 0;; ++attempt) {
            TransferResult result =
                connection.Download(task.Url, partialPath, resumeFrom, validators, false);
            if (result.Interrupted) return;
            if (result.RangeRefused) {
                // The server sends the whole file: start it again.
                QFile::remove(partialPath);
                // Reset along with the file, because the expected size below is counted from
                // resumeFrom.
                resumeFrom = 0;
                result = connection.Download(task.Url, partialPath, 0, validators, false);
                if (result.Interrupted) return;
            }
            if (result.Ok && result.NotModified) {
                ++progress_.FilesDone;
                return Count(&MirrorTotals::UpToDate);
            }
            if (result.Ok) {
                LocalFile got = Inspect(partialPath);
                if (got.Kind == LocalKind::Missing) {
                    // An empty file gives no byte to write.
                    QFile empty(partialPath);
                    if (!empty.open(QIODevice::WriteOnly)) return fail(empty.errorString());
                    empty.close();
                    got = Inspect(partialPath);
                }
                qint64 expected = entry.Size.value_or(-1);
                // The length of an HTTP answer covers only the bytes sent now: resuming at 600
                // with a length of 400 expects 1000. It takes precedence over the listed size;
                // with neither known, the size is not checked.
                if (http && result.ContentLength >= 0) expected = resumeFrom + result.ContentLength;
                if (expected >= 0 && got.Size != expected) {
                    result.Ok = false;
                    // A wrong size is treated like a broken transfer, so the retry below can
                    // continue a short file from where it stopped.
                    result.Transient = true;
                    result.Error =
                        QStringLiteral("received %1 of %2 bytes").arg(got.Size).arg(expected);
                } else {
                    return Complete(task, got.Size, result, url, finalPath, partialPath);
                }
            }
            if (result.Transient && attempt < options_.Retries && WaitBeforeRetry(attempt)) {
                // The size on disk decides where to go on, whatever the failed attempt reported. A
                // file already longer than listed cannot be continued and starts again.
                resumeFrom = Inspect(partialPath).Size;
                if (entry.Size && resumeFrom > *entry.Size) {
                    QFile::remove(partialPath);
                    resumeFrom = 0;
                }
                continue;
            }
            if (Interrupted()) return;
            // A partial file that could not be written (a full disk) is not kept: its room
            // is what the state file needs.
            if (result.WriteFailed) QFile::remove(partialPath);
            return fail(result.Error);
        }
    }

    // Puts the finished partial file in place and records it as complete. For HTTP the time and
    // validators come from the answer, for FTP the time comes from the listing, so that the next
    // run compares like with like.
    void Complete(const Task& task, qint64 size, const TransferResult& result, const QString& url,
                  const QString& finalPath, const QString& partialPath) {
        const bool http = IsHttp(task.Url);
        StateEntry done;
        done.Size = size;
        if (http) {
            done.Time = result.FileTime;
            done.Precision = result.FileTime >= 0 ? TimePrecision::Second : TimePrecision::None;
            done.Etag = result.Etag;
            done.LastModified = result.LastModified;
        } else {
            done.Time = task.Entry.Time.value_or(-1);
            done.Precision = task.Entry.Precision;
        }
        // The rename and the state entry go together: an interrupt is seen only between
        // files, so the state written on the way out lists every file in place.
        if (::rename(QFile::encodeName(partialPath).constData(),
                     QFile::encodeName(finalPath).constData()) != 0) {
            Report(QStringLiteral("%1: cannot rename %2 to %3: %4")
                       .arg(url, partialPath, finalPath,
                            QString::fromLocal8Bit(std::strerror(errno))));
            Count(&MirrorTotals::Failed);
            ++progress_.FilesDone;
            return;
        }
        if (done.Time >= 0) {
            // The copy carries the server's time, as the listing gives it.
            struct timespec times[2] = {{done.Time, 0}, {done.Time, 0}};
            // Sets access and modification time. A failure is ignored: the copy is complete, and
            // Decide compares the recorded time, not the one on disk.
            std::ignore = ::utimensat(AT_FDCWD, QFile::encodeName(finalPath).constData(), times, 0);
        }
        {
            std::lock_guard lock(mutex_);
            state_.insert(task.Rel, done);
            stateChanged_ = true;
            ++totals_.Fetched;
            totals_.Bytes += size;
        }
        ++progress_.FilesDone;
        Printed(url, finalPath, size);
    }

    // Reports one file. Only a dry run counts here, since Complete has already counted a real
    // fetch; an unknown size of -1 adds no bytes.
    void Printed(const QString& url, const QString& path, qint64 bytes) {
        std::lock_guard lock(outputMutex_);
        if (options_.DryRun) {
            std::lock_guard counting(mutex_);
            ++totals_.Fetched;
            if (bytes > 0) totals_.Bytes += bytes;
        }
        output_.Fetched(url, path, bytes);
    }

    // Held by reference, so the caller's options, output and progress must outlive the run.
    const MirrorOptions& options_;
    MirrorOutput& output_;
    MirrorProgress& progress_;
    QString root_;
    QString statePath_;

    std::mutex mutex_;  // the queue, the state, the totals
    std::condition_variable wake_;
    std::deque<Task> queue_;
    // Tasks taken from the queue and not yet finished; guarded by mutex_.
    int busy_ = 0;
    FetchState state_;
    bool stateChanged_ = false;
    bool stateFailed_ = false;
    MirrorTotals totals_;

    std::mutex saveMutex_;
    // Keeps calls to output_ one at a time.
    std::mutex outputMutex_;
    std::mutex featuresMutex_;
    // Empty until the first FTP folder is listed; guarded by featuresMutex_.
    std::optional<bool> mlsd_;
    std::mutex foldersMutex_;
    // Full paths already checked or made in this run, which are not looked at again.
    QSet<QString> madeFolders_;
};

}  // namespace

// Each call builds a new Mirror, so the queue, the totals and the remembered folders do not carry
// over to another run.
bool RunMirror(const MirrorOptions& options, MirrorOutput& output, MirrorProgress& progress,
               MirrorTotals* totals, const std::function<void()>& tick) {
    Mirror mirror(options, output, progress);
    return mirror.Run(totals, tick);
}

}  // namespace fetch
