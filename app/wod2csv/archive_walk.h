#pragma once

#include "decoding/path_list.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace wod2csv {

// One input of the run: a file to read, or a folder that could not be read.
struct WalkedInput {
    QString Path;
    bool UnreadableFolder = false;
    int Error = 0;  // why the folder could not be read (an errno value)

    // The reason as text.
    QString reason() const;
};

// The inputs of a run, in order. A decade's walk holds 55,000 of them, so they are kept packed
// (their paths in a wod::PathList, the few unreadable folders aside) and each WalkedInput is
// made when it is asked for: by value, its Path a QString of its own.
class WalkedInputs {
public:
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = WalkedInput;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = WalkedInput;

        const_iterator() = default;
        const_iterator(const WalkedInputs* inputs, std::size_t at) : inputs_(inputs), at_(at) {}
        WalkedInput operator*() const { return (*inputs_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const const_iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const WalkedInputs* inputs_ = nullptr;
        std::size_t at_ = 0;
    };

    std::size_t size() const { return paths_.size(); }
    bool empty() const { return paths_.empty(); }
    void reserve(std::size_t inputs) { paths_.reserve(inputs); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    WalkedInput operator[](std::size_t index) const;
    // The path of the input at index, as bytes and as text.
    QByteArray PathBytes(std::size_t index) const { return paths_.Bytes(index); }
    QString Path(std::size_t index) const { return paths_.Path(index); }
    bool UnreadableFolder(std::size_t index) const { return Unreadable(index) != nullptr; }

    void push_back(const WalkedInput& input);
    // Adds a file, or with an error (not 0) a folder that could not be read, by its path's bytes.
    void Append(std::string_view pathBytes, int error = 0);

private:
    const std::pair<std::uint32_t, int>* Unreadable(std::size_t index) const;

    wod::PathList paths_;
    std::vector<std::pair<std::uint32_t, int>> unreadable_;  // index and errno, by index
};

// The inputs as given, each folder replaced by its walk (wod::WalkWodFolder: the regular files
// in it whose names end in ".wod" in any case, with recursive in its subfolders too, sorted by
// full path in byte order; a folder that cannot be read stays as an unreadable entry at its
// place). A path that is not a folder stays as it is, whatever it is: the reader tells what is
// wrong with it. The folders given that held no such file go to emptyFolders.
WalkedInputs WalkInputs(const QStringList& inputs, bool recursive,
                        QStringList* emptyFolders = nullptr);

// Whether the path names a folder, through a link too.
bool IsFolder(const QString& path);

}  // namespace wod2csv
