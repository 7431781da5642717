#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace wod {

// One entry of a folder's walk: a WOD file found, or a folder that could not be listed.
struct FolderEntry {
    QString Path;             // keeps the bytes of the name (PathFromBytes)
    bool Unreadable = false;  // a folder that could not be listed
    int Error = 0;            // why it could not (an errno value); 0 for a file
};

// The regular files in folder whose names end in ".wod" in any case, hidden ones too, and with
// recursive those of every subfolder, sorted by the bytes of the full path. Links to files are
// followed; a linked folder is never entered, and a broken link, a FIFO, a socket or a device
// is left out. A folder (the one given or a subfolder) that cannot be listed takes its place
// among the files as an unreadable entry. A path is folder, less its trailing slashes, and the
// names below it.
std::vector<FolderEntry> WalkWodFolder(const QString& folder, bool recursive);

// The same walk handed over entry by entry, in the same order, as it goes: each path as bytes,
// with 0 for a file or why a folder could not be listed. Holds one folder's names at a time.
using WalkFound = std::function<void(const std::string& path, int error)>;
void WalkWodFolder(const QString& folder, bool recursive, const WalkFound& found);

// The files alone of a walk with subfolders: folders that cannot be listed are passed over.
QStringList FindWodFiles(const QString& folder);

// Whether the path names a folder, through a link too.
bool IsFolder(const QString& path);

}  // namespace wod
