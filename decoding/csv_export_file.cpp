#include "decoding/csv_export_file.h"

#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace wod {

namespace {

// Every CsvExportFile alive, for DiscardAll(). Process-wide: each file adds itself when it is
// made and takes itself out when it is destroyed. Exports may be written by several threads:
// the list, and every temporary name from its creation until it is recorded, are guarded by
// OpenExportsMutex(), so that DiscardAll() never misses one.
std::vector<CsvExportFile*>& OpenExports() {
    static std::vector<CsvExportFile*> exports;
    return exports;
}

std::mutex& OpenExportsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Counts from before a temporary file is created until after it is gone, so that it is never
// zero while one exists. Process-wide, for AnyPending() (lock-free, so a signal handler may
// read it); each file undoes its own count.
std::atomic<int> pendingExports = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// Set by AllowUnnamedFiles() (tests); process-wide until it is called again.
bool unnamedFilesAllowed = true;

FailureKind CreateFailureKind(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureKind::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EIO:
            return FailureKind::DeviceIoError;
        default:
            return FailureKind::PathFileAccessError;
    }
}

FailureKind RenameFailureKind(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureKind::PermissionDenied;
        case EISDIR:
        case ENOTDIR:
        case ENOTEMPTY:
        case EEXIST:
        case ENOENT:
            return FailureKind::PathFileAccessError;
        default:
            return FailureKind::DeviceIoError;
    }
}

// The folder part of path, with its trailing "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the link at path, whose own status is link, may be followed: it belongs to the caller
// or to root, or its folder is not sticky and world-writable (the kernel's protected-symlinks
// rule, applied whether or not the kernel applies it).
bool MayFollow(const std::string& path, const struct stat& link) {
    if (link.st_uid == ::geteuid() || link.st_uid == 0) return true;
    const std::string folder = FolderOf(path);
    struct stat info {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
    return (info.st_mode & S_ISVTX) == 0 || (info.st_mode & S_IWOTH) == 0;
}

// Where the export of path goes.
struct ExportTarget {
    std::string Path;      // the regular file to replace, or the name to create
    bool Through = false;  // a stream to write through (the path itself is opened)
};

[[noreturn]] void Refuse() { throw DecodeFailure(FailureKind::PathFileAccessError); }

// Looks at what is at path, following its links by the rule above, and tells where the export
// goes, or throws: only a regular file (or a name not there yet) is replaced.
ExportTarget TargetOf(const std::string& path, CsvExportFile::Streams streams) {
    // Links are followed one step at a time, each checked; the last name of the chain is where
    // a regular file is replaced or a new one created.
    constexpr int kMaxLinks = 40;  // as the kernel's own bound on a chain of links
    std::string last = path;
    for (int step = 0;; ++step) {
        struct stat own {};
        if (::lstat(last.c_str(), &own) != 0) break;
        if (!S_ISLNK(own.st_mode)) break;
        if (step >= kMaxLinks || !MayFollow(last, own)) Refuse();
        std::string target(PATH_MAX, '\0');
        const ssize_t size = ::readlink(last.c_str(), target.data(), target.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) Refuse();
        target.resize(static_cast<std::size_t>(size));
        last = target.front() == '/' ? target : FolderOf(last) + target;
    }
    // What the path leads to, as the kernel follows it (through /proc's links to pipes too).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) throw DecodeFailure(CreateFailureKind(errno));
        return {last, false};
    }
    if (S_ISREG(info.st_mode)) return {last, false};
    if ((S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) &&
        streams == CsvExportFile::Streams::WrittenThrough) {
        return {path, true};
    }
    Refuse();
}

}  // namespace

// A name of the folder's own (hidden, unique enough, ending ".tmp") at most limit bytes long:
// the export's name is cut to leave room.
static std::string TemporaryPath(const std::string& folder, const std::string& name,
                                 std::size_t limit) {
    const std::string suffix =
        QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull, 36)
            .toStdString();
    const std::size_t fixed = 1 + 1 + suffix.size() + 4;
    const std::size_t room = limit > fixed ? limit - fixed : 0;
    return folder + '.' + name.substr(0, std::min(room, name.size())) + '.' + suffix + ".tmp";
}

