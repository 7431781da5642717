#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace wodfetch {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Options {
    QUrl Url;  // as given, user and password included
    std::optional<QString> Dir;
    bool Recursive = false;
    bool DryRun = false;
    bool Quiet = false;
    bool ExplicitTls = false;
    int Jobs = 4;
    int Retries = 3;
    std::optional<long> Timeout;
    std::optional<QByteArray> FtpPort;
    std::optional<QString> CaFile;
    std::optional<qint64> Since;
};

// Reads the command line into options. Returns the exit status when the program ends here
// (--help, --version, a usage error, which it has printed), nothing when it goes on.
[[nodiscard]] std::optional<int> ParseArguments(const QStringList& args, Options& options);

}  // namespace wodfetch
