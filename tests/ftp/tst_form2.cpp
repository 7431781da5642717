// The FTP transfer window against a real FTP server (pyftpdlib) and against scripted servers.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include <sys/stat.h>

#include "form2.h"
#include "ftp_fixtures.h"
#include "progress_track.h"
#include "scripted_ftp.h"
#include "tcp_channel.h"

using ftp::Form2;

namespace {

// The expected transcripts and two .netrc texts spell this login out as "ann", so a change here
// has to be made there too.
const QString kUser = QStringLiteral("ann");
// A distinctive text, so that a search of the transcript for it finds a leak. It holds no blanks,
// because blanks separate the words of a .netrc entry.
const QString kPassword = QStringLiteral("pw-that-must-not-show");

// Time that moves only when the test says so.
class ManualClock final : public ftp::FtpClock {
public:
    // Readings stay equal until Advance() is called, so a wait measured by this clock cannot time
    // out by itself, however slow the machine is.
    double Seconds() override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

private:
    double now_ = 1000.0;
};

// Moves 0.01 seconds at every reading, so a 5-second wait runs out after about 500 readings and
// takes hardly any real time.
class SteppingClock final : public ftp::FtpClock {
public:
    double Seconds() override { return now_ += 0.01; }
    int IdleMilliseconds() const override { return 0; }
    double now_ = 0.0;
};

// The same size and seed give the same bytes on every platform, as the standard fixes the output
// of mt19937. A failure can therefore be repeated. The array may start uninitialized because the
// loop sets each byte; size 0 gives an empty array.
QByteArray Pattern(qint64 size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Opening with WriteOnly empties an existing file first, so tests may replace what init() wrote. A
// short write counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker keeps an unreadable file from passing for an empty one: where 0 bytes are expected, a
// failed open yields 12 bytes and the size comparison fails.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Presses Command1 and returns once the run has ended; a run still on after the bound is ended
// by closing the window, so that a fault shows as a failure and not as a hang.
void Run(Form2& form, int boundMs = 60000) {
    // The timer lives on the stack, so it is gone when Run() returns and cannot close the window
    // after a run that ended in time.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &form, [&form] {
        QWARN("run did not end in time; closing the window");
        form.close();
    });
    // This has to come before the click, which does not return until the run is over. The timer
    // fires from the events handled during the run.
    watchdog.start(boundMs);
    form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
}

}  // namespace

// Qt Test calls the private slots in the order of their declaration, with init() before and
// cleanup() after each function and each data row. A slot ending in _data supplies the rows for
// the slot it is named after.
class TestForm2 : public QObject {
    Q_OBJECT

public:
    // Only a reference is kept, so the directory has to outlive the test object; main() declares
    // it first for that.
    explicit TestForm2(QTemporaryDir& home) : home_(home) {}

private slots:
    void init();
    void cleanup();

    void designLayout();
    void waitsUseTheClock();

    void fullRun_data();
    void fullRun();
    void serverGoesWithTheTest();

    void noGreeting();
    void refusedLogin();
    void lateUploadConfirmation();
    void multiLineRepliesInPieces();
    void strangerDataConnectionRefused();
    void serverClosesMidUpload();
    void nothingSentAfterTheServerClosed();
    void lateSendComplete_data();
    void lateSendComplete();
    void connectionRefused();
    void missingUploadFile();
    void uploadFileNotARegularFile();
    void uploadFileTooLarge();
    void unwritableListing();
    void settingsProblems_data();
    void settingsProblems();
    void pressDuringRunIgnoredAndNextRunFresh();
    void closingDuringRun();
    void closingBeforeAnyRun();

private:
    // The organization and application names select the settings file the window reads. Where that
    // file lies follows from XDG_CONFIG_HOME, which main() points into the test home. sync()
    // writes the values out before a window is created.
    void WriteSettings(const QString& host) {
        QSettings settings(QStringLiteral("Vexal"), QStringLiteral("wod-decoder"));
        settings.setValue(QStringLiteral("FtpHost"), host);
        settings.setValue(QStringLiteral("FtpLogin"), kUser);
        settings.sync();
    }
    // The default lets only the owner read and write, since a file open to others is refused and a
    // run would end before connecting. The permissions are set explicitly so that the umask of
    // whoever runs the tests has no effect.
    void WriteNetrc(const QByteArray& text,
                    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
        const QString path = QDir(home_.path()).filePath(QStringLiteral(".netrc"));
        QVERIFY(WriteFile(path, text));
        QVERIFY(QFile::setPermissions(path, permissions));
    }
    // Usable only between init() and cleanup(), as work_ is null outside them.
    QString WorkPath(const QString& name) const { return QDir(work_->path()).filePath(name); }

