#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace wod2csv {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDecodeError = 1;
inline constexpr int kExitUsage = 2;

// What the command line asks for.
struct Options {
    std::optional<QString> calibration;
    std::optional<QString> merge;      // --merge OUT.csv
    std::optional<QString> summary;    // --summary OUT.csv
    std::optional<QString> outputDir;  // -o DIR
    bool portable = false;
    bool recursive = false;
    bool noClobber = false;
    bool quiet = false;
    bool report = false;
    bool check = false;             // --check
    std::optional<QString> limits;  // --limits FILE, with --check and --report
    int jobs = 1;                   // -j N: conversions at a time
    QStringList inputs;             // as given: files and folders
};

// Reads the arguments (args[0] is the program). Returns the exit status when they end the run
// before any work: --help, --version, or a usage error (told on standard error).
std::optional<int> ParseArguments(const QStringList& args, Options& options);

}  // namespace wod2csv
