#include "decoding/path_list.h"

#include "decoding/path_bytes.h"

#include <algorithm>
#include <new>

namespace wod {

namespace {

// A name after every this many of a run is kept whole, so that no name takes more to make.
constexpr std::size_t kWholeEvery = 16;
// The most bytes a name tells it shares with the one before (one byte holds the count).
constexpr std::size_t kMostShared = 255;

// Offsets are kept in 32 bits: four gigabytes of names is far beyond any walk.
std::uint32_t Offset(std::size_t size) {
    if (size > UINT32_MAX) throw std::bad_alloc();
    return static_cast<std::uint32_t>(size);
}

}  // namespace

void PathList::Append(std::string_view bytes) {
    const std::size_t slash = bytes.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : bytes.substr(0, slash + 1);
    const std::string_view name = bytes.substr(folder.size());
    const std::size_t folderStart = runs_.size() < 2 ? 0 : runs_[runs_.size() - 2].FolderEnd;
    const std::string_view last =
        runs_.empty()
            ? std::string_view()
            : std::string_view(folders_).substr(folderStart, runs_.back().FolderEnd - folderStart);
    if (runs_.empty() || folder != last) {
        folders_.append(folder);
        runs_.push_back({Offset(ends_.size()), Offset(folders_.size())});
    }
    std::size_t shared = 0;
    if ((ends_.size() - runs_.back().First) % kWholeEvery != 0) {
        const std::size_t most = std::min({name.size(), lastName_.size(), kMostShared});
        while (shared < most && name[shared] == lastName_[shared]) ++shared;
    }
    names_ += static_cast<char>(shared);
    names_.append(name.substr(shared));
    ends_.push_back(Offset(names_.size()));
    lastName_.assign(name);
}

void PathList::Append(const QString& path) {
    const QByteArray bytes = PathBytes(path);
    Append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void PathList::clear() {
    folders_.clear();
    runs_.clear();
    names_.clear();
    ends_.clear();
    lastName_.clear();
}

void PathList::shrink_to_fit() {
    folders_.shrink_to_fit();
    runs_.shrink_to_fit();
    names_.shrink_to_fit();
    ends_.shrink_to_fit();
}

QByteArray PathList::Bytes(std::size_t index) const {
    // The last run that starts at or before index.
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                                      [](std::size_t i, const Run& r) { return i < r.First; }) -
                     1;
    const std::size_t folderStart = run == runs_.begin() ? 0 : (run - 1)->FolderEnd;
    QByteArray bytes(folders_.data() + folderStart,
                     static_cast<qsizetype>(run->FolderEnd - folderStart));
    const qsizetype nameAt = bytes.size();
    // From the name kept whole before it, each name is the start of the one before and its own
    // rest.
    const std::size_t whole = index - (index - run->First) % kWholeEvery;
    for (std::size_t i = whole; i <= index; ++i) {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        const auto shared = static_cast<unsigned char>(names_[start]);
        bytes.truncate(nameAt + shared);
        bytes.append(names_.data() + start + 1, static_cast<qsizetype>(ends_[i] - start - 1));
    }
    return bytes;
}

QString PathList::Path(std::size_t index) const { return PathFromBytes(Bytes(index)); }

}  // namespace wod