    QTemporaryDir& home_;
    std::unique_ptr<QTemporaryDir> work_;
};

void TestForm2::init() {
    // A fresh directory for every function and row, so that no listing or upload file is carried
    // from one to the next.
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    // The window names its upload and listing files without a directory, so they are looked up in
    // the current one.
    QVERIFY(QDir::setCurrent(work_->path()));
    // These are the values for an ordinary run; a test that needs others overwrites them before it
    // presses the button.
    WriteSettings(QStringLiteral("127.0.0.1"));
    WriteNetrc("machine 127.0.0.1 login " + kUser.toUtf8() + " password " + kPassword.toUtf8() +
               "\n");
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), Pattern(5000, 1)));
}

void TestForm2::cleanup() {
    // Leaves the work directory before it is removed, so that the process is not left in a
    // directory that no longer exists.
    QVERIFY(QDir::setCurrent(home_.path()));
    work_.reset();
}

// Pins the positions, captions and object names. The names matter beyond the looks, since the
// other tests find the button, the track and the labels by them.
void TestForm2::designLayout() {
    Form2 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(form.size(), QSize(772, 521));
    const auto* text1 = form.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QVERIFY(text1);
    QCOMPARE(text1->geometry(), QRect(24, 40, 433, 169));
    QCOMPARE(text1->toPlainText(), QStringLiteral("Text1"));
    // The transcript starts with the caption of the text box and not empty, which is why the
    // expected transcripts in the other tests begin with "Text1".
    QCOMPARE(form.Transcript(), QStringLiteral("Text1"));
    const auto* command1 = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(command1);
    QCOMPARE(command1->geometry(), QRect(648, 240, 49, 25));
    QCOMPARE(command1->text(), QStringLiteral("Command1"));
    const auto* picture1 = form.findChild<ftp::ProgressTrack*>(QStringLiteral("Picture1"));
    QVERIFY(picture1);
    QCOMPARE(picture1->geometry(), QRect(240, 272, 297, 17));
    // Searched from Picture1 and not from the window, so the label has to lie inside the track.
    const auto* label1 = picture1->findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label1);
    QCOMPARE(label1->text(), QStringLiteral("Label1"));
    QCOMPARE(label1->height(), 17);
    const auto* label3 = form.findChild<QLabel*>(QStringLiteral("Label3"));
    QVERIFY(label3);
    QCOMPARE(label3->geometry(), QRect(96, 424, 249, 25));
    QCOMPARE(label3->text(), QStringLiteral("Label3"));
    QVERIFY(form.findChild<ftp::TcpChannel*>(QStringLiteral("wskFTPC")));
    QVERIFY(form.findChild<ftp::TcpChannel*>(QStringLiteral("wskFTPD")));
}

// Calls the waits directly, with no run and no connection, so that none of their conditions can
// come true and only the clock can end them.
void TestForm2::waitsUseTheClock() {
    Form2 form;
    SteppingClock clock;
    form.SetClock(&clock);
    QVERIFY(!form.WaitCode(QStringLiteral("220"), 5));
    // Shows that the wait used up its 5 seconds and did not fail early for want of a connection.
    QVERIFY(clock.now_ > 5.0);
    QVERIFY(form.WaitCOK(1) == false);
    QVERIFY(!form.WaitConn(2));
    // Nothing has been sent: the flags start false.
    QVERIFY(!form.WaitOK(0));
}

