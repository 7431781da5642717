#pragma once

#include "fetch/listing_parser.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace fetch {

// What was fetched of one file: its size and its server time as the listing gave them, and for
// HTTP the validators of the reply. A partial entry describes the file a partial file was
// started from, so that a partial file of an older version is not continued.
struct StateEntry {
    qint64 Size = -1;
    qint64 Time = -1;
    TimePrecision Precision = TimePrecision::None;
    QByteArray Etag;
    QByteArray LastModified;
    bool Partial = false;
};

// The state file of a DIR: path relative to DIR ("2010-01/x.wod") -> entry.
using FetchState = QHash<QByteArray, StateEntry>;

inline constexpr char kStateFileName[] = ".wodfetch-state";

// Reads the state file; a missing file is an empty state, a file that is not one is an error.
[[nodiscard]] bool ReadFetchState(const QString& path, FetchState* state, QString* problem);

// Writes the state file in one step: a reader sees the old one or the new one.
[[nodiscard]] bool WriteFetchState(const QString& path, const FetchState& state, QString* problem);

}  // namespace fetch
