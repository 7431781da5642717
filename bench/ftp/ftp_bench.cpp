// Upload speed of the FTP window against what the same machine does without it.
//
// One pyftpdlib server on loopback receives the same 64 MiB file three ways, in the same run:
//  - the window's UploadFile (2048-byte chunks, one outstanding, a yield after each), timed from
//    outside it;
//  - a bare loop that writes 2048-byte chunks on a data connection of its own and waits for each
//    one's bytesWritten: the floor for that chunk size and one chunk outstanding;
//  - curl -T in active mode: what the machine does without those rules.
// It also measures the CPU time that a wait burns per second of waiting with nothing arriving.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <vector>

#include "ftp/window/form2.h"
#include "ftp_fixtures.h"

namespace {

// At 2048 bytes a chunk this makes 32768 full chunks. The rates printed at the end divide a
// literal 64.0 by the seconds, so a new size has to be changed there too.
constexpr qint64 kFileSize = 64LL * 1024 * 1024;
constexpr qint32 kChunk = 2048;
// An odd count, so that Median returns a true middle round.
constexpr int kRounds = 3;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pass");

// Processor time of the whole process, all threads together. It stands still while the process
// sleeps, which is what lets it tell a blocking wait from a spinning one.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Sorts a copy, so the caller keeps its rounds in order. The list must not be empty; three values
// give index 1, and an even count gives the upper of the two middle ones.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "ftp_bench: %s\n", what);
    std::exit(1);
}

// A minimal FTP client of its own for the bare loop: control replies read line by line.
class BareClient {
public:
    // Logs in before it returns. Connecting only starts here: waiting for the greeting turns the
    // event loop until the connection is up. Each command then waits for its own reply, so replies
    // and commands stay paired.
    explicit BareClient(quint16 port) {
        // Wakes the waits below now and then, so that their bounds hold when nothing comes.
        wake_.start(50);
        control_.connectToHost(QStringLiteral("127.0.0.1"), port);
        Expect("220");
        Command("USER " + kUser.toUtf8(), "331");
        Command("PASS " + kPassword.toUtf8(), "230");
        Command("TYPE I", "200");
    }

    // Active mode: the client listens and the server connects to it, so the listener must exist
    // before PORT names it. Only the chunk loop is timed; the negotiation and the final 226 stay
    // outside.
    double Upload(const QString& path, const QByteArray& remoteName) {
        QTcpServer listener;
        if (!listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) Die("bare listen");
        const int port = listener.serverPort();
        // PORT carries the port as two decimal bytes, high one first: 50000 goes out as 195,80,
        // since 195 * 256 + 80 = 50000.
        Command("PORT 127,0,0,1," + QByteArray::number(port / 256) + "," +
                    QByteArray::number(port % 256),
                "200");
        // Sent without waiting for the reply, because the connection and the reply may come in
        // either order. The connection is awaited first; a reply that came earlier stays buffered
        // in the control socket until it is read below.
        Send("STOR " + remoteName);
        QElapsedTimer bound;
        bound.start();
        while (!listener.hasPendingConnections()) {
            if (bound.elapsed() > 30000) Die("bare client: no data connection");
            Pump();
        }
        // The socket is a child of the listener and is deleted with it, so nothing here deletes
        // it.
        QTcpSocket* data = listener.nextPendingConnection();
        ExpectAny({"125", "150"});

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) Die("bare open");
        QByteArray chunk(kChunk, Qt::Uninitialized);
        bool written = false;
        // bytesWritten can report just a part of a chunk, so the flag goes up only once the
        // socket's own buffer is empty.
        QObject::connect(data, &QTcpSocket::bytesWritten, data,
                         [&] { written = data->bytesToWrite() == 0; });
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const qint64 got = file.read(chunk.data(), kChunk);
            if (got <= 0) break;
            // Cleared before the write; otherwise the flag left by the previous chunk would end
            // the wait at once and more than one chunk could be outstanding.
            written = false;
            data->write(chunk.constData(), got);
            while (!written) Pump();
        }
        // Read before the connection is closed, just as TimedUpload reads its clock before waiting
        // for 226.
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // Closing the data connection is what marks the end of the file, so 226 can be expected
        // only after it.
        data->disconnectFromHost();
        Expect("226");
        return seconds;
    }