void TestForm2::fullRun_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("scale");
    // The sizes lie around the 2048-byte block: nothing, one byte, one short of a block, exactly
    // one, one over, and many blocks with a 7-byte rest.
    for (const qint64 size : {0, 1, 2047, 2048, 2049, 1024 * 1024 + 7}) {
        // From one block up, the scale counts whole blocks; below that it counts bytes. So 2047
        // gives 2047, 2049 gives 1, and 1048583 gives 512 with the 7 bytes left over dropped.
        const qint64 scale = size >= 2048 ? size / 2048 : size;
        QTest::addRow("%lld bytes", static_cast<long long>(size)) << size << scale;
    }
}

void TestForm2::fullRun() {
    QFETCH(qint64, size);
    QFETCH(qint64, scale);
    // Declared before the server, so the server is destroyed first and the directory it serves is
    // removed after it.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    PyFtpServer server;
    QVERIFY(server.Start(root.path(), kUser, kPassword));

    const QByteArray content = Pattern(size, static_cast<unsigned>(size));
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), content));
    // An older, longer listing must not leave its tail behind.
    QVERIFY(WriteFile(WorkPath(QStringLiteral("incoming")), QByteArray(100000, 'J')));

    Form2 form;
    form.SetServerPort(server.Port());
    // The spy has to exist before the run, as the signal is emitted before Run() returns.
    QSignalSpy ended(&form, &Form2::RunEnded);
    Run(form);
    QCOMPARE(ended.count(), 1);

    const QString transcript = form.Transcript();
    // A server may connect at PORT or only at the transfer command: the connection's entry then
    // comes before or after that command's.
    const QString established = QStringLiteral("\\*\\*\\* Data connection established\\r\\n");
    // Builds a pattern that takes the two entries in either order: for "a" and "b" it gives
    // (?:ab|ba). The two-argument arg() replaces both marks in one pass, so text put in for %1 is
    // not searched for further marks.
    const auto Either = [](const QString& command, const QString& connection) {
        return QStringLiteral("(?:%1%2|%2%1)").arg(command, connection);
    };
    // PORT carries the four numbers of the address and the two bytes of the port. The port differs
    // from run to run, so its bytes are matched by pattern only.
    const QString port = QStringLiteral("-> PORT 127,0,0,1,\\d+,\\d+\\r\\n");
    // The figures depend on the machine's speed. The class [\d,.] also admits the decimal and
    // grouping signs of different locales.
    const QString speed = QStringLiteral(
        "\\*\\*\\* File transfer complete\\. \\(Approx\\. upload speed [\\d,.]+kb/s, Approx\\. "
        "upload time [\\d,.]+ seconds\\)\\r\\n");
    // Anchored at both ends, so an additional entry, such as a NOOP after a slow confirmation,
    // fails the test as surely as a lacking one. The password shows as eight asterisks although it
    // has 21 characters, so its length is not given away either.
    const QRegularExpression expected(
        QStringLiteral("^Text1-> USER ann\\r\\n"
                       "-> PASS \\*{8}\\r\\n"
                       "-> TYPE I\\r\\n") +
        port + Either(QStringLiteral("-> STOR somefile\\r\\n"), established) + speed +
        QStringLiteral("\\*\\*\\* Closing data connection\\.\\r\\n"
                       "-> TYPE A\\r\\n") +
        port + Either(QStringLiteral("-> LIST\\r\\n"), established) +
        QStringLiteral("\\*\\*\\* Directory LISTing received\\.\\r\\n$"));
    QVERIFY2(expected.match(transcript).hasMatch(), qPrintable(transcript));
    QVERIFY(!transcript.contains(kPassword));
    // The text box returns bare line feeds where the transcript holds CR LF. The replacement works
    // on a copy, because replace() changes the string it is called on.
    QCOMPARE(form.findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText(),
             QString(transcript).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    const QByteArray stored = ReadFile(QDir(root.path()).filePath(QStringLiteral("somefile")));
    // The sizes are compared first for a readable message. The contents go through QVERIFY, which
    // does not try to print a megabyte of binary data.
    QCOMPARE(stored.size(), content.size());
    QVERIFY(stored == content);

    const QByteArray listing = ReadFile(WorkPath(QStringLiteral("incoming")));
    // The carriage return shows that the listing was stored as it was received, with no conversion
    // of line ends.
    QVERIFY2(listing.contains(" somefile\r\n"), listing.constData());
    // The blanks on both sides keep the size from matching inside a longer number.
    QVERIFY(listing.contains(" " + QByteArray::number(size) + " "));
    QVERIFY(!listing.contains('J'));

    const auto* track = form.findChild<ftp::ProgressTrack*>(QStringLiteral("Picture1"));
    // Scale and fill use different units from 2048 bytes up: for 2049 bytes the scale is 1 and the
    // fill 2049. The fill is the count of bytes sent and is not cut off at the scale.
    QCOMPARE(track->Scale(), scale);
    QCOMPARE(track->Fill(), size);
    // One second is added to the measured time, so an upload that took no measurable time still
    // divides by 1 and not by 0.
    const float expectedRate =
        static_cast<float>(static_cast<double>(size) / (form.UploadSeconds() + 1.0));
    // The tolerance is a thousandth of the rate plus a fixed 0.001, which leaves some room in the
    // 0-byte row too, where the rate is 0.
    QVERIFY(qAbs(form.UploadRate() - expectedRate) <= 1e-3F * (expectedRate + 1.0F));
    // The opening replies 125 and 150 are accepted beside 226, so the run is not required to have
    // shown the closing reply of LIST when it ends.
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("Label3"))
                ->text()
                .contains(QRegularExpression(QStringLiteral("^(125|150|226)$"))));
}

