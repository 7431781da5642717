#include "decoding/file_access.h"

#include "decoding/decode_failure.h"
#include "decoding/path_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace wod {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

FailureKind OpenFailureKind(int error) {
    switch (error) {
        case ENOENT:
            return FailureKind::FileNotFound;
        case EACCES:
        case EPERM:
            return FailureKind::PermissionDenied;
        default:
            return FailureKind::PathFileAccessError;
    }
}

// Opens the regular file at path for reading, with the failures ReadFileBounded() tells;
// info is its status.
FileDescriptor OpenRegularFile(const QString& path, struct stat& info, bool looked = false) {
    const QByteArray name = PathBytes(path);
    // A FIFO, socket or device could block the read for good or never end: only a regular file
    // is read, and the others are refused before they are even opened.
    if (!looked) {
        if (::stat(name.constData(), &info) != 0) throw DecodeFailure(OpenFailureKind(errno));
        if (!S_ISREG(info.st_mode)) throw DecodeFailure(FailureKind::PathFileAccessError);
    }
    // Non-blocking, should the path have become a FIFO since (the flag does nothing to the
    // reads of a regular file).
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) throw DecodeFailure(OpenFailureKind(errno));
    if (::fstat(file.Get(), &info) != 0) throw DecodeFailure(FailureKind::DeviceIoError);
    if (!S_ISREG(info.st_mode)) throw DecodeFailure(FailureKind::PathFileAccessError);
    return file;
}

// Reads up to size bytes at out; returns how many there were before the end.
std::size_t ReadUpTo(int fd, char* out, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
        const ssize_t got = ::read(fd, out + used, size - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DecodeFailure(errno == EISDIR ? FailureKind::PathFileAccessError
                                                : FailureKind::DeviceIoError);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    return used;
}

}  // namespace

QByteArray ReadFileBounded(const QString& path, std::size_t maxBytes, bool looked) {
    struct stat info {};
    const FileDescriptor file = OpenRegularFile(path, info, looked);

    QByteArray bytes;
    std::size_t chunk = 64 * 1024;
    if (info.st_size > 0) {
        // One read more than the size, to see the end.
        chunk = std::min(static_cast<std::size_t>(info.st_size) + 1, maxBytes);
    }
    std::size_t used = 0;
    while (used < maxBytes) {
        const std::size_t want = std::min(chunk, maxBytes - used);
        bytes.resize(static_cast<qsizetype>(used + want));
        const ssize_t got = ::read(file.Get(), bytes.data() + used, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DecodeFailure(errno == EISDIR ? FailureKind::PathFileAccessError
                                                : FailureKind::DeviceIoError);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        // Fewer bytes than asked, and all its status told: the end, without a read to see it.
        if (static_cast<std::size_t>(got) < want && info.st_size > 0 &&
            used == static_cast<std::size_t>(info.st_size)) {
            break;
        }
        chunk = 64 * 1024;
    }
    bytes.resize(static_cast<qsizetype>(used));
    return bytes;
}

FileHead ReadFileHead(const QString& path, std::size_t headBytes, std::size_t maxBytes) {
    struct stat info {};
    const FileDescriptor file = OpenRegularFile(path, info);
    FileHead head;
    headBytes = std::min(headBytes, maxBytes);
    head.Bytes.resize(static_cast<qsizetype>(headBytes));
    const std::size_t got = ReadUpTo(file.Get(), head.Bytes.data(), headBytes);
    head.Bytes.resize(static_cast<qsizetype>(got));
    // A head cut short is the whole file; otherwise the file holds what its status says, as
    // far as a bounded read would take it.
    head.Size =
        got < headBytes
            ? got
            : std::min(std::max(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), got),
                       maxBytes);
    return head;
}

}  // namespace wod
