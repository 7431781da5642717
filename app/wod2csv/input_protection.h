#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "app/wod2csv/archive_walk.h"

#include <sys/types.h>
#include <functional>
#include <optional>
#include <vector>

namespace wod2csv {

// A file's identity.
struct FileId {
    dev_t Device;
    ino_t Inode;
    bool operator==(const FileId&) const = default;
};
size_t qHash(const FileId& id, size_t seed = 0);

// What a look at an input found: its identity, and whether it is a regular file (through links).
struct InputLook {
    std::optional<FileId> Id;
    bool Regular = false;
};

// The identity of what path leads to, if anything.
std::optional<FileId> IdOf(const QString& path);

// The same file however it is spelt: symbolic links and "..", resolved as far as the path
// exists.
QString ResolvedPath(const QString& path);

// Whether the two paths name one file, through links too.
bool SameFile(const QString& a, const QString& b);

// The inputs whose output (exportOf(input)) would replace another input of the same call, with
// the input each one would replace.
QHash<qsizetype, qsizetype> InputsOverwritingInputs(
    const QStringList& inputs, const std::function<QString(const QString&)>& exportOf);

// The input that `output` would replace, or -1.
qsizetype InputReplacedBy(const QString& output, const QStringList& inputs);

// The same with the identity of each input taken already: looks[j] is what a look at inputs[j]
// found (TakeEachOnce()), so that no input is looked at again.
qsizetype InputReplacedBy(const QString& output, const QStringList& inputs,
                          const std::vector<InputLook>& looks);

// The input that standard output is (`--merge - a.wod >>a.wod`), or -1.
qsizetype InputIsStandardOutput(const QStringList& inputs);

// The identity of standard output's file, if it has one.
std::optional<FileId> StandardOutputId();

// Whether path leads to the very file standard output is (/dev/stdout, /dev/fd/1).
bool IsStandardOutput(const QString& path);

// Takes each input once, at its first place: a later input that is the same file (by identity,
// through links and folders too) is dropped and its path added to repeated. Inputs that are not
// there, and folders that could not be read, stay as they are.
// looks (when given) gets what the look at each input kept found, in the order kept.
void TakeEachOnce(WalkedInputs& inputs, QStringList& repeated,
                  std::vector<InputLook>* looks = nullptr);

// Whether anything (a file, a folder, a dangling link) is at path.
bool PathTaken(const QString& path);

}  // namespace wod2csv