void TestForm2::serverGoesWithTheTest() {
    // A test that crashes or is ended by its timeout runs no destructor; the pipe to the server's
    // input still closes, and the server must not outlive it.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    PyFtpServer server;
    QVERIFY(server.Start(root.path(), kUser, kPassword));
    // Stands in for the death of the test process: the server sees the end of its input while this
    // process lives on to watch it go.
    server.CloseInput();
    QVERIFY(server.WaitGone(10000));
}

// Connecting alone is not enough to start the login. Without the greeting the run gives up, having
// sent no command and written no entry.
void TestForm2::noGreeting() {
    ScriptedFtp server;
    server.greet = false;
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    QCOMPARE(server.connections, 1);
    QCOMPARE(form.Transcript(), QStringLiteral("Text1"));
    QVERIFY(server.commands.isEmpty());
}

// The run stops at the refused password, with no TYPE after it. Comparing both sides shows that
// the server receives the real password while the transcript holds only the mask.
void TestForm2::refusedLogin() {
    ScriptedFtp server;
    server.passReply = "530 Login incorrect.";
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    QCOMPARE(form.Transcript(), QStringLiteral("Text1-> USER ann\r\n-> PASS ********\r\n"));
    QCOMPARE(server.commands,
             QStringList({QStringLiteral("USER ann"), QStringLiteral("PASS ") + kPassword}));
}

