#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace wod2csv {

// One input of the run: a file to read, or a folder that could not be read.
struct WalkedInput {
    QString Path;
    bool UnreadableFolder = false;
    int Error = 0;  // why the folder could not be read (an errno value)

    // The reason as text. Kept as a number: a decade's walk holds 55,000 entries.
    QString reason() const;
};

// The inputs as given, each folder replaced by its walk (wod::WalkWodFolder: the regular files
// in it whose names end in ".wod" in any case, with recursive in its subfolders too, sorted by
// full path in byte order; a folder that cannot be read stays as an unreadable entry at its
// place). A path that is not a folder stays as it is, whatever it is: the reader tells what is
// wrong with it. The folders given that held no such file go to emptyFolders.
std::vector<WalkedInput> WalkInputs(const QStringList& inputs, bool recursive,
                                    QStringList* emptyFolders = nullptr);

// Whether the path names a folder, through a link too.
bool IsFolder(const QString& path);

}  // namespace wod2csv
