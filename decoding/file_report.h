#pragma once

#include "decoding/decode_failure.h"
#include "decoding/file_checks.h"
#include "decoding/telemetry_tables.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace wod {

// A calibration record that no calibration row wrote: no identifier, no name and every
// coefficient 0, so that every sample of its channel converts to 0.
bool IsEmptyCalibration(const CoefRecord& rec);

// What a WOD file holds and what the last decode made of it, gathered from the tables once the
// decode has ended.
struct FileReport {
    struct Channel {
        int Position = 0;  // in the channel list, from 1
        int Number = 0;
    };

    QString Path;            // empty: no file has been decoded
    qint64 InputBytes = -1;  // -1: the file could not be read
    std::optional<DecodeFailure> Failure;
    // Every frame was read; the facts from Header to Uncalibrated are known only then.
    bool FramesRead = false;

    WodHeader Header;
    int Frames = 0;  // valid frames decoded
    std::int32_t FirstFrameTime = 0;
    std::int32_t LastFrameTime = 0;
    // (end - start) / interval + 1 when the interval is not 0 and the division is whole.
    std::optional<qint64> ImpliedFrames;
    qint64 LeftoverBytes = 0;  // after the last whole frame: a partial frame, dropped
    // Frames whose time equals the one before's, and frames whose time is not one interval
    // after the one before's; the first of each (frame numbers from 1), 0 when there is none.
    int Repeats = 0;
    int FirstRepeat = 0;
    int Gaps = 0;
    int FirstGap = 0;
    // Channels whose calibration record is empty, each number once, in channel-list order.
    std::vector<Channel> Uncalibrated;
    // What makes the file look like no WOD file (known when every frame was read).
    std::vector<FileCheck> Checks;

    QString ExportPath;        // empty: no export was written
    QString ExportNotWritten;  // why, when the decode itself ended well
    qint64 ExportBytes = -1;   // -1: the export is no longer there
};

// The report of the last decode the tables hold.
FileReport GatherFileReport(const TelemetryTables& tables);

struct FileReportLine {
    QString Label;
    QString Text;
};

// The facts one per line, in the order they are shown, the findings last, each as a line
// labelled "Check". Dates and times in the default locale's general date-time text, followed by
// " UTC".
std::vector<FileReportLine> FileReportLines(const FileReport& report);

// The lines as plain text, "Label: text", each ended by LF.
QString FileReportText(const FileReport& report);

}  // namespace wod