// Only the two hooks move the clock, so the outcome does not depend on real time. The clock goes
// forward 10.5 seconds at the end of the upload, which brings the NOOP, and another 1.5 before the
// confirmation.
void TestForm2::lateUploadConfirmation() {
    ScriptedFtp server;
    ManualClock clock;
    Form2 form;
    form.SetClock(&clock);
    form.SetServerPort(server.Port());
    QByteArray content = Pattern(4096, 7);
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), content));
    // The "226" comes 12 seconds after the upload: past the first 10-second wait, within the
    // 20 seconds after NOOP.
    server.onUploadEnd = [&] { clock.Advance(10.5); };
    server.onNoop = [&] {
        // Answers the first NOOP only; a second 226 could be taken for the reply to a later
        // command.
        if (server.commands.count(QStringLiteral("NOOP")) != 1) return;
        clock.Advance(1.5);
        server.Reply("226 Transfer complete, late.");
    };
    Run(form);
    const QString transcript = form.Transcript();
    const qsizetype stor = transcript.indexOf(QStringLiteral("-> STOR somefile\r\n"));
    const qsizetype noop = transcript.indexOf(QStringLiteral("-> NOOP\r\n"));
    const qsizetype speedLine = transcript.indexOf(QStringLiteral("*** File transfer complete."));
    // The order is the point: the NOOP follows the upload command, and completion is reported only
    // after the late confirmation.
    QVERIFY2(stor >= 0 && noop > stor && speedLine > noop, qPrintable(transcript));
    QVERIFY(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")));
    QCOMPARE(transcript.count(QStringLiteral("-> NOOP")), 1);
    // The 12 seconds of waiting for the confirmation are not part of the upload time. As the clock
    // stood still during the sending, the time is 0 and the rate 4096 / (0 + 1) = 4096.
    QCOMPARE(form.UploadSeconds(), 0.0F);
    QCOMPARE(form.UploadRate(), 4096.0F);
    QVERIFY(server.uploaded == content);
}

// Replies that span several lines and arrive in fragments must still give one code each, at the
// right moment, through a whole run.
void TestForm2::multiLineRepliesInPieces() {
    ScriptedFtp server;
    server.multiLine = true;
    server.splitReplies = true;
    Form2 form;
    form.SetServerPort(server.Port());
    const QByteArray content = Pattern(10000, 3);
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), content));
    Run(form);
    QVERIFY2(form.Transcript().endsWith(QStringLiteral("*** Directory LISTing received.\r\n")),
             qPrintable(form.Transcript()));
    // A NOOP would mean that the 226 was not recognized within the first wait, even if the run
    // recovered later.
    QVERIFY(!form.Transcript().contains(QStringLiteral("NOOP")));
    QVERIFY(server.uploaded == content);
    QCOMPARE(ReadFile(WorkPath(QStringLiteral("incoming"))), server.listing);
}

void TestForm2::strangerDataConnectionRefused() {
    ScriptedFtp server;
    server.strangerFirst = true;
    Form2 form;
    form.SetServerPort(server.Port());
    const QByteArray content = Pattern(6000, 4);
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), content));
    Run(form);
    const QString transcript = form.Transcript();
    QVERIFY(server.strangerClosed);
    const qsizetype refused =
        transcript.indexOf(QStringLiteral("*** Data connection from 127.0.0.2 refused\r\n"));
    const qsizetype established =
        transcript.indexOf(QStringLiteral("*** Data connection established\r\n"));
    // Both entries have to be there in this order. A window that stopped listening after the
    // refusal would never write the second.
    QVERIFY2(refused >= 0 && established > refused, qPrintable(transcript));
    QVERIFY(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")));
    QVERIFY(server.uploaded == content);
}

// The file is 8 MiB and the server closes after 64 KiB, so a great deal is still unsent when the
// close arrives.
void TestForm2::serverClosesMidUpload() {
    ScriptedFtp server;
    server.closeAfterBytes = 64 * 1024;
    Form2 form;
    form.SetServerPort(server.Port());
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), Pattern(8 * 1024 * 1024, 5)));
    Run(form);
    const QString transcript = form.Transcript();
    // Either connection may be reported, as the order in which the two closes are noticed is not
    // fixed.
    QVERIFY2(transcript.contains(QRegularExpression(
                 QStringLiteral("\\*\\*\\* The server closed the (data|control) connection"))),
             qPrintable(transcript));
    QVERIFY(!transcript.contains(QStringLiteral("File transfer complete")));
    // The connection's entry, then the drop's.
    QCOMPARE(transcript.count(QRegularExpression(QStringLiteral("\\n\\*\\*\\* "))), 2);
    // A dropped connection has to end the run completely; otherwise the button would go on
    // ignoring presses.
    QVERIFY(!form.Running());
}

