#include "app/wod2csv/file_reports.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/console_view.h"
#include "app/wod2csv/limits_check.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/file_report.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <memory>

namespace wod2csv {

namespace {

// Takes the export's text and keeps none of it.
class NoExport : public wod::ExportSink {
public:
    void Write(const char*, std::size_t size) override { bytes_ += static_cast<qint64>(size); }
    qint64 Commit() override { return bytes_; }

private:
    qint64 bytes_ = 0;
};

// The console's view with no line per converted file.
class ReportView : public ConsoleView {
public:
    void DecodeFinished() override {}
};

}  // namespace

int RunReports(const std::vector<WalkedInput>& inputs, const wod::ChannelLimits* limits) {
    ReportView view;
    if (!wod::LoadCoefficients(view, wod::CalibrationFilePath())) return kExitDecodeError;
    view.LoadedCalibrationOnce();
    // The export goes nowhere.
    wod::DecodeOptions options = view.Options();
    options.OpenExport = [](const QString&) { return std::make_unique<NoExport>(); };

    bool anyFailed = false;
    bool first = true;
    for (const WalkedInput& input : inputs) {
        if (input.unreadableFolder) {
            Print(stderr, QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                              .arg(wod::ShellQuoted(input.path), input.reason));
            anyFailed = true;
            if (OutputFailed()) return kExitDecodeError;
            continue;
        }
        const int errorsBefore = view.ErrorCount();
        wod::DecodeWodFile(input.path, view, options);
        anyFailed = anyFailed || view.ErrorCount() > errorsBefore;
        wod::FileReport report = wod::GatherFileReport(wod::Telemetry());
        // The decode's export went nowhere.
        report.ExportPath.clear();
        report.ExportBytes = -1;
        report.Path = wod::ShellQuoted(report.Path);
        if (report.ExportNotWritten.isEmpty()) {
            report.ExportNotWritten = QStringLiteral("--report writes no file");
        }
        QString block = wod::FileReportText(report);
        if (limits && report.FramesRead) block += ExcursionReportLines(wod::Telemetry(), *limits);
        Print(stdout, (first ? QString() : QStringLiteral("\n")) + block);
        first = false;
        if (OutputFailed()) return kExitDecodeError;
        ConsoleView::EndIfInterrupted();
    }
    return anyFailed ? kExitDecodeError : kExitOk;
}

}  // namespace wod2csv
