#include "app/wod2csv/input_protection.h"

#include "decoding/path_bytes.h"

#include <QSet>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace wod2csv {

QString ResolvedPath(const QString& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(
        std::filesystem::absolute(wod::PathBytes(path).toStdString(), error), error);
    if (error) return path;
    return wod::PathFromBytes(QByteArray::fromStdString(resolved.string()));
}

bool SameFile(const QString& a, const QString& b) {
    std::error_code error;
    if (std::filesystem::equivalent(wod::PathBytes(a).toStdString(),
                                    wod::PathBytes(b).toStdString(), error)) {
        return true;
    }
    return ResolvedPath(a) == ResolvedPath(b);
}

size_t qHash(const FileId& id, size_t seed) {
    return ::qHash(static_cast<quint64>(id.Inode), seed) ^ static_cast<size_t>(id.Device);
}

std::optional<FileId> IdOf(const QString& path) {
    struct stat info {};
    if (::stat(wod::PathBytes(path).constData(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

namespace {

InputLook LookAtBytes(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return {};
    return {FileId{info.st_dev, info.st_ino}, S_ISREG(info.st_mode)};
}

// The looks at the inputs in order, a long list's taken by a few threads at once: each is a
// lookup of its own in the kernel, mostly in the walk of its path.
std::vector<InputLook> LookAtAll(const WalkedInputs& inputs) {
    constexpr std::size_t kThreads = 3;
    constexpr std::size_t kLooksPerThread = 1024;  // fewer are quicker than a thread starts
    std::vector<InputLook> looks(inputs.size());
    const auto lookAt = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!inputs.UnreadableFolder(i)) looks[i] = LookAtBytes(inputs.PathBytes(i));
        }
    };
    const std::size_t parts = std::clamp<std::size_t>(inputs.size() / kLooksPerThread, 1, kThreads);
    const std::size_t part = (inputs.size() + parts - 1) / parts;
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    try {
        for (std::size_t p = 1; p < parts; ++p) {
            helpers.emplace_back(lookAt, p * part, std::min(inputs.size(), (p + 1) * part));
        }
    } catch (const std::system_error&) {
        // The parts without a thread are looked at here.
    }
    lookAt(0, std::min(inputs.size(), part));
    for (std::size_t p = 1 + helpers.size(); p < parts; ++p) {
        lookAt(p * part, std::min(inputs.size(), (p + 1) * part));
    }
    for (std::thread& helper : helpers) helper.join();
    return looks;
}

}  // namespace

std::optional<FileId> StandardOutputId() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// Only a file that is there can be lost, so an export that is not there yet replaces nothing:
// each export is looked up among the inputs by its file identity, once.
QHash<qsizetype, qsizetype> InputsOverwritingInputs(
    const QStringList& inputs, const std::function<QString(const QString&)>& exportOf) {
    QHash<FileId, qsizetype> inputIds;
    std::vector<std::optional<FileId>> ids;
    ids.reserve(static_cast<std::size_t>(inputs.size()));
    for (qsizetype j = 0; j < inputs.size(); ++j) {
        ids.push_back(IdOf(inputs[j]));
        if (ids.back() && !inputIds.contains(*ids.back())) inputIds.insert(*ids.back(), j);
    }
    QHash<qsizetype, qsizetype> found;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const std::optional<FileId> target = IdOf(exportOf(inputs[i]));
        if (!target || *target == ids[static_cast<std::size_t>(i)]) continue;
        if (const auto hit = inputIds.constFind(*target); hit != inputIds.constEnd()) {
            found.insert(i, *hit);
        }
    }
    return found;
}

qsizetype InputReplacedBy(const QString& output, const QStringList& inputs) {
    // An input that is there is the output only when the output is there with its identity; the
    // paths are resolved, as SameFile() resolves them, only for an input that is not there. So a
    // year of inputs costs one look at each.
    const std::optional<FileId> out = IdOf(output);
    for (qsizetype j = 0; j < inputs.size(); ++j) {
        const std::optional<FileId> input = IdOf(inputs[j]);
        if (input ? out == input : SameFile(output, inputs[j])) return j;
    }
    return -1;
}

qsizetype InputReplacedBy(const QString& output, const QStringList& inputs,
                          const std::vector<InputLook>& looks) {
    const std::optional<FileId> out = IdOf(output);
    for (qsizetype j = 0; j < inputs.size(); ++j) {
        const std::optional<FileId>& input = looks[static_cast<std::size_t>(j)].Id;
        if (input ? out == input : SameFile(output, inputs[j])) return j;
    }
    return -1;
}

qsizetype InputIsStandardOutput(const QStringList& inputs) {
    const std::optional<FileId> out = StandardOutputId();
    if (!out) return -1;
    for (qsizetype j = 0; j < inputs.size(); ++j) {
        if (IdOf(inputs[j]) == out) return j;
    }
    return -1;
}

bool IsStandardOutput(const QString& path) {
    const std::optional<FileId> out = StandardOutputId();
    return out && IdOf(path) == out;
}

void TakeEachOnce(WalkedInputs& inputs, QStringList& repeated, std::vector<InputLook>* looks) {
    QSet<FileId> seen;
    seen.reserve(static_cast<qsizetype>(inputs.size()));
    WalkedInputs kept;
    kept.reserve(inputs.size());
    if (looks) {
        looks->clear();
        looks->reserve(inputs.size());
    }
    const std::vector<InputLook> found = LookAtAll(inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const WalkedInput input = inputs[i];
        const InputLook& look = found[i];
        if (look.Id && seen.contains(*look.Id)) {
            repeated << input.Path;
            continue;
        }
        if (look.Id) seen.insert(*look.Id);
        kept.push_back(input);
        if (looks) looks->push_back(look);
    }
    inputs = std::move(kept);
}

bool PathTaken(const QString& path) {
    struct stat info {};
    return ::lstat(wod::PathBytes(path).constData(), &info) == 0;
}

}  // namespace wod2csv