// The pattern "." fits every warning with any text in it, so a write to a closed socket that Qt
// complains about fails the test even when the transcript looks right.
void TestForm2::nothingSentAfterTheServerClosed() {
    // The reply and the close come together: the wait for the reply may still succeed, but the
    // ended run sends nothing more, on a connection that is no longer there.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    ScriptedFtp server;
    // The first TYPE comes before PORT and STOR, so the connection ends with most of the run still
    // ahead.
    server.closeAfterReplyTo = QStringLiteral("TYPE");
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    const QString transcript = form.Transcript();
    const QString closed = QStringLiteral("*** The server closed the control connection\r\n");
    QVERIFY2(transcript.endsWith(closed), qPrintable(transcript));
    // The close is reported once, with no second entry from a step that failed because of it.
    QCOMPARE(transcript.count(QStringLiteral("\r\n*** ")), 1);
    QVERIFY(!server.commands.contains(QStringLiteral("STOR somefile")));
}

void TestForm2::lateSendComplete_data() {
    QTest::addColumn<double>("stallSeconds");
    QTest::addColumn<bool>("delivered");
    // One chunk's send-complete misses its 1-second wait; the upload waits on for it and sends
    // the next chunk only then, or gives up after its bound.
    QTest::newRow("confirmed late") << 6.5 << true;
    // Beyond the 30-second bound, so the upload is given up; the 6.5 seconds of the other row lie
    // between the chunk's own wait and that bound.
    QTest::newRow("never confirmed") << 32.5 << false;
}

void TestForm2::lateSendComplete() {
    QFETCH(double, stallSeconds);
    QFETCH(bool, delivered);
    ScriptedFtp server;
    // The server stops reading here but keeps the connection open. The sender then sees no error,
    // only send-completes that fail to come.
    server.stallAfterBytes = 256 * 1024;
    ManualClock clock;
    Form2 form;
    form.SetClock(&clock);
    form.SetServerPort(server.Port());
    // Far more than the 256 KiB read before the stall, so that the socket buffers on both sides
    // cannot take in the rest and hide it.
    const QByteArray content = Pattern(32 * 1024 * 1024, 9);
    QVERIFY(WriteFile(WorkPath(QStringLiteral("somefile")), content));
    const auto* track = form.findChild<ftp::ProgressTrack*>(QStringLiteral("Picture1"));

    // Once the upload has stood still for a while, time passes: first past the chunk's own
    // wait, then on to the row's stall time; then the server reads again.
    QTimer watcher;
    // No fill is negative, so the first tick never counts as standing still.
    qint64 lastFill = -1;
    int stillTicks = 0;
    int phase = 0;
    connect(&watcher, &QTimer::timeout, this, [&] {
        const qint64 fill = track->Fill();
        stillTicks = fill == lastFill ? stillTicks + 1 : 0;
        lastFill = fill;
        // Five ticks of 20 ms without progress, about 100 ms, are taken as a true stall. The count
        // starts again after each phase, so the window has time to react before the clock moves
        // on.
        if (!server.stalled || stillTicks < 5) return;
        stillTicks = 0;
        if (phase == 0) {
            clock.Advance(1.5);
        } else if (phase == 1) {
            // The first phase has already added 1.5 seconds, so the stall comes to 6.5 or 32.5
            // seconds in all.
            clock.Advance(stallSeconds - 1.5);
        } else if (phase == 2) {
            server.Resume();
        }
        ++phase;
    });
    watcher.start(20);
    Run(form);
    watcher.stop();
    // Shows that the clock was moved both times, so the run did not get to its end without the
    // stall.
    QVERIFY(phase >= 2);
    const QString transcript = form.Transcript();
    if (delivered) {
        QVERIFY2(transcript.endsWith(QStringLiteral("*** Directory LISTing received.\r\n")),
                 qPrintable(transcript));
        // Equal sizes rule out a chunk sent twice because its send-complete came late.
        QCOMPARE(server.uploaded.size(), content.size());
        QVERIFY(server.uploaded == content);
    } else {
        QVERIFY2(
            transcript.endsWith(QStringLiteral("*** Upload abandoned: the data connection took "
                                               "no data for 30 seconds\r\n")),
            qPrintable(transcript));
        // What the server got has to be an unbroken beginning of the file, shorter than the whole:
        // no chunk skipped, repeated or out of order.
        server.Resume();
        QVERIFY(server.uploaded.size() < content.size());
        QVERIFY(server.uploaded == content.left(server.uploaded.size()));
    }
}

