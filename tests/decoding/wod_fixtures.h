#pragma once

// WOD files and calibration text built from a few lines of data, and the file system's odd
// cases, for tests. Needs only QtCore and the standard library.

#include "wod_bytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wodtest {

// One calibration record of 13 columns separated by sep.
inline QString CalibrationLine(const QString& id, const QString& channel, const QString& name,
                               const QStringList& coefficients = {"0", "0", "0", "0", "0", "0"},
                               const QString& unit = "V", const QString& description = "",
                               QChar sep = u',') {
    QStringList columns{id, channel, name};
    columns += coefficients;
    columns += QStringList{unit, "0", "0", description};
    return columns.join(sep);
}

// A record with A0 and A1 given and the higher coefficients 0.
inline QString LinearCalibrationLine(int channel, const QString& name, double a0, double a1) {
    return CalibrationLine(
        "ID" + QString::number(channel), QString::number(channel), name,
        {QString::number(a0, 'g', 17), QString::number(a1, 'g', 17), "0", "0", "0", "0"},
        "U" + QString::number(channel), "Channel " + QString::number(channel));
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// The names in a folder, hidden ones included, sorted.
inline QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Removes name (in the folder parentFd, or AT_FDCWD) and, for a folder, everything in it, by
// the bytes of the names and relative to each folder: QDir cannot remove a name that is not
// valid text ("lat\xe9\xff.wod"), nor a path longer than the system takes. A folder a test
// closed (no read or search permission) is opened first. Whether all of it is gone.
inline bool RemoveTreeAt(int parentFd, const char* name) {
    struct stat info {};
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(parentFd, name, 0) == 0;
    if ((info.st_mode & S_IRWXU) != S_IRWXU) (void)::fchmodat(parentFd, name, S_IRWXU, 0);
    bool removed = false;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        removed = true;
        for (const std::string& each : names) {
            removed = RemoveTreeAt(::dirfd(dir), each.c_str()) && removed;
        }
        ::closedir(dir);
    } else if (fd >= 0) {
        ::close(fd);
    }
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && removed;
}
inline bool RemoveTree(const QString& path) {
    return RemoveTreeAt(AT_FDCWD, QFile::encodeName(path).constData());
}

// A temporary folder that takes everything in it when it goes, whatever the bytes of the names.
class TemporaryFolder : public QTemporaryDir {
public:
    TemporaryFolder() { setAutoRemove(false); }
    explicit TemporaryFolder(const QString& templatePath) : QTemporaryDir(templatePath) {
        setAutoRemove(false);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        if (isValid()) (void)RemoveTree(path());
    }
};

// Whether process pid (0: this one) holds an unnamed file of folder open: how an export being
// written shows where the file system has unnamed files. Elsewhere it is a hidden ".tmp" file.
inline bool HoldsUnnamedFile(const QString& folder, qint64 pid = 0, ino_t besides = 0) {
    const QString fds =
        pid == 0 ? QStringLiteral("/proc/self/fd") : QStringLiteral("/proc/%1/fd").arg(pid);
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QStringLiteral("/#");
    const QString deleted = QStringLiteral(" (deleted)");
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const ssize_t size =
            ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), link, sizeof link);
        if (size <= 0) continue;
        const QString target = QString::fromUtf8(link, size);
        if (!target.startsWith(prefix) || !target.endsWith(deleted)) continue;
        // An unnamed file shows as "#" and its inode number, also once it has been linked.
        const QString number =
            target.mid(prefix.size(), target.size() - prefix.size() - deleted.size());
        if (besides == 0 || number.toULongLong() != besides) return true;
    }
    return false;
}

// An export in progress in folder, whichever way it is written; with besides, one other than
// the export at that path (whose file may still be open once it has its name).
inline bool ExportInProgress(const QString& folder, qint64 pid = 0,
                             const QString& besides = QString()) {
    struct stat named {};
    const ino_t besidesInode =
        !besides.isEmpty() && ::stat(QFile::encodeName(besides).constData(), &named) == 0
            ? named.st_ino
            : 0;
    if (HoldsUnnamedFile(folder, pid, besidesInode)) return true;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (name.endsWith(QStringLiteral(".tmp"))) return true;
    }
    return false;
}

// The kinds of special file a path can name instead of a regular file.
enum class SpecialFile { Fifo, Socket, CharacterDevice };

// Makes path a special file of that kind (a device through a symbolic link to /dev/zero, which
// would never end). Returns whether it was made; a socket's descriptor stays open in socketFd.
inline bool MakeSpecialFile(const QString& path, SpecialFile kind, int& socketFd) {
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
        case SpecialFile::Fifo:
            return ::mkfifo(name.constData(), 0644) == 0;
        case SpecialFile::CharacterDevice:
            return QFile::link(QStringLiteral("/dev/zero"), path);
        case SpecialFile::Socket: {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (socketFd < 0 || std::size_t(name.size()) >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
            return ::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                   0;
        }
    }
    return false;
}

}  // namespace wodtest
