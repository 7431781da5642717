#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace wod {

// Reads at most maxBytes of the regular file at path, in one go. Throws DecodeFailure:
// FileNotFound when nothing is there, PathFileAccessError for a folder, a FIFO, a socket or a
// device (refused before anything is read) or a path that cannot be opened,
// PermissionDenied when reading is not allowed, DeviceIoError when a read fails part way.
// looked: the caller has just found a regular file at path by its status, so that it is opened
// without a look of its own first (and still refused once open when it is no regular file).
QByteArray ReadFileBounded(const QString& path, std::size_t maxBytes, bool looked = false);

// The first bytes of a file and its size, as far as ReadFileBounded() would read it.
struct FileHead {
    QByteArray Bytes;      // the first headBytes bytes, fewer when the file is shorter
    std::size_t Size = 0;  // at most maxBytes
};

// Opens the file as ReadFileBounded() does, with the same failures, but reads only its first
// headBytes bytes; the size beyond them is the one the file system gives.
FileHead ReadFileHead(const QString& path, std::size_t headBytes, std::size_t maxBytes);

}  // namespace wod
