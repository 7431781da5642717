#include "decoding/csv_export_file.h"

#include "decoding/decode_failure.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

namespace wod {

namespace {

std::vector<CsvExportFile*>& OpenExports() {
    static std::vector<CsvExportFile*> exports;
    return exports;
}

// Counts from before a temporary file is created until after it is gone, so that it is never
// zero while one exists.
volatile std::sig_atomic_t pendingExports = 0;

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

}  // namespace

CsvExportFile::CsvExportFile(const QString& exportPath)
    : exportPath_(QFile::encodeName(exportPath).toStdString()) {
    const QString name = QFileInfo(exportPath).fileName();
    const QString folder = exportPath.left(exportPath.size() - name.size());
    pendingExports = pendingExports + 1;
    // Hidden, unique, and created exclusively so that no other file is ever written through it.
    // The mode is that of any new file (0666 less the umask).
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const QString suffix =
            QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull, 36);
        tempPath_ = QFile::encodeName(folder + u'.' + name + u'.' + suffix + QStringLiteral(".tmp"))
                        .toStdString();
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            const int error = errno;
            pendingExports = pendingExports - 1;
            throw DecodeFailure(CreateFailureKind(error));
        }
    }
    OpenExports().push_back(this);
}

CsvExportFile::~CsvExportFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!discarded_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
    auto& exports = OpenExports();
    exports.erase(std::remove(exports.begin(), exports.end(), this), exports.end());
    pendingExports = pendingExports - 1;
}

void CsvExportFile::Write(const char* bytes, std::size_t size) {
    CheckNotDiscarded();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw DecodeFailure(FailureKind::DeviceIoError);
        }
        done += static_cast<std::size_t>(n);
    }
}

void CsvExportFile::Commit() {
    CheckNotDiscarded();
    const int fd = fd_;
    fd_ = -1;
    // A write the file system deferred can still fail here (a full disk over NFS).
    if (::close(fd) != 0) throw DecodeFailure(FailureKind::DeviceIoError);
    if (std::rename(tempPath_.c_str(), exportPath_.c_str()) != 0) {
        throw DecodeFailure(RenameFailureKind(errno));
    }
    tempPath_.clear();
}

void CsvExportFile::CheckNotDiscarded() const {
    if (discarded_) throw DecodeFailure(FailureKind::DeviceIoError);
}

void CsvExportFile::Discard() {
    if (discarded_ || tempPath_.empty()) return;
    ::unlink(tempPath_.c_str());
    discarded_ = true;
}

void CsvExportFile::DiscardAll() {
    for (CsvExportFile* file : OpenExports()) file->Discard();
}

bool CsvExportFile::AnyPending() { return pendingExports != 0; }

}  // namespace wod