// The longest name the folder takes, when a name of NAME_MAX bytes was too long for it.
static std::size_t NameLimit(const std::string& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Makes a temporary name and calls create(name) with it until create succeeds (returns true)
// or fails otherwise than by the name being taken or too long; returns the name, or throws.
template <typename Create>
static std::string CreateTemporary(const std::string& folder, const std::string& name,
                                   const Create& create) {
    // Most file systems take NAME_MAX bytes; the folder's own limit is only asked of one that
    // did not.
    std::size_t limit = NAME_MAX;
    for (int attempt = 0;; ++attempt) {
        std::string path = TemporaryPath(folder, name, limit);
        if (create(path)) return path;
        const int error = errno;
        if (error == ENAMETOOLONG && limit == NAME_MAX) {
            limit = NameLimit(folder);
            if (limit < NAME_MAX) continue;
        }
        if (error != EEXIST || attempt >= 100) throw DecodeFailure(CreateFailureKind(error));
    }
}

// Whether /proc is there to name an unnamed file through, looked at by the first export.
// Process-wide and never reset: /proc does not come and go under a running program.
static bool ProcFilesystemMounted() {
    static const bool mounted = ::access("/proc/self/fd", X_OK) == 0;
    return mounted;
}

CsvExportFile::CsvExportFile(const QString& exportPath, Streams streams, Seen seen) {
    const std::string path = PathBytes(exportPath).toStdString();
    if (seen == Seen::Absent && unnamedFilesAllowed && ProcFilesystemMounted()) {
        // Nothing was there a moment ago: nothing to follow or refuse, unless something comes
        // there before the export is complete, which the commit then finds.
        const std::string folder = FolderOf(path);
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            exportPath_ = path;
            folder_ = folder;
            name_ = path.substr(folder.size());
            unnamed_ = true;
            linkStraightIn_ = true;
            const std::lock_guard<std::mutex> lock(OpenExportsMutex());
            OpenExports().push_back(this);
            return;
        }
    }
    const ExportTarget target =
        seen == Seen::RegularFile ? ExportTarget{path, false} : TargetOf(path, streams);
    exportPath_ = target.Path;
    if (target.Through) {
        fd_ = ::open(exportPath_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throw DecodeFailure(CreateFailureKind(errno));
        through_ = true;
        return;
    }
    folder_ = FolderOf(exportPath_);
    name_ = exportPath_.substr(folder_.size());
    // An unnamed file in the export's folder, given a name only once it is complete, leaves
    // nothing behind even when the process is killed. Naming it goes through /proc.
    if (unnamedFilesAllowed && ProcFilesystemMounted()) {
        fd_ =
            ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            const std::lock_guard<std::mutex> lock(OpenExportsMutex());
            OpenExports().push_back(this);
            return;
        }
    }
    // Where the file system has no unnamed files: a named one, hidden, unique, and created
    // exclusively so that no other file is ever written through it. The mode is that of any
    // new file (0666 less the umask).
    ++pendingExports;
    try {
        const std::lock_guard<std::mutex> lock(OpenExportsMutex());
        tempPath_ = CreateTemporary(folder_, name_, [this](const std::string& name) {
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd_ >= 0;
        });
        OpenExports().push_back(this);
    } catch (const DecodeFailure&) {
        --pendingExports;
        throw;
    }
}

void CsvExportFile::CheckPath(const QString& exportPath, Streams streams) {
    (void)TargetOf(PathBytes(exportPath).toStdString(), streams);
}

CsvExportFile::CsvExportFile(ThroughDescriptor through) : fd_(through.Fd), through_(true) {}

std::unique_ptr<CsvExportFile> CsvExportFile::ToStandardOutput() {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw DecodeFailure(FailureKind::DeviceIoError);
    return std::unique_ptr<CsvExportFile>(new CsvExportFile(ThroughDescriptor{fd}));
}

CsvExportFile::~CsvExportFile() {
    if (fd_ >= 0) ::close(fd_);
    {
        const std::lock_guard<std::mutex> lock(OpenExportsMutex());
        if (!discarded_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
        auto& exports = OpenExports();
        exports.erase(std::remove(exports.begin(), exports.end(), this), exports.end());
    }
    if (!through_ && (!unnamed_ || committing_)) --pendingExports;
}

void CsvExportFile::Write(const char* bytes, std::size_t size) {
    CheckNotDiscarded();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            readerStopped_ = errno == EPIPE;
            throw DecodeFailure(FailureKind::DeviceIoError);
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += size;
}

qint64 CsvExportFile::Commit() {
    CheckNotDiscarded();
    if (through_) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) throw DecodeFailure(FailureKind::DeviceIoError);
        return static_cast<qint64>(written_);
    }
    if (linkStraightIn_) {
        // A new export: its own name, which a link never replaces. Something there now came
        // meanwhile, and is looked at as any export's path is.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, exportPath_.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) != 0) throw DecodeFailure(FailureKind::DeviceIoError);
            return static_cast<qint64>(written_);
        }
        if (errno != EEXIST) throw DecodeFailure(CreateFailureKind(errno));
        const ExportTarget target = TargetOf(exportPath_, Streams::Refused);
        if (FolderOf(target.Path) != folder_) Refuse();
        exportPath_ = target.Path;
        name_ = exportPath_.substr(folder_.size());
    }
    CommitThroughTemporary();
    return static_cast<qint64>(written_);
}

void CsvExportFile::CommitThroughTemporary() {
    if (unnamed_) {
        // Named in the folder first, then renamed over the export as a named file would be.
        committing_ = true;
        ++pendingExports;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        const std::lock_guard<std::mutex> lock(OpenExportsMutex());
        CheckNotDiscarded();
        tempPath_ = CreateTemporary(folder_, name_, [&self](const std::string& path) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
    }
    const int fd = fd_;
    fd_ = -1;
    // A write the file system deferred can still fail here (a full disk over NFS).
    if (::close(fd) != 0) throw DecodeFailure(FailureKind::DeviceIoError);
    if (std::rename(tempPath_.c_str(), exportPath_.c_str()) != 0) {
        throw DecodeFailure(RenameFailureKind(errno));
    }
    const std::lock_guard<std::mutex> lock(OpenExportsMutex());
    tempPath_.clear();
}

void CsvExportFile::CheckNotDiscarded() const {
    if (discarded_) throw DecodeFailure(FailureKind::DeviceIoError);
}

void CsvExportFile::Discard() {
    if (discarded_) return;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
    } else if (!unnamed_ || fd_ < 0) {
        return;
    }
    discarded_ = true;
}

void CsvExportFile::DiscardAll() {
    const std::lock_guard<std::mutex> lock(OpenExportsMutex());
    for (CsvExportFile* file : OpenExports()) file->Discard();
}

void CsvExportFile::DiscardAllAndRaise(int signal) {
    // Held to the end: no thread records a temporary file after these are gone.
    OpenExportsMutex().lock();
    for (CsvExportFile* file : OpenExports()) file->Discard();
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    ::_exit(128 + signal);
}

void CsvExportFile::AllowUnnamedFiles(bool allowed) { unnamedFilesAllowed = allowed; }

bool CsvExportFile::AnyPending() { return pendingExports != 0; }

}  // namespace wod
