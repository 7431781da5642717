// The FTP session without any window, against scripted servers: the waits, the stops, the
// unusual and failing servers, the refused sources and settings.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include "ftp/session/ftp_session.h"
#include "ftp_fixtures.h"
#include "scripted_ftp.h"
#include "session_fixtures.h"
#include "tests/wait_until.h"

using namespace ftp_test;

namespace {

// Runs the session and returns its transcript, each entry ended by CR LF; a run still on after
// the bound is aborted, so that a fault shows as a failure and not as a hang.
QString Run(ftp::FtpSession& session, int boundMs = 60000) {
    QString transcript;
    // The lambda writes to the local transcript, so this connection must not outlive the function;
    // the session belongs to the caller and does.
    const QMetaObject::Connection entries = QObject::connect(
        &session, &ftp::FtpSession::Appended,
        [&transcript](const QString& entry) { transcript += entry + QStringLiteral("\r\n"); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &session, [&session] {
        QWARN("run did not end in time; aborting it");
        session.Abort();
    });
    // Started before Run, which returns only when the session has ended. The timer counts real
    // time, so it also ends a run whose test clock stands still.
    watchdog.start(boundMs);
    session.Run();
    QObject::disconnect(entries);
    return transcript;
}

// One run of a fresh session against the server on port; returns the transcript.
QString RunOnce(quint16 port) {
    ftp::FtpSession session;
    session.SetServerPort(port);
    return Run(session);
}

}  // namespace

// Each test prepares the work folder, sets up a scripted server, runs a session to its end and
// then checks the transcript, what the server saw and the files left behind. The transcript is
// compared by entry text and order, so rewording an entry in the session breaks tests here.
class TestSession : public QObject {
    Q_OBJECT

public:
    explicit TestSession(const QTemporaryDir& home) : home_(home) {}

private slots:
    // Qt Test calls init and cleanup around each test function and again for each data row, so a
    // file changed by one row does not reach the next.
    void init() { home_.Init(); }
    void cleanup() { home_.Cleanup(); }

