#include "app/wod2csv/limits_check.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/merge_export.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/decode_failure.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/orbit_archive.h"
#include "decoding/path_bytes.h"
#include "decoding/portable_csv.h"

#include <QFileInfo>
#include <QLocale>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace wod2csv {

namespace {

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

    void AppendTime(std::int32_t seconds, std::string& out) {
        if (portable_) {
            wod::AppendIsoTime(seconds, out);
        } else {
            dates_.AppendUtf8(seconds, out);
        }
    }
    void AppendNumber(double value, std::string& out) const {
        if (portable_) {
            char text[wod::kMaxPortableValueBytes];
            out.append(text, wod::WritePortableValue(value, text));
        } else {
            numbers_.AppendUtf8(value, out);
        }
    }

private:
    bool portable_;
    wod::DateTimeFormatter dates_;
    wod::FixedFormatter numbers_;
};

// Bytes of the excursion lines handed to standard output at a time.
constexpr std::size_t kPrintBytes = 1 << 20;

// The lines of the excursions found, each ended by LF, written in pieces as they are made.
void PrintExcursions(const wod::OrbitArchive& archive,
                     const std::vector<wod::LimitExcursion>& found, bool portable) {
    Texts texts(portable);
    // Names and paths as they are shown, each worked out once.
    std::array<std::optional<QByteArray>, wod::kMaxChannelNumber + 1> names;
    std::vector<std::optional<QByteArray>> files(static_cast<std::size_t>(archive.FileCount()));
    std::string out = "Channel\tName\tLevel\tFrom\tTo\tFrames\tExtreme\tAt\tBound\tFile\n";
    for (const wod::LimitExcursion& e : found) {
        auto& name = names[static_cast<std::size_t>(e.Channel)];
        if (!name) name = wod::PathBytes(wod::ShellQuoted(archive.Calibration()[e.Channel].Name));
        auto& file = files[static_cast<std::size_t>(e.File)];
        if (!file) file = wod::PathBytes(wod::ShellQuoted(archive.FilePath(e.File)));
        out += std::to_string(e.Channel);
        out += '\t';
        out.append(name->constData(), static_cast<std::size_t>(name->size()));
        out += e.Level == wod::LimitLevel::Critical ? "\tcritical\t" : "\twarning\t";
        texts.AppendTime(e.From, out);
        out += '\t';
        texts.AppendTime(e.To, out);
        out += '\t';
        out += std::to_string(e.Frames);
        out += '\t';
        texts.AppendNumber(e.Extreme, out);
        out += '\t';
        texts.AppendTime(e.ExtremeAt, out);
        out += '\t';
        texts.AppendNumber(e.Bound, out);
        out += '\t';
        out.append(file->constData(), static_cast<std::size_t>(file->size()));
        out += '\n';
        if (out.size() >= kPrintBytes) {
            PrintBytes(stdout, QByteArray(out.data(), static_cast<qsizetype>(out.size())));
            out.clear();
        }
    }
    PrintBytes(stdout, QByteArray(out.data(), static_cast<qsizetype>(out.size())));
}

}  // namespace

int RunCheck(const std::optional<QString>& limitsFile, bool portable, bool quiet,
             const std::vector<WalkedInput>& inputs, const QString& calibrationPath) {
    const wod::LimitsRead limits = wod::ReadLimits(limitsFile);
    if (limits.Error) {
        Print(stderr, QStringLiteral("wod2csv: %1\n").arg(limits.Error->Text()));
        return kExitDecodeError;
    }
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
    for (const wod::LimitExcursion& e : found) critical += e.Level == wod::LimitLevel::Critical;
    if (!quiet) PrintExcursions(archive, found, portable);
    const wod::ArchiveCounts& counts = archive.Counts();
    const int skipped = counts.Skipped + reading.unreadableFolders;
    std::fflush(stdout);
    Print(stderr, QStringLiteral(
                      "%1 files, %2 frames, %3 excursions (%4 warning, %5 critical), %6 skipped\n")
                      .arg(counts.FilesRead)
                      .arg(counts.Frames)
                      .arg(found.size())
                      .arg(found.size() - std::size_t(critical))
                      .arg(critical)
                      .arg(skipped));
    if (critical > 0) return kExitCriticalExcursions;
    if (!found.empty()) return kExitWarningExcursions;
    return reading.anyFailed || skipped > 0 ? kExitDecodeError : kExitOk;
}

std::shared_ptr<const wod::ChannelLimits> LimitsForReport(const std::optional<QString>& limitsFile,
                                                          bool& failed) {
    const wod::LimitsRead limits = wod::ReadLimits(limitsFile);
    if (limits.Error) {
        Print(stderr, QStringLiteral("wod2csv: %1\n").arg(limits.Error->Text()));
        failed = true;
    }
    return limits.Limits;
}

QString ExcursionReportLines(const wod::TelemetryTables& tables, const wod::ChannelLimits& limits) {
    QString lines;
    for (const wod::LimitExcursion& e : wod::FindFileExcursions(tables, limits)) {
        lines += QStringLiteral("Excursion: ") +
                 wod::ExcursionText(e, wod::ShellQuoted(tables.CoefTable[e.Channel].Name)) + u'\n';
    }
    return lines;
}

}  // namespace wod2csv
