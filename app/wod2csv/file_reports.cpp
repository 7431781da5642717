/*
 * Turns each input into a block of text on standard output. RunReports loads the calibration
 * first, then takes the inputs in order: the bytes are read and parsed, ReportOf works out the
 * facts from them, and wod::FileReportText words these. A file that fails to read or parse is told
 * on standard error, still gets its block, and the run goes on to the next input. One failed input
 * is enough to make the exit status an error.
 */
#include "app/wod2csv/file_reports.h"

#include "app/wod2csv/batch_conversion.h"
#include "app/wod2csv/console_output.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/file_checks.h"
#include "decoding/file_report.h"
#include "decoding/limit_excursions.h"
#include "decoding/path_bytes.h"
#include "decoding/wod_reader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace wod2csv {

namespace {

void PrintError(const QString& subject, const wod::DecodeFailure& failure) {
    QString lines = wod::DecodeErrorText(wod::ShellQuoted(subject), failure);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Standard output is flushed first, so that where both streams share a terminal the error
    // comes after the blocks already printed.
    std::fflush(stdout);
    Print(stderr, lines + u'\n');
}

// The report of one file read: what it holds, and what a decode of it would have made.
wod::FileReport ReportOf(const QString& path, const std::optional<QByteArray>& bytes,
                         const wod::WodReadResult& read, const wod::CoefTableType& calibration) {
    wod::FileReport r;
    r.Path = path;
    // -1 marks a file whose bytes could not be read, as distinct from an empty one (0).
    r.InputBytes = bytes ? bytes->size() : -1;
    r.Failure = read.Failure;
    r.FramesRead = read.Ok();
    if (!r.FramesRead) return r;

    const wod::WodFileData& data = *read.Data;
    r.Header = data.Header;
    r.Frames = data.FrameCount;
    if (r.Frames > 0) {
        r.FirstFrameTime = data.FrameTime(1);
        r.LastFrameTime = data.FrameTime(r.Frames);
    }
    const qint64 span = qint64{data.Header.EndTime} - data.Header.StartTime;
    // The zero test must come before the remainder, which would divide by zero. Both ends count as
    // frames: a span of 60 at interval 10 implies 7. A span that is negative or not a whole number
    // of intervals leaves the field unset.
    if (data.Header.Interval != 0 && span >= 0 && span % data.Header.Interval == 0)
        r.ImpliedFrames = span / data.Header.Interval + 1;
    const int n = data.ChannelCount();
    // With 3 channels and 10 frames this is 11 + 3 + 60 = 74 bytes, so an 80-byte file has 6 left
    // over.
    const qint64 used = 11 + qint64{n} + 2 * qint64{n} * r.Frames;
    r.LeftoverBytes = std::max<qint64>(r.InputBytes - used, 0);
    // Frames count from 1. A step backwards counts as a gap too: at interval 10, the times 0, 10,
    // 10, 30 give a repeat at frame 3 and a gap at frame 4.
    for (int k = 2; k <= r.Frames; ++k) {
        const qint64 step = qint64{data.FrameTime(k)} - data.FrameTime(k - 1);
        if (step == 0) {
            if (r.Repeats++ == 0) r.FirstRepeat = k;
        } else if (step != data.Header.Interval) {
            if (r.Gaps++ == 0) r.FirstGap = k;
        }
    }
    std::set<int> seen;
    for (int j = 1; j <= n; ++j) {
        const int number = data.Channels[static_cast<std::size_t>(j - 1)];
        // Contains() has to come first, as it guards the index into the table.
        if (!wod::CoefTableType::Contains(number) ||
            !wod::IsEmptyCalibration(calibration[number])) {
            continue;
        }
        // A channel listed twice is reported at its first place only.
        if (seen.insert(number).second) r.Uncalibrated.push_back({j, number});
    }
    // Dereferencing bytes relies on the early return above: a read that succeeded was parsed from
    // them.
    r.Checks = wod::CheckWodFile(wod::FactsOf(data, *bytes));
    return r;
}

}  // namespace

int RunReports(const WalkedInputs& inputs, const wod::ChannelLimits* limits) {
    const QString calibrationPath = wod::CalibrationFilePath();
    const wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
    if (calibration.Failure) {
        PrintError(calibrationPath, *calibration.Failure);
        return kExitDecodeError;
    }
    const wod::CoefTableType& table = *calibration.Table;

    bool anyFailed = false;
    bool first = true;
    for (const WalkedInput& input : inputs) {
        if (input.UnreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(wod::ShellQuoted(input.Path), input.reason()));
            anyFailed = true;
            if (OutputFailed()) return kExitDecodeError;
            continue;
        }
        std::optional<QByteArray> bytes;
        wod::WodReadResult read;
        try {
            bytes = wod::ReadFileBounded(input.Path, wod::MaxWodInputBytes());
            read = wod::ParseWodBytes(*bytes);
        } catch (const wod::DecodeFailure& failure) {
            read.Failure = failure;
        }
        if (!read.Ok()) {
            // This failure is printed twice, under the calibration's subject and then under the
            // file's path.
            if (bytes && read.Failure->Kind() == wod::FailureKind::SubscriptOutOfRange &&
                CaptionBeyondCalibration(*bytes)) {
                PrintError(QString::fromLatin1(wod::kCalibrationSubject), *read.Failure);
            }
            PrintError(input.Path, *read.Failure);
            anyFailed = true;
        }
        wod::FileReport report = ReportOf(input.Path, bytes, read, table);
        report.Path = wod::ShellQuoted(report.Path);
        report.ExportNotWritten = QStringLiteral("--report writes no file");
        QString block = wod::FileReportText(report);
        // Without frames there is no read.Data to search.
        if (limits && report.FramesRead) {
            for (const wod::LimitExcursion& e :
                 wod::FindFileExcursions(*read.Data, table, *limits)) {
                block += QStringLiteral("Excursion: ") +
                         wod::ExcursionText(e, wod::ShellQuoted(table[e.Channel].Name)) + u'\n';
            }
        }
        Print(stdout, (first ? QString() : QStringLiteral("\n")) + block);
        first = false;
        if (OutputFailed()) return kExitDecodeError;
        EndIfInterrupted();
    }
    return anyFailed ? kExitDecodeError : kExitOk;
}

}  // namespace wod2csv
