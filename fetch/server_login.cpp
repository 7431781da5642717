/*
 * Fills a transfer's login from the URL or, failing that, ~/.netrc. A user in the URL leaves only
 * a missing password to look up there. Fields that no source fills keep the caller's values.
 */
#include "fetch/server_login.h"

#include "ftp/session/ftp_settings.h"

#include <QDir>
#include <QFileInfo>

namespace fetch {

void TakeLogin(const QUrl& url, TransferSettings& transfer, QString* note) {
    note->clear();
    const QString netrc = QDir::home().filePath(QStringLiteral(".netrc"));
    const bool haveNetrc = QFileInfo::exists(netrc);
    // Not written to note directly: the last test drops a message by its opening words, so it
    // relies on the reader's wording.
    QString problem;
    if (!url.userName().isEmpty()) {
        // Percent escapes are undone: a%2Fb logs in as a/b.
        transfer.Login = url.userName(QUrl::FullyDecoded).toUtf8();
        if (!url.password().isEmpty()) {
            transfer.Password = url.password(QUrl::FullyDecoded).toUtf8();
        } else if (haveNetrc) {
            const std::optional<QString> password =
                ftp::NetrcPassword(netrc, url.host(), url.userName(QUrl::FullyDecoded), &problem);
            if (password) transfer.Password = password->toUtf8();
        }
    } else if (haveNetrc) {
        const std::optional<ftp::NetrcEntry> entry = ftp::NetrcLogin(netrc, url.host(), &problem);
        // An entry with an empty login is passed over whole, its password included.
        if (entry && !entry->Login.isEmpty()) {
            transfer.Login = entry->Login.toUtf8();
            transfer.Password = entry->Password.toUtf8();
        }
    }
    // A host that ~/.netrc does not name is an anonymous login, not a problem.
    if (haveNetrc && !problem.isEmpty() && !problem.startsWith(QStringLiteral("No login")))
        *note = problem;
}

}  // namespace fetch
