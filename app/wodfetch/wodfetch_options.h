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
    QUrl url;  // as given, user and password included
    std::optional<QString> dir;
    bool recursive = false;
    bool dryRun = false;
    bool quiet = false;
    bool explicitTls = false;
    int jobs = 4;
    int retries = 3;
    std::optional<long> timeout;
    std::optional<QByteArray> ftpPort;
    std::optional<QString> caFile;
    std::optional<qint64> since;
};

// Reads the command line into options. Returns the exit status when the program ends here
// (--help, --version, a usage error, which it has printed), nothing when it goes on.
[[nodiscard]] std::optional<int> ParseArguments(const QStringList& args, Options& options);

}  // namespace wodfetch
