// wod2csv: converts WOD files to CSV exports without a window, with the same decoding code and
// the same error texts as the desktop program.

#include "app/console_output.h"
#include "app/console_view.h"

#include "decoding/calibration_reader.h"
#include "decoding/path_bytes.h"
#include "decoding/wod_decoder.h"
#include "vexal/version.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitDecodeError = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: wod2csv [--calibration FILE] WODFILE...\n"
    "Decodes each WOD telemetry file and writes its CSV export beside it: the file's name\n"
    "without its last extension, then \".csv\".\n"
    "\n"
    "  --calibration FILE  read the calibration from FILE instead of TaviCoef.csv in the\n"
    "                      program's folder\n"
    "  --help              show this text and exit\n"
    "  --version           show the version and exit\n"
    "  --                  end of options: every further argument is a WOD file\n"
    "\n"
    "Exit status: 0 when every file was decoded and exported without an error, 1 when any\n"
    "error was shown, 2 for a usage error.\n";

struct Options {
    std::optional<QString> calibration;
    QStringList inputs;
};

using wod2csv::Print;

int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("wod2csv: %1\n"
                                 "Try 'wod2csv --help' for more information.\n")
                      .arg(message));
    return kExitUsage;
}

// Returns the exit status when the arguments end the run before any decode.
std::optional<int> ParseArguments(const QStringList& args, Options& options) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || arg == u"-" || !arg.startsWith(u'-')) {
            options.inputs << arg;
        } else if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"--help" || arg == u"-h") {
            return Print(stdout, QString::fromLatin1(kUsage)) ? kExitOk : kExitDecodeError;
        } else if (arg == u"--version") {
            return Print(stdout, QStringLiteral("wod2csv " VEXAL_VERSION "\n")) ? kExitOk
                                                                                : kExitDecodeError;
        } else if (arg == u"--calibration") {
            if (i + 1 >= args.size())
                return UsageError(QStringLiteral("--calibration needs a file"));
            options.calibration = args[++i];
        } else if (arg.startsWith(u"--calibration=")) {
            options.calibration = arg.mid(qsizetype(sizeof("--calibration=") - 1));
        } else {
            return UsageError(QStringLiteral("unknown option '%1'").arg(arg));
        }
    }
    if (options.calibration && options.calibration->isEmpty()) {
        return UsageError(QStringLiteral("--calibration needs a file"));
    }
    if (options.inputs.isEmpty()) return UsageError(QStringLiteral("no WOD file given"));
    return std::nullopt;
}

// The same file however it is spelt: symbolic links and "..", resolved as far as the path
// exists.
QString ResolvedPath(const QString& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(
        std::filesystem::absolute(wod::PathBytes(path).toStdString(), error), error);
    if (error) return path;
    return wod::PathFromBytes(QByteArray::fromStdString(resolved.string()));
}

// Whether the two paths name one file, through links too.
bool SameFile(const QString& a, const QString& b) {
    std::error_code error;
    if (std::filesystem::equivalent(wod::PathBytes(a).toStdString(),
                                    wod::PathBytes(b).toStdString(), error)) {
        return true;
    }
    return ResolvedPath(a) == ResolvedPath(b);
}

// The inputs whose export would replace another input of the same call, with the input each
// one would replace.
QHash<qsizetype, qsizetype> InputsOverwritingInputs(const QStringList& inputs) {
    QHash<qsizetype, qsizetype> found;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString exportPath = wod::ExportPath(inputs[i]);
        for (qsizetype j = 0; j < inputs.size(); ++j) {
            if (SameFile(exportPath, inputs[j]) && !SameFile(inputs[i], inputs[j])) {
                found.insert(i, j);
                break;
            }
        }
    }
    return found;
}

// Ends the run when a write of its own output failed; an export already in place stays.
std::optional<int> OutputFailure() {
    if (!wod2csv::OutputFailed()) return std::nullopt;
    wod2csv::ReportOutputFailure();
    return kExitDecodeError;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The arguments as bytes: a path need not be valid text.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << wod::PathFromBytes(QByteArray(argv[i]));

    Options options;
    if (const std::optional<int> status = ParseArguments(arguments, options)) {
        if (const std::optional<int> failed = OutputFailure()) return *failed;
        return *status;
    }
    if (options.calibration) wod::SetCalibrationFilePath(*options.calibration);

    wod2csv::ConsoleView::CatchInterrupts();
    wod2csv::ConsoleView view;
    // Once for the whole run, before any input: without it nothing is converted, so that no
    // export is replaced by one of empty names and zero values.
    if (!wod::LoadCoefficients(view, wod::CalibrationFilePath())) {
        if (const std::optional<int> failed = OutputFailure()) return *failed;
        return kExitDecodeError;
    }
    view.LoadedCalibrationOnce();

    const QHash<qsizetype, qsizetype> overwriting = InputsOverwritingInputs(options.inputs);
    // The export each resolved export path was written for, to warn before it is overwritten.
    QHash<QString, QString> written;
    bool allExported = true;
    for (qsizetype i = 0; i < options.inputs.size(); ++i) {
        const QString& input = options.inputs[i];
        if (const auto other = overwriting.constFind(i); other != overwriting.constEnd()) {
            Print(stderr, QStringLiteral("wod2csv: %1: not converted: its export %2 would replace "
                                         "the input %3\n")
                              .arg(input, wod::ExportPath(input), options.inputs[*other]));
            allExported = false;
            if (const std::optional<int> failed = OutputFailure()) return *failed;
            continue;
        }
        if (input.endsWith(QStringLiteral(".csv"))) {
            Print(stderr, QStringLiteral("wod2csv: warning: %1 ends in \".csv\", as an export "
                                         "does; converting it as a WOD file\n")
                              .arg(input));
        }
        const QString exportPath = ResolvedPath(wod::ExportPath(input));
        if (const auto earlier = written.constFind(exportPath); earlier != written.constEnd()) {
            Print(stderr, QStringLiteral("wod2csv: warning: %1 overwrites the export of %2 (%3)\n")
                              .arg(input, *earlier, wod::ExportPath(input)));
        }
        if (const std::optional<int> failed = OutputFailure()) return *failed;

        const int finishedBefore = view.FinishedCount();
        wod::DecodeWodFile(input, view);
        if (view.FinishedCount() > finishedBefore) {
            written.insert(exportPath, input);
        } else {
            allExported = false;
        }
        if (const std::optional<int> failed = OutputFailure()) return *failed;
        wod2csv::ConsoleView::EndIfInterrupted();
    }
    return allExported && view.ErrorCount() == 0 ? kExitOk : kExitDecodeError;
}
