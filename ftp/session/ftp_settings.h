#pragma once

#include <QString>

#include <optional>

namespace ftp {

struct FtpSettings {
    QString FtpHost;
    QString FtpLogin;
    QString FtpPassword;
};

// Reads FtpHost and FtpLogin from the program's settings file and the password from the user's
// ~/.netrc. On failure returns nothing and puts in *problem a sentence for the transcript.
[[nodiscard]] std::optional<FtpSettings> LoadFtpSettings(QString* problem);

// The largest ~/.netrc read. The file holds a few lines of logins; anything longer is refused
// rather than read into memory.
inline constexpr qint64 kMaxNetrcBytes = 256 * 1024;

// The password of the ~/.netrc entry for machine and login, or of its "default" entry.
// A file that group or others may read or write is refused: it holds secrets. So is one larger
// than kMaxNetrcBytes.
[[nodiscard]] std::optional<QString> NetrcPassword(const QString& netrcPath, const QString& machine,
                                                   const QString& login, QString* problem);

// A login and its password, as a ~/.netrc entry gives them.
struct NetrcEntry {
    QString Login;
    QString Password;
};

// The login and password of the ~/.netrc entry for machine, or of its "default" entry, for a
// program that is given no login; the same refusals and bound as NetrcPassword.
[[nodiscard]] std::optional<NetrcEntry> NetrcLogin(const QString& netrcPath, const QString& machine,
                                                   QString* problem);

}  // namespace ftp
