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

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether process pid (0: this one) holds an unnamed file of folder open: how an export being
// written shows where the file system has unnamed files. Elsewhere it is a hidden ".tmp" file.
inline bool HoldsUnnamedFile(const QString& folder, qint64 pid = 0) {
    const QString fds =
        pid == 0 ? QStringLiteral("/proc/self/fd") : QStringLiteral("/proc/%1/fd").arg(pid);
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QStringLiteral("/#");
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const ssize_t size =
            ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), link, sizeof link);
        if (size <= 0) continue;
        const QString target = QString::fromUtf8(link, size);
        if (target.startsWith(prefix) && target.endsWith(QStringLiteral(" (deleted)"))) return true;
    }
    return false;
}

// An export in progress in folder, whichever way it is written.
inline bool ExportInProgress(const QString& folder, qint64 pid = 0) {
    if (HoldsUnnamedFile(folder, pid)) return true;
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