    void waitsUseTheClock();
    void stopsBeforeTheUpload_data();
    void stopsBeforeTheUpload();
    void lateUploadConfirmation();
    void unusualServers_data();
    void unusualServers();
    void serverClosesMidUpload();
    void nothingSentAfterTheServerClosed();
    void lateSendComplete_data();
    void lateSendComplete();
    void connectionRefused();
    void uploadSourceRefused_data();
    void uploadSourceRefused();
    void unwritableListing();
    void listingDataConnection_data();
    void listingDataConnection();
    void listingFromRealServer_data();
    void listingFromRealServer();
    void endlessReplyLine();
    void settingsProblems_data();
    void settingsProblems();

private:
    SessionHome home_;
};

// No server is involved: the waits can end only because the clock moves on. A session that ignored
// the clock it was given would leave Now short of 5.
void TestSession::waitsUseTheClock() {
    ftp::FtpSession session;
    SteppingClock clock;
    session.SetClock(&clock);
    QVERIFY(!session.WaitCode(QStringLiteral("220"), 5));
    QVERIFY(clock.Now > 5.0);
    QVERIFY(session.WaitCOK(1) == false);
    QVERIFY(!session.WaitConn(2));
    // Nothing has been sent: the flags start false.
    QVERIFY(!session.WaitOK(0));
}

void TestSession::stopsBeforeTheUpload_data() {
    QTest::addColumn<bool>("greet");
    QTest::addColumn<QByteArray>("passReply");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("commands");
    // The server accepts the connection but stays silent, so the run gives up with an empty
    // transcript and no command sent. The PASS reply of this row is never used.
    QTest::newRow("no greeting") << false << QByteArray("230 Logged in.") << "" << QStringList();
    // The transcript shows the password as asterisks, while the server must receive the real one.
    QTest::newRow("refused login")
        << true << QByteArray("530 Login incorrect.") << "-> USER ann\r\n-> PASS ********\r\n"
        << QStringList({QStringLiteral("USER ann"), QStringLiteral("PASS ") + kPassword});
}

void TestSession::stopsBeforeTheUpload() {
    QFETCH(bool, greet);
    QFETCH(QByteArray, passReply);
    QFETCH(QString, transcript);
    QFETCH(QStringList, commands);
    ScriptedFtp server;
    server.Greet = greet;
    server.PassReply = passReply;
    QCOMPARE(RunOnce(server.Port()), transcript);
    QCOMPARE(server.Connections, 1);
    QCOMPARE(server.Commands, commands);
}

void TestSession::lateUploadConfirmation() {
    ScriptedFtp server;
    ManualClock clock;
    ftp::FtpSession session;
    session.SetClock(&clock);
    session.SetServerPort(server.Port());
    QByteArray content = Pattern(4096, 7);
    QVERIFY(WriteFile(home_.WorkPath(QStringLiteral("somefile")), content));
    // The "226" comes 12 seconds after the upload: past the first 10-second wait, within the
    // 20 seconds after NOOP.
    server.OnUploadEnd = [&] { clock.Advance(10.5); };
    server.OnNoop = [&] {
        // Only the first NOOP is answered with the late "226"; a repeated one would otherwise
        // advance the clock and reply again.
        if (server.Commands.count(QStringLiteral("NOOP")) != 1) return;
        // This makes 12 seconds in all, but only 1.5 since NOOP, well within its 20.
        clock.Advance(1.5);
        server.Reply("226 Transfer complete, late.");
    };
    const QString transcript = Run(session);
    const qsizetype stor = transcript.indexOf(QStringLiteral("-> STOR somefile\r\n"));
    const qsizetype noop = transcript.indexOf(QStringLiteral("-> NOOP\r\n"));
    const qsizetype speedLine = transcript.indexOf(QStringLiteral("*** File transfer complete."));
    QVERIFY2(stor >= 0 && noop > stor && speedLine > noop, qPrintable(transcript));
    QVERIFY(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")));
    QCOMPARE(transcript.count(QStringLiteral("-> NOOP")), 1);
    // The manual clock stands still while the data goes out, and the 12 seconds of waiting for the
    // reply must not count as upload time.
    QCOMPARE(session.UploadSeconds(), 0.0F);
    // A duration of zero must still give a finite rate: 4096 bytes in 0 seconds are reported as
    // 4096.
    QCOMPARE(session.UploadRate(), 4096.0F);
    QVERIFY(server.Uploaded == content);
}

void TestSession::unusualServers_data() {
    QTest::addColumn<bool>("multiLine");
    QTest::addColumn<bool>("stranger");
    QTest::addColumn<QString>("entries");  // in this order, among the others
    // With no entries listed, the search loop is skipped and the common checks alone decide.
    QTest::newRow("multi-line replies in pieces") << true << false << QString();
    // A data connection from 127.0.0.2 comes before the server's own.
    QTest::newRow("stranger's data connection")
        << false << true
        << "*** Data connection from 127.0.0.2 refused\r\n|*** Data connection established\r\n";
}

void TestSession::unusualServers() {
    QFETCH(bool, multiLine);
    QFETCH(bool, stranger);
    QFETCH(QString, entries);
    ScriptedFtp server;
    server.MultiLine = multiLine;
    server.SplitReplies = multiLine;
    server.StrangerFirst = stranger;
    const QByteArray content = Pattern(10000, 3);
    QVERIFY(WriteFile(home_.WorkPath(QStringLiteral("somefile")), content));
    const QString transcript = RunOnce(server.Port());
    QVERIFY2(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")),
             qPrintable(transcript));
    // A NOOP would mean that the "226" was not recognised in time, for example because it came in
    // pieces.
    QVERIFY(!transcript.contains(QStringLiteral("NOOP")));
    qsizetype at = 0;
    for (const QString& entry : entries.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // Searching from the previous match checks the order as well as the presence: the refusal
        // must come before the established connection.
        at = transcript.indexOf(entry, at);
        QVERIFY2(at >= 0, qPrintable(entry));
    }
    // The stranger's connection has to be closed, not just left unused; in the other row there is
    // none to close.
    QCOMPARE(server.StrangerClosed, stranger);
    QVERIFY(server.Uploaded == content);
    QCOMPARE(ReadFile(home_.WorkPath(QStringLiteral("incoming"))), server.Listing);
}

void TestSession::serverClosesMidUpload() {
    ScriptedFtp server;
    // The server leaves after 64 KiB of 8 MiB, so the upload cannot have finished by then.
    server.CloseAfterBytes = 64 * 1024;
    ftp::FtpSession session;
    session.SetServerPort(server.Port());
    QVERIFY(WriteFile(home_.WorkPath(QStringLiteral("somefile")), Pattern(8 * 1024 * 1024, 5)));
    const QString transcript = Run(session);
    // Either socket's close may be noticed first, so both wordings are accepted.
    QVERIFY2(transcript.contains(QRegularExpression(
                 QStringLiteral("\\*\\*\\* The server closed the (data|control) connection"))),
             qPrintable(transcript));
    QVERIFY(!transcript.contains(QStringLiteral("File transfer complete")));
    // The connection's entry, then the drop's.
    QCOMPARE(transcript.count(QRegularExpression(QStringLiteral("\\n\\*\\*\\* "))), 2);
    QVERIFY(!session.Running());
}

void TestSession::nothingSentAfterTheServerClosed() {
    // The reply and the close come together: the wait for the reply may still succeed, but the
    // ended run sends nothing more, on a connection that is no longer there.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    ScriptedFtp server;
    server.CloseAfterReplyTo = QStringLiteral("TYPE");
    ftp::FtpSession session;
    session.SetServerPort(server.Port());
    const QString transcript = Run(session);
    const QString closed = QStringLiteral("*** The server closed the control connection\r\n");
    QVERIFY2(transcript.endsWith(closed), qPrintable(transcript));
    // The close is the only notice after the first line, so one drop is reported once and no data
    // connection was announced.
    QCOMPARE(transcript.count(QStringLiteral("\r\n*** ")), 1);
    QVERIFY(!server.Commands.contains(QStringLiteral("STOR somefile")));
}

void TestSession::lateSendComplete_data() {
    QTest::addColumn<double>("stallSeconds");
    QTest::addColumn<bool>("delivered");
    // One chunk's send-complete misses its 1-second wait; the upload waits on for it and sends
    // the next chunk only then, or gives up after its bound.
    QTest::newRow("confirmed late") << 6.5 << true;
    // 32.5 seconds are past the bound, so the upload must be given up.
    QTest::newRow("never confirmed") << 32.5 << false;
}

void TestSession::lateSendComplete() {
    QFETCH(double, stallSeconds);
    QFETCH(bool, delivered);
    ScriptedFtp server;
    // The server stops reading after 256 KiB, which makes the sender's progress stop once the
    // socket buffers are full.
    server.StallAfterBytes = 256 * 1024;
    ManualClock clock;
    ftp::FtpSession session;
    session.SetClock(&clock);
    session.SetServerPort(server.Port());
    // The file must be larger than what the server reads plus what the socket buffers hold, or the
    // upload would finish in spite of the stall.
    const QByteArray content = Pattern(32 * 1024 * 1024, 9);
    QVERIFY(WriteFile(home_.WorkPath(QStringLiteral("somefile")), content));
    qint64 filled = 0;
    connect(&session, &ftp::FtpSession::ProgressFilled, this,
            [&](qint64 units) { filled = units; });

    // Once the upload has stood still for a while, time passes: first past the chunk's own
    // wait, then on to the row's stall time; then the server reads again.
    QTimer watcher;
    // No fill is negative, so the first tick always counts as movement.
    qint64 lastFill = -1;
    int stillTicks = 0;
    int phase = 0;
    connect(&watcher, &QTimer::timeout, this, [&] {
        const qint64 fill = filled;
        // Counts ticks in a row without progress; any progress sets it back to zero.
        stillTicks = fill == lastFill ? stillTicks + 1 : 0;
        lastFill = fill;
        // Five still ticks of 20 ms, about a tenth of a second, must pass before time moves.
        // Advancing earlier could hit a chunk that is still on its way.
        if (!server.Stalled || stillTicks < 5) return;
        // Each phase needs five still ticks of its own, which gives the session real time to react
        // to the last advance.
        stillTicks = 0;
        if (phase == 0) {
            clock.Advance(1.5);
        } else if (phase == 1) {
            // The first 1.5 seconds are already spent, so this adds 5 for the 6.5-second row and
            // 31 for the 32.5-second row.
            clock.Advance(stallSeconds - 1.5);
        } else if (phase == 2) {
            // Reached while the run is still on when the session has kept waiting; the server then
            // reads the rest.
            server.Resume();
        }
        ++phase;
    });
    watcher.start(20);
    const QString transcript = Run(session);
    // The handler uses this function's locals and would go on changing phase if events were
    // processed during the checks.
    watcher.stop();
    // Without both advances the stall was never put to the test, and a good transcript would prove
    // nothing.
    QVERIFY(phase >= 2);
    if (delivered) {
        QVERIFY2(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")),
                 qPrintable(transcript));
        // Comparing the sizes first gives a readable failure; the contents are then compared
        // without printing 32 MiB.
        QCOMPARE(server.Uploaded.size(), content.size());
        QVERIFY(server.Uploaded == content);
    } else {
        QVERIFY2(
            transcript.endsWith(QStringLiteral("*** Upload abandoned: the data connection took "
                                               "no data for 30 seconds\r\n")),
            qPrintable(transcript));
        server.Resume();
        QVERIFY(server.Uploaded.size() < content.size());
        // What did arrive must be an unbroken start of the file, with no chunk missing, repeated
        // or out of order.
        QVERIFY(server.Uploaded == content.left(server.Uploaded.size()));
    }
}

void TestSession::connectionRefused() {
    quint16 freePort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, so
        // nothing listens there when the session connects.
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        freePort = probe.serverPort();
    }
    const QString transcript = RunOnce(freePort);
    QVERIFY2(
        transcript.startsWith(QStringLiteral("*** Control connection failed: Connection refused")),
        qPrintable(transcript));
}

void TestSession::uploadSourceRefused_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    // Opening a FIFO for reading would block the window until some writer came.
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    // A sparse file one byte past 64 GiB.
    QTest::newRow("over 64 GiB") << "huge"
                                 << "larger than 64 GiB; refused";
}

