#pragma once

// Shared by the wodfetch tests and the fetch benchmark: the archive servers of
// fetch_server.py run as child processes on free loopback ports, and runs of wodfetch.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

class FetchServer {
public:
    FetchServer() = default;
    FetchServer(const FetchServer&) = delete;
    FetchServer& operator=(const FetchServer&) = delete;
    ~FetchServer() { Stop(); }

    // Starts serving root as kind ("ftp", "ftp-list", "ftps", "http") with the given further
    // arguments (--mode, --target, --tls CERT, ...); false, with the reason on stderr, when it
    // did not come up within a few seconds.
    [[nodiscard]] bool Start(const QString& kind, const QString& root,
                             const QStringList& extra = {}) {
        kind_ = kind;
        tls_ = extra.contains(QStringLiteral("--tls"));
        process_.setProgram(QStringLiteral(VEXAL_PYTHON));
        process_.setArguments(QStringList{QStringLiteral(VEXAL_FETCH_SERVER_SCRIPT), kind, root} +
                              extra);
        process_.start();
        if (!process_.waitForStarted(10000)) return Fail("did not start");
        QByteArray out;
        while (!out.contains('\n')) {
            if (!process_.waitForReadyRead(10000)) return Fail("did not report its port");
            out += process_.readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n')).trimmed();
        if (!line.startsWith("PORT ")) return Fail("reported " + line);
        port_ = static_cast<quint16>(line.mid(5).toUInt());
        return port_ != 0;
    }

    [[nodiscard]] quint16 Port() const { return port_; }

    // The server's top folder as a URL, with a login when one is given.
    [[nodiscard]] QString Url(const QString& userInfo = QString()) const {
        QString scheme = kind_ == QLatin1String("http")   ? QStringLiteral("http")
                         : kind_ == QLatin1String("ftps") ? QStringLiteral("ftps")
                                                          : QStringLiteral("ftp");
        // An FTP server with TLS takes AUTH TLS on ftp://.
        if (tls_ && scheme == QLatin1String("http")) scheme = QStringLiteral("https");
        const QString login = userInfo.isEmpty() ? QString() : userInfo + u'@';
        return scheme + QStringLiteral("://") + login + QStringLiteral("127.0.0.1:") +
               QString::number(port_) + u'/';
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    bool Fail(const QByteArray& what) {
        std::fprintf(stderr, "fetch server %s: %s\n", what.constData(),
                     process_.readAllStandardError().constData());
        Stop();
        return false;
    }

    QProcess process_;
    QString kind_;
    bool tls_ = false;
    quint16 port_ = 0;
};
