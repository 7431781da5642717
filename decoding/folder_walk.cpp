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

// A child of a folder being walked: a .wod file, or a subfolder (with recursive).
struct Child {
    std::string Name;
    bool Folder = false;
    int Error = 0;  // a subfolder that cannot be listed: why (an errno value)
};

// Where the child's paths fall among its siblings' in byte order: a file and a folder that cannot
// be listed at their own path, a folder's files below "name/".
bool Before(const Child& a, const Child& b) {
    const auto key = [](const Child& c, std::size_t i) -> int {
        if (i < c.Name.size()) return static_cast<unsigned char>(c.Name[i]);
        return c.Folder && c.Error == 0 && i == c.Name.size() ? '/' : -1;
    };
    for (std::size_t i = 0;; ++i) {
        const int ka = key(a, i);
        const int kb = key(b, i);
        if (ka != kb) return ka < kb;
        if (ka < 0) return false;
    }
}

// Lists folder (bytes, without a trailing slash unless it is "/"), handing its .wod files and,
// with recursive, those of its subfolders to found in byte order of their paths.
void Walk(const std::string& folder, bool recursive, const WalkFound& found) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        found(folder, errno);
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
    std::vector<Child> children;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const Kind kind = KindOf(fd, *entry);
        if (kind == Kind::Folder) {
            if (recursive) children.push_back({name, true, 0});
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
        children.push_back({name, false, 0});
    }
    ::closedir(dir);
    // A subfolder that cannot be listed sorts by its own path, so whether it can is asked first.
    for (Child& child : children) {
        if (!child.Folder) continue;
        if (DIR* sub = ::opendir((prefix + child.Name).c_str())) {
            ::closedir(sub);
        } else {
            child.Error = errno;
        }
    }
    std::sort(children.begin(), children.end(), Before);
    for (const Child& child : children) {
        if (!child.Folder) {
            found(prefix + child.Name, 0);
        } else if (child.Error != 0) {
            found(prefix + child.Name, child.Error);
        } else {
            Walk(prefix + child.Name, recursive, found);
        }
    }
}

}  // namespace

void WalkWodFolder(const QString& folder, bool recursive, const WalkFound& found) {
    std::string top = PathBytes(folder).toStdString();
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    if (top.empty()) {
        found(top, ENOENT);
    } else {
        Walk(top, recursive, found);
    }
}

std::vector<FolderEntry> WalkWodFolder(const QString& folder, bool recursive) {
    std::vector<FolderEntry> entries;
    WalkWodFolder(folder, recursive, [&entries](const std::string& path, int error) {
        entries.push_back({PathFromBytes(QByteArray::fromStdString(path)), error != 0, error});
    });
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
