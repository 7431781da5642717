/*
 * Checks the telemetry of many files against channel limits and prints the excursions as a
 * tab-separated table, with a line of counts on standard error. RunCheck() needs its steps in
 * order: limits, calibration, reading into the archive, merging, then the search. The exit status
 * carries the result, so a caller can tell warnings from critical excursions without reading the
 * table. The last two functions serve a report on a single file, with the same quoting of names.
 */
#include "app/limits_check.h"

#include "app/console_output.h"
#include "app/merge_export.h"
#include "app/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/decode_failure.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/orbit_archive.h"
#include "decoding/portable_csv.h"

#include <QFileInfo>
#include <QLocale>

#include <string>

namespace wod2csv {

namespace {

// The control characters below the space, DEL, and the range 0x80 to 0x9F.
bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

void PrintDecodeError(const QString& subject, const wod::DecodeFailure& failure) {
    QString lines = wod::DecodeErrorText(subject, failure);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fflush(stdout);
    Print(stderr, lines + u'\n');
}

// Times and numbers of the excursion lines: as the export writes them, or in the portable form.
class Texts {
public:
    explicit Texts(bool portable)
        : portable_(portable), dates_(QLocale()), numbers_(QLocale(), 3) {}

    // The portable form bypasses the locale's formatter, so its text does not change with the
    // user's settings.
    QString Time(std::int32_t seconds) {
        if (!portable_) return dates_.Text(seconds);
        std::string text;
        wod::AppendIsoTime(seconds, text);
        return QString::fromLatin1(text);
    }
    QString Number(double value) const {
        if (!portable_) return numbers_.Text(value);
        char text[wod::kMaxPortableValueBytes];
        return QString::fromLatin1(text, qsizetype(wod::WritePortableValue(value, text)));
    }

private:
    bool portable_;
    wod::DateTimeFormatter dates_;
    wod::FixedFormatter numbers_;
};

}  // namespace

// Names stand in tab-separated lines, where a tab or line feed inside one would shift columns or
// split the row. A name without control characters is returned as it is, even with quotes or
// backslashes in it; otherwise the whole name takes the shell's $'...' form.
QString QuoteNameForOutput(const QString& name) {
    bool control = false;
    for (const QChar c : name) control = control || IsControl(c.unicode());
    if (!control) return name;
    QString quoted = QStringLiteral("$'");
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            quoted += QStringLiteral("\\n");
        } else if (u == u'\t') {
            quoted += QStringLiteral("\\t");
        } else if (u == u'\r') {
            quoted += QStringLiteral("\\r");
        } else if (u == u'\\' || u == u'\'') {
            // Inside $'...' a bare quote would end the text and a bare backslash would start an
            // escape.
            quoted += u'\\';
            quoted += c;
        } else if (IsControl(u)) {
            // Two hex digits, padded with a zero: 0x1B becomes \x1b and 0x07 becomes \x07.
            quoted += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            quoted += c;
        }
    }
    return quoted + u'\'';
}

int RunCheck(const std::optional<QString>& limitsFile, bool portable, bool quiet,
             const std::vector<WalkedInput>& inputs, const QString& calibrationPath) {
    const wod::LimitsRead limits = wod::ReadLimits(limitsFile);
    if (limits.Error) {
        Print(stderr, QStringLiteral("wod2csv: %1\n").arg(limits.Error->Text()));
        return kExitDecodeError;
    }
    // No error and yet no limits means that none were found, which is told apart from limits that
    // could not be read.
    if (!limits.Limits) {
        Print(stderr, QStringLiteral("wod2csv: no limits to check: give --limits FILE, or put %1 "
                                     "in %2 or %3\n")
                          .arg(QLatin1String(wod::kLimitsFileName),
                               QFileInfo(wod::LimitsBesidePrograms()).path(),
                               QFileInfo(wod::LimitsInConfigFolder()).path()));
        return kExitDecodeError;
    }
    const wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
    if (calibration.Failure) {
        PrintDecodeError(calibrationPath, *calibration.Failure);
        return kExitDecodeError;
    }

    wod::OrbitArchive archive(calibration.Table);
    // Standard output holds the excursions alone: no line per file.
    const MergeReading reading = ReadIntoArchive(archive, inputs, true);
    archive.Merge();
    const std::vector<wod::LimitExcursion> found = wod::FindExcursions(archive, *limits.Limits);

    int critical = 0;
    // The comparison adds 1 for a critical excursion and 0 for a warning.
    for (const wod::LimitExcursion& e : found) critical += e.Level == wod::LimitLevel::Critical;
    // Quiet drops the table alone; the counts and the exit status stay.
    if (!quiet) {
        Texts texts(portable);
        QString out =
            QStringLiteral("Channel\tName\tLevel\tFrom\tTo\tFrames\tExtreme\tAt\tBound\tFile\n");
        for (const wod::LimitExcursion& e : found) {
            out += QString::number(e.Channel) + u'\t' +
                   QuoteNameForOutput(archive.Calibration()[e.Channel].Name) + u'\t' +
                   wod::LimitLevelText(e.Level) + u'\t' + texts.Time(e.From) + u'\t' +
                   texts.Time(e.To) + u'\t' + QString::number(e.Frames) + u'\t' +
                   texts.Number(e.Extreme) + u'\t' + texts.Time(e.ExtremeAt) + u'\t' +
                   texts.Number(e.Bound) + u'\t' + QuoteNameForOutput(archive.FilePath(e.File)) +
                   u'\n';
        }
        Print(stdout, out);
    }
    const wod::ArchiveCounts& counts = archive.Counts();
    // Unreadable folders never reach the archive, so its own count of skips lacks them.
    const int skipped = counts.Skipped + reading.unreadableFolders;
    std::fflush(stdout);
    // Warnings are what is left of the total: 5 found with 2 critical prints 3 warning. The cast
    // keeps the subtraction in the unsigned type of size().
    Print(stderr, QStringLiteral(
                      "%1 files, %2 frames, %3 excursions (%4 warning, %5 critical), %6 skipped\n")
                      .arg(counts.FilesRead)
                      .arg(counts.Frames)
                      .arg(found.size())
                      .arg(found.size() - std::size_t(critical))
                      .arg(critical)
                      .arg(skipped));
    // Excursions outrank reading trouble: with one critical excursion and one skipped file the
    // status is that of the excursion, and the skip shows only in the counts.
    if (critical > 0) return kExitCriticalExcursions;
    if (!found.empty()) return kExitWarningExcursions;
    return reading.anyFailed || skipped > 0 ? kExitDecodeError : kExitOk;
}

// The result may be null without an error, when there are no limits. failed is only ever set here,
// never cleared, so the caller must start it at false.
std::shared_ptr<const wod::ChannelLimits> LimitsForReport(const std::optional<QString>& limitsFile,
                                                          bool& failed) {
    const wod::LimitsRead limits = wod::ReadLimits(limitsFile);
    if (limits.Error) {
        Print(stderr, QStringLiteral("wod2csv: %1\n").arg(limits.Error->Text()));
        failed = true;
    }
    return limits.Limits;
}

// Gives one line per excursion, each ended by a line feed, and an empty string when there is none.
QString ExcursionReportLines(const wod::TelemetryTables& tables, const wod::ChannelLimits& limits) {
    QString lines;
    for (const wod::LimitExcursion& e : wod::FindFileExcursions(tables, limits)) {
        lines += QStringLiteral("Excursion: ") +
                 wod::ExcursionText(e, QuoteNameForOutput(tables.CoefTable[e.Channel].Name)) +
                 u'\n';
    }
    return lines;
}

}  // namespace wod2csv
