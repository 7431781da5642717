#include "app/wod2csv/archive_walk.h"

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
#include <utility>

namespace wod2csv {

namespace {

bool EndsInWod(const char* name) {
    const std::size_t size = std::strlen(name);
    return size >= 4 && name[size - 4] == '.' && (name[size - 3] | 0x20) == 'w' &&
           (name[size - 2] | 0x20) == 'o' && (name[size - 1] | 0x20) == 'd';
}

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct Entry {
    std::string path;  // bytes
    bool unreadable = false;
    int error = 0;
};

// Lists folder (bytes, without a trailing slash unless it is "/"), appending its .wod files and,
// with recursive, walking its subfolders.
void Walk(const std::string& folder, bool recursive, std::vector<Entry>& found) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        found.push_back({folder, true, errno});
        return;
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    std::vector<std::string> subfolders;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat own {};
        if (::fstatat(::dirfd(dir), name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(own.st_mode)) {
            if (recursive) subfolders.push_back(prefix + name);
            continue;
        }
        if (!EndsInWod(name)) continue;
        if (S_ISLNK(own.st_mode)) {
            // A link counts when it leads to a regular file; a linked folder is never entered.
            struct stat target {};
            if (::fstatat(::dirfd(dir), name, &target, 0) != 0 || !S_ISREG(target.st_mode)) {
                continue;
            }
        } else if (!S_ISREG(own.st_mode)) {
            continue;
        }
        found.push_back({prefix + name, false, 0});
    }
    ::closedir(dir);
    for (const std::string& subfolder : subfolders) Walk(subfolder, recursive, found);
}

}  // namespace

bool IsFolder(const QString& path) {
    struct stat info {};
    return ::stat(wod::PathBytes(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<WalkedInput> WalkInputs(const QStringList& inputs, bool recursive,
                                    QStringList* emptyFolders) {
    std::vector<WalkedInput> walked;
    for (const QString& input : inputs) {
        if (!IsFolder(input)) {
            walked.push_back({input, false, QString()});
            continue;
        }
        std::string folder = wod::PathBytes(input).toStdString();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        std::vector<Entry> found;
        Walk(folder, recursive, found);
        if (found.empty() && emptyFolders) *emptyFolders << input;
        // By full path in byte order; an unreadable folder takes its place among them.
        std::stable_sort(found.begin(), found.end(),
                         [](const Entry& a, const Entry& b) { return a.path < b.path; });
        for (const Entry& entry : found) {
            walked.push_back({wod::PathFromBytes(QByteArray::fromStdString(entry.path)),
                              entry.unreadable,
                              entry.unreadable ? Reason(entry.error) : QString()});
        }
    }
    return walked;
}

}  // namespace wod2csv
