/*
 * Gathers what a session needs to log in: host and login from the settings store, the password
 * from .netrc in the home directory. Both lookups by machine go through one search, which checks
 * the file's type, permissions and size before opening it, reads a bounded amount, splits it into
 * words and walks them once, entry by entry. Failure travels as an empty optional with the reason
 * already written to *problem, so callers just pass it on, and problem must point to a string.
 */
#include "ftp/session/ftp_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <sys/stat.h>

namespace ftp {

namespace {

// Splits the file into tokens; a "macdef" body runs to the next empty line and is skipped.
QStringList NetrcTokens(const QByteArray& text) {
    QStringList tokens;
    const QList<QByteArray> lines = text.split('\n');
    bool inMacro = false;
    for (const QByteArray& raw : lines) {
        // Trimming also removes the CR of a CRLF file, so its blank lines count as empty and can
        // end a macro body.
        const QByteArray line = raw.trimmed();
        if (inMacro) {
            if (line.isEmpty()) inMacro = false;
            continue;
        }
        const QStringList words = QString::fromUtf8(line).split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The macdef line itself is still split: "macdef init" leaves both words in the list, and
        // the entry walk passes over them because neither is a keyword there. Skipping starts with
        // the next line.
        for (const QString& word : words) {
            tokens.push_back(word);
            if (word == QLatin1String("macdef")) inMacro = true;
        }
    }
    return tokens;
}

}  // namespace

namespace {

// The fitting entry of the file at netrcPath: the first "machine" entry for machine (and login,
// when one is given) that has a password, else the "default" entry.
std::optional<NetrcEntry> FindNetrcEntry(const QString& netrcPath, const QString& machine,
                                         const std::optional<QString>& login, QString* problem) {
    const QByteArray nativePath = QFile::encodeName(netrcPath);
    struct stat info {};
    // stat follows symbolic links, so the type, permissions and size checked below are those of
    // the link's target.
    if (::stat(nativePath.constData(), &info) != 0) {
        *problem = QStringLiteral("No password: %1 does not exist").arg(netrcPath);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        // A FIFO or device would block the read or never end it.
        *problem = QStringLiteral("%1 is not a regular file; refused").arg(netrcPath);
        return std::nullopt;
    }
    // The mask is octal 077: mode 0640 leaves 040 and is refused, while 0600 leaves 0 and passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *problem =
            QStringLiteral("%1 may be read by others; refused (chmod 600 %1)").arg(netrcPath);
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("%1 is larger than %2 KiB; refused")
                                 .arg(netrcPath)
                                 .arg(kMaxNetrcBytes / 1024);
    if (info.st_size > kMaxNetrcBytes) {
        *problem = tooLarge;
        return std::nullopt;
    }
    QFile file(netrcPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("Cannot read %1: %2").arg(netrcPath, file.errorString());
        return std::nullopt;
    }
    // One byte past the bound tells a file that grew since the check.
    const QByteArray text = file.read(kMaxNetrcBytes + 1);
    file.close();
    if (text.size() > kMaxNetrcBytes) {
        *problem = tooLarge;
        return std::nullopt;
    }
    const QStringList tokens = NetrcTokens(text);

    // Entries start at "machine NAME" or "default"; the first fitting machine entry wins, and
    // the default entry serves only when none fits, as FTP clients do.
    std::optional<NetrcEntry> found;
    std::optional<NetrcEntry> fallback;
    bool inEntry = false;
    bool isDefault = false;
    bool entryMatches = false;
    QString entryLogin;
    std::optional<QString> entryPassword;
    bool anyLogin = false;
    // Judges the entry collected so far; it runs when the next entry starts and once after the
    // loop. An entry without a password never counts, and one that names no login fits whichever
    // login was asked for. A filled slot is not overwritten, so the first fit wins. With login y,
    // "machine h login x password 1 machine h login y password 2" drops the first entry on its
    // login and yields 2.
    const auto finishEntry = [&] {
        if (!inEntry || !entryMatches || !entryPassword) return;
        if (login && anyLogin && entryLogin != *login) return;
        std::optional<NetrcEntry>& slot = isDefault ? fallback : found;
        if (!slot) slot = NetrcEntry{login ? *login : entryLogin, *entryPassword};
    };
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        const bool hasValue = i + 1 < tokens.size();
        if (token == QLatin1String("machine") || token == QLatin1String("default")) {
            // The previous entry has to be judged before its login and password are cleared for
            // the new one.
            finishEntry();
            inEntry = true;
            entryLogin.clear();
            entryPassword.reset();
            anyLogin = false;
            isDefault = token == QLatin1String("default");
            if (isDefault) {
                entryMatches = true;
            } else {
                // Host names compare without regard to case. The name is consumed even when it
                // does not match, so a machine called "default" does not open another entry.
                entryMatches = hasValue && tokens[i + 1].compare(machine, Qt::CaseInsensitive) == 0;
                ++i;
            }
        } else if (token == QLatin1String("login") && hasValue) {
            // Stepping over the value here, as for password and account, keeps a value that equals
            // a keyword from being read as one.
            entryLogin = tokens[++i];
            anyLogin = true;
        } else if (token == QLatin1String("password") && hasValue) {
            entryPassword = tokens[++i];
        } else if (token == QLatin1String("account") && hasValue) {
            ++i;
        }
    }
    // No keyword follows the last entry to close it, so without this call it would be lost.
    finishEntry();
    if (!found) found = fallback;
    if (!found) {
        *problem =
            login ? QStringLiteral("No password for %1 at %2 in %3").arg(*login, machine, netrcPath)
                  : QStringLiteral("No login for %1 in %2").arg(machine, netrcPath);
        return std::nullopt;
    }
    return found;
}

}  // namespace

