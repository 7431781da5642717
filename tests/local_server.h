#pragma once

// A test server run as a child process (a Python script of the tests) that binds a free loopback
// port and reports it as its first line, "PORT n". Shared by the FTP window's tests, the wodfetch
// tests and their benchmarks.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

class LocalServer {
public:
    // How the server is told to end: some end once their standard input closes (they then
    // finish what they serve), the others on SIGTERM.
    enum class Ending { InputClosed, Terminated };

    LocalServer(const char* name, Ending ending) : name_(name), ending_(ending) {}
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer() { Stop(); }

    // Runs the script with the arguments by the tests' Python; false, with the reason on stderr,
    // when it did not start or report its port within a few seconds.
    [[nodiscard]] bool Start(const QString& script, const QStringList& arguments) {
        process_.setProgram(QStringLiteral(VEXAL_PYTHON));
        process_.setArguments(QStringList{script} + arguments);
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
        if (ending_ == Ending::InputClosed)
            process_.closeWriteChannel();
        else
            process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    bool Fail(const QByteArray& what) {
        std::fprintf(stderr, "%s %s: %s\n", name_, what.constData(),
                     process_.readAllStandardError().constData());
        Stop();
        return false;
    }

    const char* name_;
    Ending ending_;
    QProcess process_;
    quint16 port_ = 0;
};
