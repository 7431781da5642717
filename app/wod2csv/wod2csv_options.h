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
    std::optional<QString> Calibration;
    std::optional<QString> Merge;      // --merge OUT.csv
    std::optional<QString> Summary;    // --summary OUT.csv
    std::optional<QString> OutputDir;  // -o DIR
    bool Portable = false;
    bool Recursive = false;
    bool NoClobber = false;
    bool Quiet = false;
    bool Report = false;
    bool Check = false;             // --check
    std::optional<QString> Limits;  // --limits FILE, with --check and --report
    int Jobs = 1;                   // -j N: conversions at a time
    QStringList Inputs;             // as given: files and folders
};

// Reads the arguments (args[0] is the program). Returns the exit status when they end the run
// before any work: --help, --version, or a usage error (told on standard error).
std::optional<int> ParseArguments(const QStringList& args, Options& options);

}  // namespace wod2csv