std::optional<QString> NetrcPassword(const QString& netrcPath, const QString& machine,
                                     const QString& login, QString* problem) {
    std::optional<NetrcEntry> entry = FindNetrcEntry(netrcPath, machine, login, problem);
    if (!entry) return std::nullopt;
    return entry->Password;
}

// With no login to compare, the first entry for machine that has a password wins. Its Login is
// empty when the entry names none.
std::optional<NetrcEntry> NetrcLogin(const QString& netrcPath, const QString& machine,
                                     QString* problem) {
    return FindNetrcEntry(netrcPath, machine, std::nullopt, problem);
}

std::optional<FtpSettings> LoadFtpSettings(QString* problem) {
    QSettings settings(QStringLiteral("Vexal"), QStringLiteral("wod-decoder"));
    FtpSettings result;
    // Trimmed before the test, so a value of blanks alone counts as not set.
    result.FtpHost = settings.value(QStringLiteral("FtpHost")).toString().trimmed();
    result.FtpLogin = settings.value(QStringLiteral("FtpLogin")).toString().trimmed();
    if (result.FtpHost.isEmpty() || result.FtpLogin.isEmpty()) {
        *problem =
            QStringLiteral("FtpHost and FtpLogin are not set in %1").arg(settings.fileName());
        return std::nullopt;
    }
    const QString netrc = QDir::home().filePath(QStringLiteral(".netrc"));
    std::optional<QString> password =
        NetrcPassword(netrc, result.FtpHost, result.FtpLogin, problem);
    // NetrcPassword has already put the reason in *problem.
    if (!password) return std::nullopt;
    result.FtpPassword = *password;
    // A line end inside either would let a setting add commands of its own to the session.
    const auto hasLineEnd = [](const QString& text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    };
    if (hasLineEnd(result.FtpLogin) || hasLineEnd(result.FtpPassword)) {
        *problem = QStringLiteral("FtpLogin or its password holds a line end; refused");
        return std::nullopt;
    }
    return result;
}

}  // namespace ftp
