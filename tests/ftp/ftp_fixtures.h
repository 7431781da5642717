#pragma once

// Shared by the FTP window's tests and its benchmark: a real FTP server (pyftpdlib) run as a
// child process on a free loopback port.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

class PyFtpServer {
public:
    PyFtpServer() = default;
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;
    ~PyFtpServer() { Stop(); }

    // Starts serving root to user, with the options of ftp_server.py; false (with the reason on
    // stderr) if it did not come up within a few seconds.
    [[nodiscard]] bool Start(const QString& root, const QString& user, const QString& password,
                             const QStringList& options = {}) {
        process_.setProgram(QStringLiteral(VEXAL_PYTHON));
        process_.setArguments(
            QStringList{QStringLiteral(VEXAL_FTP_SERVER_SCRIPT), root, user, password} + options);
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

    // What the server sees when the program that started it ends, however it ends.
    void CloseInput() { process_.closeWriteChannel(); }
    [[nodiscard]] bool WaitGone(int milliseconds) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(milliseconds);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    bool Fail(const QByteArray& what) {
        std::fprintf(stderr, "FTP server %s: %s\n", what.constData(),
                     process_.readAllStandardError().constData());
        Stop();
        return false;
    }

    QProcess process_;
    quint16 port_ = 0;
};
