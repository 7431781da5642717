#include "app/wod2csv/wod2csv_program.h"

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/batch_conversion.h"
#include "app/wod2csv/console_output.h"
#include "app/wod2csv/file_reports.h"
#include "app/wod2csv/input_protection.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/limits_check.h"
#include "app/wod2csv/merge_export.h"
#include "app/wod2csv/summary_export.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/path_bytes.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace wod2csv {

int RunProgram(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The arguments as bytes: a path need not be valid text.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << wod::PathFromBytes(QByteArray(argv[i]));

    wod2csv::Options options;
    if (const std::optional<int> status = wod2csv::ParseArguments(arguments, options)) {
        if (wod2csv::OutputFailed()) {
            wod2csv::ReportOutputFailure();
            return wod2csv::kExitDecodeError;
        }
        return *status;
    }
    if (options.Calibration) wod::SetCalibrationFilePath(*options.Calibration);

    wod2csv::CatchInterrupts();
    const bool converting = !options.Check && !options.Summary && !options.Report && !options.Merge;
    std::jthread powers = converting ? wod2csv::FillHighPowersBeside(options) : std::jthread();
    QStringList emptyFolders;
    wod2csv::WalkedInputs inputs =
        wod2csv::WalkInputs(options.Inputs, options.Recursive, &emptyFolders);
    for (const QString& folder : emptyFolders) {
        wod2csv::Print(
            stderr,
            QStringLiteral("wod2csv: %1: no file ending in \".wod\"%2\n")
                .arg(wod::ShellQuoted(folder),
                     options.Recursive ? QString() : QStringLiteral(" (-r walks its subfolders)")));
    }
    // A folder among the inputs is one the walk replaced by its files, or found empty or
    // unreadable.
    bool anyFolder = !emptyFolders.isEmpty() || inputs.size() != std::size_t(options.Inputs.size());
    for (std::size_t i = 0; i < inputs.size() && !anyFolder; ++i) {
        anyFolder = inputs[i].UnreadableFolder || inputs[i].Path != options.Inputs[qsizetype(i)];
    }
    // An input given twice (or as a file and within a folder) is converted or merged once.
    QStringList repeated;
    // The looks serve the conversions (each export's path looked at once) and the summary (each
    // input looked at once, by its output check and its read); the other archive commands look
    // at every input again as they read it.
    std::vector<wod2csv::InputLook> looks;
    wod2csv::TakeEachOnce(inputs, repeated, converting || options.Summary ? &looks : nullptr);
    for (const QString& path : repeated) {
        wod2csv::Print(stderr, QStringLiteral("wod2csv: %1: given more than once; taken once\n")
                                   .arg(wod::ShellQuoted(path)));
    }
    int status = wod2csv::kExitOk;
    if (options.Check) {
        status = wod2csv::RunCheck(options.Limits, options.Portable, options.Quiet, inputs,
                                   wod::CalibrationFilePath());
    } else if (options.Summary) {
        status = wod2csv::RunSummary(*options.Summary, options.Portable, options.Quiet,
                                     options.Jobs, inputs, looks, wod::CalibrationFilePath());
    } else if (options.Report) {
        bool limitsFailed = false;
        const auto limits = wod2csv::LimitsForReport(options.Limits, limitsFailed);
        status = wod2csv::RunReports(inputs, limits.get());
        if (limitsFailed && status == wod2csv::kExitOk) status = wod2csv::kExitDecodeError;
    } else if (options.Merge) {
        status = wod2csv::RunMerge(*options.Merge, options.Portable, options.Quiet,
                                   std::move(inputs), wod::CalibrationFilePath());
    } else {
        status = wod2csv::RunConversions(options, inputs, looks, anyFolder, std::move(powers));
    }
    if (wod2csv::OutputFailed()) {
        wod2csv::ReportOutputFailure();
        return wod2csv::kExitDecodeError;
    }
    return status;
}

}  // namespace wod2csv
