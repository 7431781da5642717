#pragma once

// Shared by the FTP window's tests and its benchmark: a real FTP server (pyftpdlib) run as a
// child process on a free loopback port.

#include "tests/local_server.h"

#include <QString>
#include <QStringList>

class PyFtpServer : public LocalServer {
public:
    PyFtpServer() : LocalServer("FTP server", Ending::Terminated) {}

    // Starts serving root to user, with the options of ftp_server.py; false (with the reason on
    // stderr) if it did not come up within a few seconds.
    [[nodiscard]] bool Start(const QString& root, const QString& user, const QString& password,
                             const QStringList& options = {}) {
        return LocalServer::Start(QStringLiteral(VEXAL_FTP_SERVER_SCRIPT),
                                  QStringList{root, user, password} + options);
    }
};