private:
    // Sleeps until some event comes instead of spinning. The callers check their time limits
    // between calls, so they depend on the wake-up timer.
    static void Pump() {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    void Send(const QByteArray& line) { control_.write(line + "\r\n"); }
    void Command(const QByteArray& line, const char* code) {
        Send(line);
        Expect(code);
    }
    void Expect(const char* code) { ExpectAny({code}); }
    // Takes the next final reply line and ends the program unless it starts with one of the codes.
    // A fourth character other than a space marks a line to skip: "230-Welcome" is passed over,
    // "230 Done" is judged.
    void ExpectAny(const std::vector<QByteArray>& codes) {
        QElapsedTimer bound;
        bound.start();
        for (;;) {
            while (!control_.canReadLine()) {
                if (bound.elapsed() > 30000) Die("bare client: no reply");
                Pump();
            }
            const QByteArray line = control_.readLine();
            if (line.size() < 4 || line[3] != ' ') continue;
            for (const QByteArray& code : codes) {
                if (line.startsWith(code)) return;
            }
            Die(("bare client: unexpected reply " + line).constData());
        }
    }

    QTcpSocket control_;
    QTimer wake_;
};

// Drives the window's session one step at a time through its public operations, so that
// UploadFile can be timed on its own, with the window's progress bar and transcript attached.
void PrepareUpload(ftp::Form2& form, quint16 port, const QString& remoteName) {
    ftp::FtpSession& session = form.Session();
    session.SetServerPort(port);
    session.BeginSteps(false);
    session.ConnectControl(QStringLiteral("127.0.0.1"));
    if (!session.WaitCode(QStringLiteral("220"), 5)) Die("window: no greeting");
    // The result is dropped because the wait for the reply code that follows decides whether the
    // step worked.
    std::ignore = session.SendCommand(QStringLiteral("USER ") + kUser);
    if (!session.WaitCode(QStringLiteral("331"), 5)) Die("window: USER");
    std::ignore = session.SendCommand(QStringLiteral("PASS ") + kPassword);
    if (!session.WaitCode(QStringLiteral("230"), 5)) Die("window: PASS");
    std::ignore = session.SendCommand(QStringLiteral("TYPE I"));
    if (!session.WaitCode(QStringLiteral("200"), 5)) Die("window: TYPE I");
    if (!session.OpenDataPort()) Die("window: PORT");
    std::ignore = session.SendCommand(QStringLiteral("STOR ") + remoteName);
    if (!session.WaitCode(QStringLiteral("150"), 5)) Die("window: STOR");
    if (!session.WaitConn(5)) Die("window: no data connection");
}

