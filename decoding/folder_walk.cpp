#include "decoding/folder_walk.h"

#include "decoding/path_bytes.h"

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace wod {

namespace {

bool EndsInWod(const char* name) {
    const std::size_t size = std::strlen(name);
    return size >= 4 && name[size - 4] == '.' && (name[size - 3] | 0x20) == 'w' &&
           (name[size - 2] | 0x20) == 'o' && (name[size - 1] | 0x20) == 'd';
}

struct Found {
    std::string Path;  // bytes
    int Error = 0;     // not 0: a folder that could not be listed
};

enum class Kind { Folder, File, Link, Other, Gone };

// What the entry is by itself (a link is not followed); the type the listing gave when it gave
// one, so that most entries cost no call.
Kind KindOf(int folderFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return Kind::Folder;
        case DT_REG:
            return Kind::File;
        case DT_LNK:
            return Kind::Link;
        case DT_UNKNOWN:
            break;
        default:
            return Kind::Other;
    }
    struct stat own {};
    if (::fstatat(folderFd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Gone;
    if (S_ISDIR(own.st_mode)) return Kind::Folder;
    if (S_ISREG(own.st_mode)) return Kind::File;
    return S_ISLNK(own.st_mode) ? Kind::Link : Kind::Other;
}

// Lists folder (bytes, without a trailing slash unless it is "/"), appending its .wod files and,
// with recursive, walking its subfolders.
void Walk(const std::string& folder, bool recursive, std::vector<Found>& found) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        found.push_back({folder, errno});
        return;
    }
    const int fd = ::dirfd(dir);
    // Without search permission no entry can be looked at, so none is taken (the names alone
    // would lead to files that cannot be opened and folders that cannot be listed).
    if (::faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        ::closedir(dir);
        return;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const Kind kind = KindOf(fd, *entry);
        if (kind == Kind::Folder) {
            if (recursive) subfolders.push_back(prefix + name);
            continue;
        }
        if (!EndsInWod(name)) continue;
        if (kind == Kind::Link) {
            // A link counts when it leads to a regular file.
            struct stat target {};
            if (::fstatat(fd, name, &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
        } else if (kind != Kind::File) {
            continue;
        }
        found.push_back({prefix + name, 0});
    }
    ::closedir(dir);
    for (const std::string& subfolder : subfolders) Walk(subfolder, recursive, found);
}

}  // namespace

std::vector<FolderEntry> WalkWodFolder(const QString& folder, bool recursive) {
    std::string top = PathBytes(folder).toStdString();
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    std::vector<Found> found;
    if (top.empty()) {
        found.push_back({top, ENOENT});
    } else {
        Walk(top, recursive, found);
    }
    // By full path in byte order; an unreadable folder takes its place among the files.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.Path < b.Path; });
    std::vector<FolderEntry> entries;
    entries.reserve(found.size());
    for (const Found& f : found) {
        entries.push_back(
            {PathFromBytes(QByteArray::fromStdString(f.Path)), f.Error != 0, f.Error});
    }
    return entries;
}

QStringList FindWodFiles(const QString& folder) {
    QStringList files;
    for (FolderEntry& entry : WalkWodFolder(folder, true)) {
        if (!entry.Unreadable) files << std::move(entry.Path);
    }
    return files;
}

bool IsFolder(const QString& path) {
    struct stat info {};
    return ::stat(PathBytes(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace wod
