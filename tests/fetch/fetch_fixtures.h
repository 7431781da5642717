#pragma once

// Shared by the wodfetch tests and the fetch benchmark: the archive servers of
// fetch_server.py run as child processes on free loopback ports, and runs of wodfetch.

#include "tests/local_server.h"

#include <QString>
#include <QStringList>

class FetchServer : public LocalServer {
public:
    FetchServer() : LocalServer("fetch server", Ending::InputClosed) {}

    // Starts serving root as kind ("ftp", "ftp-list", "ftps", "http") with the given further
    // arguments (--mode, --target, --tls CERT, ...); false, with the reason on stderr, when it
    // did not come up within a few seconds.
    [[nodiscard]] bool Start(const QString& kind, const QString& root,
                             const QStringList& extra = {}) {
        kind_ = kind;
        tls_ = extra.contains(QStringLiteral("--tls"));
        return LocalServer::Start(QStringLiteral(VEXAL_FETCH_SERVER_SCRIPT),
                                  QStringList{kind, root} + extra);
    }

    // The server's top folder as a URL, with a login when one is given.
    [[nodiscard]] QString Url(const QString& userInfo = QString()) const {
        QString scheme = kind_ == QLatin1String("http")   ? QStringLiteral("http")
                         : kind_ == QLatin1String("ftps") ? QStringLiteral("ftps")
                                                          : QStringLiteral("ftp");
        // An FTP server with TLS takes AUTH TLS on ftp://.
        if (tls_ && scheme == QLatin1String("http")) scheme = QStringLiteral("https");
        const QString login = userInfo.isEmpty() ? QString() : userInfo + u'@';
        return scheme + QStringLiteral("://") + login + QStringLiteral("127.0.0.1:") +
               QString::number(Port()) + u'/';
    }

private:
    QString kind_;
    bool tls_ = false;
};