// Needs a form that PrepareUpload has just brought to an open data connection. The clock covers
// UploadFile alone, and EndSteps closes what BeginSteps opened there.
double TimedUpload(ftp::Form2& form, const QString& path) {
    ftp::FtpSession& session = form.Session();
    QElapsedTimer timer;
    timer.start();
    if (!session.UploadFile(path, kChunk)) Die("window: upload failed");
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!session.WaitCode(QStringLiteral("226"), 30)) Die("window: no 226");
    session.EndSteps();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) Die("temp dir");
    // The environment is set before QApplication is made, which picks its platform plugin from it.
    // Settings kept under the home folder land in the temporary one.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home.path()).filePath(".config")));
    const QString runtime = QDir(home.path()).filePath(QStringLiteral(".runtime"));
    QDir().mkpath(runtime);
    // Qt expects the runtime folder to be open to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QDir work(home.path());
    const QString root = work.filePath(QStringLiteral("root"));
    work.mkpath(root);
    const QString source = work.filePath(QStringLiteral("somefile"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) Die("write source");
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        // 64 blocks of 1 MiB, each starting its byte pattern at another value: 0, 131, then 262 &
        // 0xFF = 6.
        for (qint64 i = 0; i < kFileSize / block.size(); ++i) {
            for (qsizetype j = 0; j < block.size(); ++j)
                block[j] = static_cast<char>((i * 131 + j * 7) & 0xFF);
            file.write(block);
        }
    }
    const QString netrc = work.filePath(QStringLiteral(".netrc"));
    {
        QFile file(netrc);
        if (!file.open(QIODevice::WriteOnly)) Die("write netrc");
        file.write("machine 127.0.0.1 login " + kUser.toUtf8() + " password " + kPassword.toUtf8() +
                   "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    PyFtpServer server;
    if (!server.Start(root, kUser, kPassword)) Die("FTP server did not start");
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/").arg(server.Port());

    std::vector<double> window;
    std::vector<double> bare;
    std::vector<double> curl;
    // The three ways take turns within each round, so a slow spell of the machine doesn't fall on
    // one of them alone. The scopes close each client before the next starts.
    for (int round = 0; round < kRounds; ++round) {
        {
            ftp::Form2 form;
            PrepareUpload(form, server.Port(), QStringLiteral("window.bin"));
            window.push_back(TimedUpload(form, source));
        }
        {
            BareClient client(server.Port());
            bare.push_back(client.Upload(source, "bare.bin"));
        }
        {
            // This time includes starting curl, its login and its exit, which the other two
            // figures leave out.
            QProcess process;
            QElapsedTimer timer;
            timer.start();
            process.start(QStringLiteral("curl"),
                          {QStringLiteral("-sS"), QStringLiteral("--netrc-file"), netrc,
                           QStringLiteral("-P"), QStringLiteral("127.0.0.1"), QStringLiteral("-T"),
                           source, url + QStringLiteral("curl.bin")});
            if (!process.waitForFinished(120000) || process.exitCode() != 0)
                Die(("curl failed: " + process.readAllStandardError()).constData());
            curl.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        }
        // Compares sizes only, not contents.
        for (const char* name : {"window.bin", "bare.bin", "curl.bin"}) {
            if (QFileInfo(QDir(root).filePath(QLatin1String(name))).size() != kFileSize)
                Die("an upload did not arrive whole");
        }
    }

    // A wait with nothing to wait for: how much of a core does it take?
    double waitCpuPerSecond = 0.0;
    {
        ftp::Form2 form;
        QElapsedTimer wall;
        // Read after the form is built, so its construction isn't counted. The wait is for a code
        // that nothing here prompts; 0.02 s of CPU over 2 s would give 0.01.
        const double cpuStart = CpuSeconds();
        wall.start();
        std::ignore = form.WaitCode(QStringLiteral("999"), 2.0F);
        const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        waitCpuPerSecond = (CpuSeconds() - cpuStart) / wallSeconds;
    }

    // Rounds up, so a short last chunk would count as one.
    const double chunks = static_cast<double>((kFileSize + kChunk - 1) / kChunk);
    const double w = Median(window);
    const double b = Median(bare);
    const double c = Median(curl);
    std::printf("64 MiB upload to pyftpdlib on loopback, median of %d rounds\n", kRounds);
    std::printf("  window UploadFile : %7.3f s  %6.2f us/chunk  %7.1f MiB/s\n", w, w / chunks * 1e6,
                64.0 / w);
    std::printf("  bare 2048-byte loop: %7.3f s  %6.2f us/chunk  %7.1f MiB/s\n", b,
                b / chunks * 1e6, 64.0 / b);
    std::printf("  curl -T (active)  : %7.3f s                   %7.1f MiB/s\n", c, 64.0 / c);
    std::printf("  window / bare loop: %.2fx (target at most 1.50x)\n", w / b);
    std::printf("  window / curl     : %.2fx\n", w / c);
    std::printf("  CPU time of an idle wait: %.4f s per second of waiting\n", waitCpuPerSecond);
    // The exit status tells the outcomes apart: 0 within the target, 2 over it, 1 when Die ended
    // the run.
    return w / b <= 1.5 ? 0 : 2;
}
