#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace wod {

// Reads at most maxBytes of the regular file at path, in one go. Throws DecodeFailure:
// FileNotFound when nothing is there, PathFileAccessError for a folder, a FIFO, a socket or a
// device (refused before anything is read) or a path that cannot be opened,
// PermissionDenied when reading is not allowed, DeviceIoError when a read fails part way.
QByteArray ReadFileBounded(const QString& path, std::size_t maxBytes);

}  // namespace wod
