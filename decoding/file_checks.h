#pragma once

#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace wod {

// How many of a file's first bytes the text check looks at.
inline constexpr int kTextCheckBytes = 256;

// What a read or a decode knows of a file, enough to judge whether it is a WOD file at all.
struct WodFileFacts {
    WodHeader Header;
    std::vector<std::uint8_t> Channels;  // the channel list, in file order
    int Frames = 0;                      // whole frames
    qint64 Bytes = 0;                    // the file's size as read
    QByteArray Head;                     // its first kTextCheckBytes bytes (all, when shorter)
};

// Something about a file that a WOD file would not show. A file may decode without a failure
// and still be no WOD file: a text opened by mistake decodes into nonsense.
struct FileCheck {
    enum class Kind {
        EndBeforeStart,    // the header's end time lies before its start time
        ZeroInterval,      // frames, all at the same time
        Size,              // bytes after the last whole frame that no cut-off download explains
        RepeatedChannels,  // a channel number more than once in the list
        Text,              // the first bytes read as text
    };
    Kind What;
    QString Text;  // one line, starting in lower case
};

// The findings, in the order of Kind; none for a plausible file.
std::vector<FileCheck> CheckWodFile(const WodFileFacts& facts);

// The facts of a pure read, given the bytes it read.
WodFileFacts FactsOf(const WodFileData& data, const QByteArray& bytes);

// The findings of the last decode the tables hold; none unless it read every frame.
std::vector<FileCheck> CheckDecodedFile(const TelemetryTables& tables);

// The warning shown after a decode with findings: "This may not be a WOD file:", then one line
// per finding.
QString CheckFileMessage(const std::vector<FileCheck>& checks);

}  // namespace wod
