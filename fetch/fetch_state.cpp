/*
 * Keeps the record of fetched files as text: a header line, then one line of seven tab-separated
 * fields per file. Reading tolerates single bad lines but refuses a file without the header, while
 * writing replaces the whole file. Both functions have to agree on the order of the fields.
 */
#include "fetch/fetch_state.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <algorithm>

namespace fetch {

namespace {

// Compared exactly on reading, so changing it makes existing state files an error.
constexpr char kHeader[] = "wodfetch-state 1";
// A state file is a line per file; a bound keeps a stray huge file from being read whole.
constexpr qint64 kMaxStateBytes = 256 * 1024 * 1024;

// Fields are separated by tabs; the paths are checked names and hold no control character,
// and a validator that holds one is not kept.
bool Clean(const QByteArray& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

bool ReadFetchState(const QString& path, FetchState* state, QString* problem) {
    // Cleared first, so after a failure the caller holds an empty state, not an old one.
    state->clear();
    QFile file(path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxStateBytes) {
        *problem = QStringLiteral("%1 is too large to be a state file").arg(path);
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kHeader) {
        *problem = QStringLiteral("%1 is not a state file of wodfetch").arg(path);
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const QList<QByteArray> fields = lines[i].split('\t');
        // A line that does not fit costs only its own entry. A valid one reads F, path, 1234,
        // 1264939500, 2, etag, last-modified; the last two may be empty but their tabs remain.
        if (fields.size() != 7 || (fields[0] != "F" && fields[0] != "P")) continue;
        StateEntry entry;
        entry.Partial = fields[0] == "P";
        bool ok = false;
        entry.Size = fields[2].toLongLong(&ok);
        if (!ok) entry.Size = -1;
        entry.Time = fields[3].toLongLong(&ok);
        if (!ok) entry.Time = -1;
        const int precision = fields[4].toInt(&ok);
        // The range is checked before the cast, so a damaged number becomes None and not an
        // enumerator that does not exist.
        entry.Precision = ok && precision >= 0 && precision <= 3
                              ? static_cast<TimePrecision>(precision)
                              : TimePrecision::None;
        entry.Etag = fields[5];
        entry.LastModified = fields[6];
        state->insert(fields[1], entry);
    }
    return true;
}

bool WriteFetchState(const QString& path, const FetchState& state, QString* problem) {
    QList<QByteArray> keys = state.keys();
    // A hash has no stable order; sorting makes equal states give equal files.
    std::sort(keys.begin(), keys.end());
    QByteArray text = kHeader;
    text += '\n';
    for (const QByteArray& key : keys) {
        const StateEntry& entry = state[key];
        // A tab or line feed in a path would break the line apart, so such an entry is left out; a
        // validator like that is merely written empty.
        if (!Clean(key)) continue;
        text += entry.Partial ? "P\t" : "F\t";
        text += key + '\t' + QByteArray::number(entry.Size) + '\t' +
                QByteArray::number(entry.Time) + '\t' +
                QByteArray::number(static_cast<int>(entry.Precision)) + '\t' +
                (Clean(entry.Etag) ? entry.Etag : QByteArray()) + '\t' +
                (Clean(entry.LastModified) ? entry.LastModified : QByteArray()) + '\n';
    }
    // QSaveFile writes to a temporary file and renames it in commit, so a failure before that
    // leaves the old state file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        *problem = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace fetch
