// wod2csv: converts WOD files to CSV exports without a window, with the same decoding code and
// the same error texts as the desktop program.

#include "app/console_view.h"

#include "decoding/calibration_reader.h"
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

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("wod2csv: %1\n").arg(message));
    std::fputs("Try 'wod2csv --help' for more information.\n", stderr);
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
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == u"--version") {
            std::fputs("wod2csv " VEXAL_VERSION "\n", stdout);
            return kExitOk;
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
        std::filesystem::absolute(QFile::encodeName(path).toStdString(), error), error);
    if (error) return QFileInfo(path).absoluteFilePath();
    return QFile::decodeName(QByteArray::fromStdString(resolved.string()));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);

    Options options;
    if (const std::optional<int> status = ParseArguments(app.arguments(), options)) return *status;
    if (options.calibration) wod::SetCalibrationFilePath(*options.calibration);

    wod2csv::ConsoleView::CatchInterrupts();
    wod2csv::ConsoleView view;
    // The export each resolved export path was written for, to warn before it is overwritten.
    QHash<QString, QString> written;
    bool allExported = true;
    for (const QString& input : options.inputs) {
        const QString exportPath = ResolvedPath(wod::ExportPath(input));
        if (const auto earlier = written.constFind(exportPath); earlier != written.constEnd()) {
            std::fflush(stdout);
            Print(stderr, QStringLiteral("wod2csv: warning: %1 overwrites the export of %2 (%3)\n")
                              .arg(input, *earlier, wod::ExportPath(input)));
        }

        // As the desktop program's open command does: calibration first, then the decode,
        // which reads the calibration again once it knows the channel list.
        const int finishedBefore = view.FinishedCount();
        wod::LoadCoefficients(view);
        wod::DecodeWodFile(input, view);
        if (view.FinishedCount() > finishedBefore) {
            written.insert(exportPath, input);
        } else {
            allExported = false;
        }
        wod2csv::ConsoleView::EndIfInterrupted();
    }
    std::fflush(stdout);
    return allExported && view.ErrorCount() == 0 ? kExitOk : kExitDecodeError;
}
