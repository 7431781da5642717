/*
 * Turns the command line's files and folders into one list of inputs. Paths are stored together,
 * and the few unreadable folders are kept apart as pairs of index and error, joined again when an
 * entry is asked for.
 */
#include "app/wod2csv/archive_walk.h"

#include "decoding/folder_walk.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace wod2csv {

bool IsFolder(const QString& path) { return wod::IsFolder(path); }

QString WalkedInput::reason() const {
    return UnreadableFolder ? QString::fromLocal8Bit(std::strerror(Error)) : QString();
}

// The pairs are sorted because indices are only added in rising order. With entries at 2 and 7,
// asking for 5 lands on 7, which does not match and gives null.
const std::pair<std::uint32_t, int>* WalkedInputs::Unreadable(std::size_t index) const {
    const auto at = std::lower_bound(
        unreadable_.begin(), unreadable_.end(), index,
        [](const std::pair<std::uint32_t, int>& entry, std::size_t i) { return entry.first < i; });
    return at != unreadable_.end() && at->first == index ? &*at : nullptr;
}

WalkedInput WalkedInputs::operator[](std::size_t index) const {
    const std::pair<std::uint32_t, int>* unreadable = Unreadable(index);
    return {paths_.Path(index), unreadable != nullptr, unreadable ? unreadable->second : 0};
}

void WalkedInputs::Append(std::string_view pathBytes, int error) {
    // Must run before the path is appended, while the size is still the index the path will get.
    if (error != 0) unreadable_.emplace_back(static_cast<std::uint32_t>(paths_.size()), error);
    paths_.Append(pathBytes);
}

void WalkedInputs::push_back(const WalkedInput& input) {
    if (input.UnreadableFolder) {
        unreadable_.emplace_back(static_cast<std::uint32_t>(paths_.size()), input.Error);
    }
    paths_.Append(input.Path);
}

WalkedInputs WalkInputs(const QStringList& inputs, bool recursive, QStringList* emptyFolders) {
    WalkedInputs walked;
    for (const QString& input : inputs) {
        if (!wod::IsFolder(input)) {
            // Whatever is not a folder, a missing path included, is passed on as a file.
            walked.push_back({input, false, 0});
            continue;
        }
        const std::size_t before = walked.size();
        wod::WalkWodFolder(input, recursive, [&walked](const std::string& path, int error) {
            walked.Append(path, error);
        });
        if (walked.size() == before && emptyFolders) *emptyFolders << input;
    }
    return walked;
}

}  // namespace wod2csv
