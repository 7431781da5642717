#include "app/wod2csv/archive_walk.h"

#include "decoding/folder_walk.h"

#include <cstring>
#include <utility>

namespace wod2csv {

bool IsFolder(const QString& path) { return wod::IsFolder(path); }

QString WalkedInput::reason() const {
    return UnreadableFolder ? QString::fromLocal8Bit(std::strerror(Error)) : QString();
}

std::vector<WalkedInput> WalkInputs(const QStringList& inputs, bool recursive,
                                    QStringList* emptyFolders) {
    std::vector<WalkedInput> walked;
    for (const QString& input : inputs) {
        if (!wod::IsFolder(input)) {
            walked.push_back({input, false, 0});
            continue;
        }
        std::vector<wod::FolderEntry> found = wod::WalkWodFolder(input, recursive);
        if (found.empty() && emptyFolders) *emptyFolders << input;
        walked.reserve(walked.size() + found.size());
        for (wod::FolderEntry& entry : found) {
            walked.push_back({std::move(entry.Path), entry.Unreadable, entry.Error});
        }
    }
    return walked;
}

}  // namespace wod2csv