void TestForm2::connectionRefused() {
    quint16 freePort = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
        // nothing listens there when the window connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        freePort = probe.serverPort();
    }
    Form2 form;
    form.SetServerPort(freePort);
    Run(form);
    QVERIFY2(form.Transcript().startsWith(
                 QStringLiteral("Text1*** Control connection failed: Connection refused")),
             qPrintable(form.Transcript()));
}

void TestForm2::missingUploadFile() {
    QVERIFY(QFile::remove(WorkPath(QStringLiteral("somefile"))));
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    QVERIFY2(form.Transcript().endsWith(QStringLiteral("-> TYPE I\r\n*** Cannot read somefile: "
                                                       "No such file or directory\r\n")),
             qPrintable(form.Transcript()));
    QVERIFY(!server.commands.contains(QStringLiteral("STOR somefile")));
}

void TestForm2::uploadFileNotARegularFile() {
    // Opening a FIFO for reading would block the window until some writer came.
    const QString path = WorkPath(QStringLiteral("somefile"));
    // init() has put a regular file here, and mkfifo() fails when the name is taken.
    QVERIFY(QFile::remove(path));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    QVERIFY2(form.Transcript().endsWith(QStringLiteral("-> TYPE I\r\n*** Cannot read somefile: "
                                                       "not a regular file\r\n")),
             qPrintable(form.Transcript()));
    QVERIFY(!server.commands.contains(QStringLiteral("STOR somefile")));
}

void TestForm2::uploadFileTooLarge() {
    // A sparse file one byte past 64 GiB: refused before the server is asked to store it.
    QFile source(WorkPath(QStringLiteral("somefile")));
    // Extending the file leaves a hole that takes up no disk space. The count starts as qint64
    // because 64 * 1024 * 1024 * 1024 does not fit in an int.
    QVERIFY(source.resize(qint64{64} * 1024 * 1024 * 1024 + 1));
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form, 10000);
    QVERIFY2(form.Transcript().endsWith(QStringLiteral("-> TYPE I\r\n*** Cannot read somefile: "
                                                       "larger than 64 GiB; refused\r\n")),
             qPrintable(form.Transcript()));
    QVERIFY(!server.commands.contains(QStringLiteral("STOR somefile")));
}

void TestForm2::unwritableListing() {
    // A directory under the listing's name makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("incoming")));
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    const QString transcript = form.Transcript();
    const qsizetype list = transcript.indexOf(QStringLiteral("-> LIST\r\n"));
    // The problem shows up only after LIST has been sent, so the entry has to come later than the
    // command and take the place of the success line.
    QVERIFY2(list > 0 && transcript.indexOf(QStringLiteral("*** Cannot write the listing file "
                                                           "incoming: ")) > list,
             qPrintable(transcript));
    QVERIFY(!transcript.contains(QStringLiteral("LISTing received")));
}

void TestForm2::settingsProblems_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("netrc");
    // Permissions travel as an int and are turned back into flags in the test itself.
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("line");

    const int owner = QFile::ReadOwner | QFile::WriteOwner;
    const QByteArray good = "machine 127.0.0.1 login ann password " + kPassword.toUtf8() + "\n";
    QTest::newRow("no host") << QString() << good << owner
                             << "*** FtpHost and FtpLogin are not set";
    QTest::newRow("netrc readable by others")
        << "127.0.0.1" << good << (owner | int(QFile::ReadOther))
        << "*** " + home_.path() +
               "/.netrc may be read by "
               "others; refused";
    // Write access alone is refused too, with the same wording as read access.
    QTest::newRow("netrc writable by group")
        << "127.0.0.1" << good << (owner | int(QFile::WriteGroup)) << "may be read by others";
    QTest::newRow("no entry") << "127.0.0.1" << QByteArray("machine other login ann password x\n")
                              << owner << "*** No password for ann at 127.0.0.1";
}

