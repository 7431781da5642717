#include "app/wod2csv/archive_walk.h"

#include "decoding/folder_walk.h"

#include <cstring>
#include <utility>

namespace wod2csv {

bool IsFolder(const QString& path) { return wod::IsFolder(path); }

std::vector<WalkedInput> WalkInputs(const QStringList& inputs, bool recursive,
                                    QStringList* emptyFolders) {
    std::vector<WalkedInput> walked;
    for (const QString& input : inputs) {
        if (!wod::IsFolder(input)) {
            walked.push_back({input, false, QString()});
            continue;
        }
        std::vector<wod::FolderEntry> found = wod::WalkWodFolder(input, recursive);
        if (found.empty() && emptyFolders) *emptyFolders << input;
        for (wod::FolderEntry& entry : found) {
            walked.push_back({std::move(entry.Path), entry.Unreadable,
                              entry.Unreadable ? QString::fromLocal8Bit(std::strerror(entry.Error))
                                               : QString()});
        }
    }
    return walked;
}

}  // namespace wod2csv
