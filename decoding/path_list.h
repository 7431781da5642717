#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wod {

// Many paths in little memory, for a walk of tens of thousands of files. Each path is kept as its
// bytes (see PathBytes()): its folder once for the run of paths after it that lie in the same
// folder, its name after the others in one block, as the bytes that differ from the name before
// it (the count of the first bytes they share, then the rest; every 16th name of a run whole). A
// path costs what is new in its name and five bytes; it becomes text only when it is asked for.
class PathList {
public:
    // Adds a path by its bytes.
    void Append(std::string_view bytes);
    // Adds a path: its bytes as PathBytes() gives them.
    void Append(const QString& path);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    void reserve(std::size_t paths) { ends_.reserve(paths); }
    void clear();
    // Gives back the room kept for more paths.
    void shrink_to_fit();

    // The path at index as bytes, and as the text PathFromBytes() makes of them.
    QByteArray Bytes(std::size_t index) const;
    QString Path(std::size_t index) const;

private:
    // The paths from First on lie in the folder that ends at FolderEnd in folders_.
    struct Run {
        std::uint32_t First;
        std::uint32_t FolderEnd;
    };

    std::string folders_;  // each run's folder, with its last slash
    std::vector<Run> runs_;
    std::string names_;                // the names, one after another, each as told above
    std::vector<std::uint32_t> ends_;  // where each path's name ends in names_
    std::string lastName_;             // the name added last, whole
};

}  // namespace wod