// Each row has to give exactly one entry: the transcript goes on from "Text1" with asterisks and
// holds a single line end. With no connection made, the settings and the password are settled
// before the network is used.
void TestForm2::settingsProblems() {
    QFETCH(QString, host);
    QFETCH(QByteArray, netrc);
    QFETCH(int, permissions);
    QFETCH(QString, line);
    WriteSettings(host);
    WriteNetrc(netrc, QFile::Permissions(permissions));
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    Run(form);
    QVERIFY2(form.Transcript().startsWith(QStringLiteral("Text1***")),
             qPrintable(form.Transcript()));
    QVERIFY2(form.Transcript().contains(line), qPrintable(form.Transcript()));
    QVERIFY(form.Transcript().endsWith(QStringLiteral("\r\n")));
    QCOMPARE(form.Transcript().count(QStringLiteral("\r\n")), 1);
    QVERIFY(!form.Transcript().contains(kPassword));
    QCOMPARE(server.connections, 0);
}

void TestForm2::pressDuringRunIgnoredAndNextRunFresh() {
    ScriptedFtp server;
    // Without a greeting the run stays in its first wait, long enough for the press 200 ms later
    // to fall inside it.
    server.greet = false;
    Form2 form;
    form.SetServerPort(server.Port());
    auto* command1 = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    QSignalSpy ended(&form, &Form2::RunEnded);
    int pressedDuringRun = 0;
    QTimer::singleShot(200, &form, [&] {
        if (form.Running()) ++pressedDuringRun;
        command1->click();
    });
    Run(form);
    // Guards the test itself: had the run already ended, the press would have started another one
    // and proved nothing.
    QCOMPARE(pressedDuringRun, 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(server.connections, 1);

    // The same window then completes a full run, so neither the failed run nor the ignored press
    // may leave state behind.
    server.greet = true;
    Run(form);
    QCOMPARE(ended.count(), 2);
    QCOMPARE(server.connections, 2);
    // The server learns of the close through its own events, so the check is repeated for up to 5
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(server.earlierControlClosed, 5000);
    QVERIFY(form.Transcript().endsWith(QStringLiteral("*** Directory LISTing received.\r\n")));
}

// The window deletes itself on closing, but its run is still on the call stack at that moment. The
// deletion has to wait until the run has unwound, or the run would go on in a destroyed object.
void TestForm2::closingDuringRun() {
    ScriptedFtp server;
    server.greet = false;
    QPointer<Form2> form = new Form2;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->SetServerPort(server.Port());
    form->show();
    bool aliveInRun = false;
    QTimer::singleShot(200, form, [&] {
        QVERIFY(form->close());
        // Read right after close(), still inside the run; the QPointer would be null if the window
        // had been deleted at once.
        aliveInRun = !form.isNull() && form->Running();
    });
    Run(*form);
    QVERIFY(aliveInRun);
    // The deletion is deferred to the event loop, so events have to be processed before the
    // pointer turns null.
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.commands, QStringList{QStringLiteral("QUIT")}, 5000);
}

// Closing has nothing to say goodbye to here: it must not open a connection just to send QUIT.
void TestForm2::closingBeforeAnyRun() {
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    form.show();
    QVERIFY(form.close());
    QCOMPARE(form.Transcript(), QStringLiteral("Text1"));
    QCOMPARE(server.connections, 0);
}

int main(int argc, char** argv) {
    // Settings and ~/.netrc live in a home of the test's own, set before Qt reads any path.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    // HOME leads to .netrc and XDG_CONFIG_HOME to the settings file, so a developer's own password
    // and settings are neither read nor overwritten.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home.path()).filePath(".config")));
    const QString runtime = QDir(home.path()).filePath(QStringLiteral(".runtime"));
    // The runtime directory has to be accessible to its owner alone, and mkpath() follows the
    // umask, so the permissions are set afterwards.
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QApplication app(argc, argv);
    // Created last and so destroyed first, while the application object and the home directory
    // still exist.
    TestForm2 test(home);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form2.moc"