void TestSession::uploadSourceRefused() {
    QFETCH(QString, source);
    QFETCH(QString, problem);
    const QString path = home_.WorkPath(QStringLiteral("somefile"));
    if (source == QLatin1String("huge")) {
        QFile file(path);
        // Resizing extends the file without writing data, so it takes almost no disk space. The
        // qint64 keeps the product, 68719476737 with the extra byte, from overflowing int.
        QVERIFY(file.resize(qint64{64} * 1024 * 1024 * 1024 + 1));
    } else {
        // The work folder already holds a somefile. Removing it is all the "missing" row needs,
        // and mkfifo would fail on an existing name.
        QVERIFY(QFile::remove(path));
        if (source == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    ScriptedFtp server;
    const QString transcript = RunOnce(server.Port());
    // The source is checked after TYPE and before STOR, so the server is never asked to store a
    // file that cannot be read.
    QVERIFY2(transcript.endsWith(QStringLiteral("-> TYPE I\r\n*** Cannot read somefile: ") +
                                 problem + QStringLiteral("\r\n")),
             qPrintable(transcript));
    QVERIFY(!server.Commands.contains(QStringLiteral("STOR somefile")));
}

void TestSession::unwritableListing() {
    // A folder with the listing's name cannot be opened as a file for writing. Unlike a permission
    // bit, this also holds when the tests run as root.
    QVERIFY(QDir().mkdir(home_.WorkPath(QStringLiteral("incoming"))));
    ScriptedFtp server;
    const QString transcript = RunOnce(server.Port());
    const qsizetype list = transcript.indexOf(QStringLiteral("-> LIST\r\n"));
    QVERIFY2(list > 0 && transcript.indexOf(QStringLiteral("*** Cannot write the listing file "
                                                           "incoming: ")) > list,
             qPrintable(transcript));
    QVERIFY(!transcript.contains(QStringLiteral("LISTing received")));
}

void TestSession::listingDataConnection_data() {
    QTest::addColumn<int>("dataOpen");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<qint64>("fill");  // if not 0: the listing is this many bytes instead
    QTest::addColumn<bool>("endless");
    QTest::addColumn<QString>("last");  // the transcript's last entry
    QTest::addColumn<bool>("written");  // the listing file holds the listing

    // The modes travel as int, which a test column takes without registering the enum, and are
    // cast back in the test.
    const auto atPort = static_cast<int>(ScriptedFtp::DataOpenMode::AtPort);
    const auto late = static_cast<int>(ScriptedFtp::DataOpenMode::AfterPreliminary);
    const auto never = static_cast<int>(ScriptedFtp::DataOpenMode::NeverForListing);
    const QByteArray files =
        "-rw-r--r-- 1 owner group 5 Jan 01 00:00 somefile\r\n"
        "-rw-r--r-- 1 owner group 9 Jan 01 00:00 orbit.wod\r\n";
    const QString received = QStringLiteral("*** Directory LISTing received.");
    const QString noConnection = QStringLiteral("*** No data connection for the listing.");
    const QString tooLarge = QStringLiteral("*** Directory listing larger than 64 MiB: stopped.");
    const qint64 mib64 = qint64{64} * 1024 * 1024;

    QTest::newRow("connects at PORT") << atPort << files << qint64{0} << false << received << true;
    // An empty listing is a valid result: it counts as received and replaces the older file with
    // an empty one.
    QTest::newRow("connects at PORT, empty folder")
        << atPort << QByteArray() << qint64{0} << false << received << true;
    QTest::newRow("150 first, connects late")
        << late << files << qint64{0} << false << received << true;
    QTest::newRow("150 first, connects late, empty folder")
        << late << QByteArray() << qint64{0} << false << received << true;
    // The upload still gets its data connection; only the listing's is missing, so the older file
    // must stay.
    QTest::newRow("150 first, never connects")
        << never << files << qint64{0} << false << noConnection << false;
    // The bound is inclusive: 67108864 bytes are accepted, and the next row's one byte more is
    // refused.
    QTest::newRow("exactly 64 MiB") << atPort << QByteArray() << mib64 << false << received << true;
    QTest::newRow("64 MiB and one byte")
        << atPort << QByteArray() << mib64 + 1 << false << tooLarge << false;
    QTest::newRow("endless") << atPort << QByteArray() << qint64{0} << true << tooLarge << false;
    QTest::newRow("endless, connects late")
        << late << QByteArray() << qint64{0} << true << tooLarge << false;
}

void TestSession::listingDataConnection() {
    QFETCH(int, dataOpen);
    QFETCH(QByteArray, listing);
    QFETCH(qint64, fill);
    QFETCH(bool, endless);
    QFETCH(QString, last);
    QFETCH(bool, written);
    // Large listings are built here from their size, so the data table need not hold 64 MiB for
    // each such row.
    if (fill != 0) listing = QByteArray(fill, 'L');
    ScriptedFtp server;
    server.DataOpen = static_cast<ScriptedFtp::DataOpenMode>(dataOpen);
    server.Listing = listing;
    server.EndlessListing = endless;
    const QString listingPath = home_.WorkPath(QStringLiteral("incoming"));
    // This earlier content shows whether a failed listing leaves the existing file as it was.
    const QByteArray old = "an older listing\r\n";
    QVERIFY(WriteFile(listingPath, old));

    const QString transcript = RunOnce(server.Port());
    QVERIFY2(transcript.endsWith(last + QStringLiteral("\r\n")), qPrintable(transcript.right(500)));
    QCOMPARE(transcript.contains(QStringLiteral("LISTing received")), written);
    // The upload's data connection, then the listing's, if it came: a late one after the LIST.
    const QString established = QStringLiteral("*** Data connection established");
    const qsizetype list = transcript.indexOf(QStringLiteral("\r\n-> LIST\r\n"));
    QVERIFY(list > 0);
    const auto open = static_cast<ScriptedFtp::DataOpenMode>(dataOpen);
    // One connection carries the upload and a second one the listing, unless the server never
    // opens that.
    QCOMPARE(transcript.count(established),
             open == ScriptedFtp::DataOpenMode::NeverForListing ? 1 : 2);
    if (open == ScriptedFtp::DataOpenMode::AfterPreliminary)
        QVERIFY(transcript.indexOf(established, list) > list);
    // The file must hold the whole new listing or the whole old one; part of a stopped listing
    // must not end up in it.
    const QByteArray kept = ReadFile(listingPath);
    QCOMPARE(kept.size(), (written ? listing : old).size());
    QVERIFY(kept == (written ? listing : old));
    // The client stopped an endless listing at the bound instead of reading on.
    QVERIFY(server.ListingSent < qint64{80} * 1024 * 1024);
}

void TestSession::listingFromRealServer_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("file");  // one file in the served folder; none if empty
    QTest::newRow("a folder with a file") << QStringList() << "orbit.wod";
    // The upload is removed once stored, so the folder lists empty.
    QTest::newRow("empty folder") << QStringList{QStringLiteral("--discard-uploads")} << "";
}

void TestSession::listingFromRealServer() {
    QFETCH(QStringList, options);
    QFETCH(QString, file);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // With no file named, the served folder starts empty.
    if (!file.isEmpty()) QVERIFY(WriteFile(QDir(root.path()).filePath(file), "orbit"));
    PyFtpServer server;
    QVERIFY(server.Start(root.path(), kUser, kPassword, options));
    const QString listingPath = home_.WorkPath(QStringLiteral("incoming"));
    // Both rows must replace this text, the empty folder too, so a run that writes nothing fails.
    QVERIFY(WriteFile(listingPath, "an older listing\r\n"));

    const QString transcript = RunOnce(server.Port());
    QVERIFY2(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")),
             qPrintable(transcript));
    // This server connects at PORT and then answers "125"; the window may take the connection
    // in before or after its LIST has gone out.
    QCOMPARE(transcript.count(QStringLiteral("*** Data connection established")), 2);
    const QByteArray listing = ReadFile(listingPath);
    if (file.isEmpty()) {
        QCOMPARE(listing, QByteArray());
    } else {
        // The space before the name and the CR LF after it make this match a full name at the end
        // of a listing line, not part of a longer one.
        QVERIFY2(listing.contains(" " + file.toUtf8() + "\r\n"), listing.constData());
        // The file just uploaded is listed, so LIST took effect after the upload was stored.
        QVERIFY2(listing.contains(" somefile\r\n"), listing.constData());
    }
}

void TestSession::endlessReplyLine() {
    ScriptedFtp server;
    server.EndlessReplyTo = QStringLiteral("USER");
    // No wait can time out: only the bound on the reply line can end this run.
    ManualClock clock;
    ftp::FtpSession session;
    session.SetClock(&clock);
    session.SetServerPort(server.Port());
    // Comparing the whole transcript shows that the run ends at the bound with one notice. The
    // 20-second limit is real time and only stops a run that hangs.
    QCOMPARE(Run(session, 20000),
             QStringLiteral("-> USER ann\r\n"
                            "*** Reply line longer than 64 KiB: control connection closed.\r\n"));
    // The server notices the close only when events are processed again, which may be after Run
    // has returned.
    WAIT_VERIFY_WITH_TIMEOUT(server.ControlClosed, 5000);
    // The server can send more than 64 KiB before the close reaches it, so this limit is loose; it
    // only shows that the sending was cut off.
    QVERIFY(server.ReplyLineSent < qint64{64} * 1024 * 1024);
    QVERIFY(!server.Commands.contains(QStringLiteral("PASS ") + kPassword));
}

void TestSession::settingsProblems_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("netrc");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("line");

    const int owner = QFile::ReadOwner | QFile::WriteOwner;
    const QByteArray good = "machine 127.0.0.1 login ann password " + kPassword.toUtf8() + "\n";
    // The netrc file is good here, so the missing host alone causes the refusal.
    QTest::newRow("no host") << QString() << good << owner
                             << "*** FtpHost and FtpLogin are not set";
    QTest::newRow("netrc readable by others")
        << "127.0.0.1" << good << (owner | int(QFile::ReadOther))
        << "*** " + home_.HomePath() +
               "/.netrc may be read by "
               "others; refused";
    // Write access for the group is refused with the same message as read access for others, so
    // only that part of the text is compared.
    QTest::newRow("netrc writable by group")
        << "127.0.0.1" << good << (owner | int(QFile::WriteGroup)) << "may be read by others";
    // The login matches but the machine does not; an entry for another host must not lend its
    // password.
    QTest::newRow("no entry") << "127.0.0.1" << QByteArray("machine other login ann password x\n")
                              << owner << "*** No password for ann at 127.0.0.1";
}

void TestSession::settingsProblems() {
    QFETCH(QString, host);
    QFETCH(QByteArray, netrc);
    QFETCH(int, permissions);
    QFETCH(QString, line);
    home_.WriteSettings(host);
    home_.WriteNetrc(netrc, QFile::Permissions(permissions));
    ScriptedFtp server;
    const QString transcript = RunOnce(server.Port());
    // Starting with asterisks and holding exactly one line end, the transcript is a single notice
    // with no command before or after it.
    QVERIFY2(transcript.startsWith(QStringLiteral("***")), qPrintable(transcript));
    QVERIFY2(transcript.contains(line), qPrintable(transcript));
    QVERIFY(transcript.endsWith(QStringLiteral("\r\n")));
    QCOMPARE(transcript.count(QStringLiteral("\r\n")), 1);
    QVERIFY(!transcript.contains(kPassword));
    // Settings are checked before any connection is made, so the server never sees this run.
    QCOMPARE(server.Connections, 0);
}

int main(int argc, char** argv) {
    // Settings and ~/.netrc live in a home of the test's own, set before Qt reads any path.
    QTemporaryDir home;
    // Without a home of its own the test could read or overwrite the user's real settings, so it
    // stops here.
    if (!UseOwnHome(home)) return 1;
    QCoreApplication app(argc, argv);
    // The folder is declared first and so destroyed last; it has to exist for as long as the tests
    // use paths in it.
    TestSession test(home);
    return QTest::qExec(&test, argc, argv);
}

#include "test_session.moc"
