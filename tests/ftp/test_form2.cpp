// The FTP transfer window: its design, a whole run against a real FTP server (pyftpdlib) shown
// in the transcript and the progress bar, and presses and closes during a run.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ftp/session/tcp_channel.h"
#include "ftp/window/form2.h"
#include "ftp/window/progress_track.h"
#include "ftp_fixtures.h"
#include "scripted_ftp.h"
#include "session_fixtures.h"
#include "tests/wait_until.h"

using ftp::Form2;
using namespace ftp_test;

namespace {

// Presses Command1 and returns once the run has ended; a run still on after the bound is ended
// by closing the window, so that a fault shows as a failure and not as a hang.
void Run(Form2& form, int boundMs = 60000) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &form, [&form] {
        QWARN("run did not end in time; closing the window");
        form.close();
    });
    watchdog.start(boundMs);
    // The run starts once the press's handling has returned.
    QSignalSpy ended(&form, &Form2::RunEnded);
    form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    if (!ended.wait(boundMs + 10000)) QWARN("the run did not end");
}

// Whether the event loop ran while `handle` ran: a timer due at once fires only in it.
bool EventLoopRanInside(const std::function<void()>& handle) {
    QObject context;
    bool ran = false;
    QTimer::singleShot(0, &context, [&ran] { ran = true; });
    handle();
    return ran;
}

}  // namespace

class TestForm2 : public QObject {
    Q_OBJECT

public:
    explicit TestForm2(const QTemporaryDir& home) : home_(home) {}

private slots:
    void init() { home_.Init(); }
    void cleanup() { home_.Cleanup(); }

    void designLayout_data();
    void designLayout();
    void designParts();
    void fullRun_data();
    void fullRun();
    void serverGoesWithTheTest();
    void pressDuringRunIgnoredAndNextRunFresh();
    void closingDuringRun();
    void closingBeforeAnyRun();
    void pressAndCloseWaitOutsideTheirHandlers();

private:
    SessionHome home_;
};

void TestForm2::designLayout_data() {
    // Each control at its place, showing its own name until a run writes to it; the text is
    // read through the control's own property.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QByteArray>("textProperty");
    QTest::newRow("Text1") << "Text1" << QRect(24, 40, 433, 169) << QByteArray("plainText");
    QTest::newRow("Command1") << "Command1" << QRect(648, 240, 49, 25) << QByteArray("text");
    QTest::newRow("Picture1") << "Picture1" << QRect(240, 272, 297, 17) << QByteArray();
    QTest::newRow("Label3") << "Label3" << QRect(96, 424, 249, 25) << QByteArray("text");
}

void TestForm2::designLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QByteArray, textProperty);
    Form2 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(form.size(), QSize(772, 521));
    const auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    if (!textProperty.isEmpty()) QCOMPARE(control->property(textProperty).toString(), name);
}

void TestForm2::designParts() {
    Form2 form;
    QVERIFY(form.findChild<QPlainTextEdit*>(QStringLiteral("Text1")));
    QVERIFY(form.findChild<QPushButton*>(QStringLiteral("Command1")));
    QVERIFY(form.findChild<QLabel*>(QStringLiteral("Label3")));
    QCOMPARE(form.Transcript(), QStringLiteral("Text1"));
    const auto* picture1 = form.findChild<ftp::ProgressTrack*>(QStringLiteral("Picture1"));
    QVERIFY(picture1);
    const auto* label1 = picture1->findChild<QLabel*>(QStringLiteral("Label1"));
    QVERIFY(label1);
    QCOMPARE(label1->text(), QStringLiteral("Label1"));
    QCOMPARE(label1->height(), 17);
    QVERIFY(form.findChild<ftp::TcpChannel*>(QStringLiteral("wskFTPC")));
    QVERIFY(form.findChild<ftp::TcpChannel*>(QStringLiteral("wskFTPD")));
}

void TestForm2::fullRun_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("scale");
    for (const qint64 size : {0, 1, 2047, 2048, 2049, 1024 * 1024 + 7}) {
        const qint64 scale = size >= 2048 ? size / 2048 : size;
        QTest::addRow("%lld bytes", static_cast<long long>(size)) << size << scale;
    }
}

void TestForm2::fullRun() {
    QFETCH(qint64, size);
    QFETCH(qint64, scale);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    PyFtpServer server;
    QVERIFY(server.Start(root.path(), kUser, kPassword));

    const QByteArray content = Pattern(size, static_cast<unsigned>(size));
    QVERIFY(WriteFile(home_.WorkPath(QStringLiteral("somefile")), content));
    // An older, longer listing must not leave its tail behind.
    QVERIFY(WriteFile(home_.WorkPath(QStringLiteral("incoming")), QByteArray(100000, 'J')));

    Form2 form;
    form.SetServerPort(server.Port());
    QSignalSpy ended(&form, &Form2::RunEnded);
    Run(form);
    QCOMPARE(ended.count(), 1);

    const QString transcript = form.Transcript();
    // A server may connect at PORT or only at the transfer command: the connection's entry then
    // comes before or after that command's.
    const QString established = QStringLiteral("\\*\\*\\* Data connection established\\r\\n");
    const auto Either = [](const QString& command, const QString& connection) {
        return QStringLiteral("(?:%1%2|%2%1)").arg(command, connection);
    };
    const QString port = QStringLiteral("-> PORT 127,0,0,1,\\d+,\\d+\\r\\n");
    const QString speed = QStringLiteral(
        "\\*\\*\\* File transfer complete\\. \\(Approx\\. upload speed [\\d,.]+kb/s, Approx\\. "
        "upload time [\\d,.]+ seconds\\)\\r\\n");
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
    QCOMPARE(form.findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText(),
             QString(transcript).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    const QByteArray stored = ReadFile(QDir(root.path()).filePath(QStringLiteral("somefile")));
    QCOMPARE(stored.size(), content.size());
    QVERIFY(stored == content);

    const QByteArray listing = ReadFile(home_.WorkPath(QStringLiteral("incoming")));
    QVERIFY2(listing.contains(" somefile\r\n"), listing.constData());
    QVERIFY(listing.contains(" " + QByteArray::number(size) + " "));
    QVERIFY(!listing.contains('J'));

    const auto* track = form.findChild<ftp::ProgressTrack*>(QStringLiteral("Picture1"));
    QCOMPARE(track->Scale(), scale);
    QCOMPARE(track->Fill(), size);
    const float expectedRate =
        static_cast<float>(static_cast<double>(size) / (form.UploadSeconds() + 1.0));
    QVERIFY(qAbs(form.UploadRate() - expectedRate) <= 1e-3F * (expectedRate + 1.0F));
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
    server.CloseInput();
    QVERIFY(server.WaitGone(10000));
}

void TestForm2::pressDuringRunIgnoredAndNextRunFresh() {
    ScriptedFtp server;
    server.Greet = false;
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
    QCOMPARE(pressedDuringRun, 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(server.Connections, 1);

    server.Greet = true;
    Run(form);
    QCOMPARE(ended.count(), 2);
    QCOMPARE(server.Connections, 2);
    WAIT_VERIFY_WITH_TIMEOUT(server.EarlierControlClosed, 5000);
    QVERIFY(form.Transcript().endsWith(QStringLiteral("*** Directory LISTing received.\r\n")));
}

void TestForm2::closingDuringRun() {
    ScriptedFtp server;
    server.Greet = false;
    QPointer<Form2> form = new Form2;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->SetServerPort(server.Port());
    form->show();
    bool aliveInRun = false;
    QTimer::singleShot(200, form, [&] {
        QVERIFY(form->close());
        aliveInRun = !form.isNull() && form->Running();
    });
    Run(*form);
    QVERIFY(aliveInRun);
    WAIT_VERIFY_WITH_TIMEOUT(form.isNull(), 5000);
    WAIT_COMPARE_WITH_TIMEOUT(server.Commands, QStringList{QStringLiteral("QUIT")}, 5000);
}

void TestForm2::closingBeforeAnyRun() {
    ScriptedFtp server;
    Form2 form;
    form.SetServerPort(server.Port());
    form.show();
    QVERIFY(form.close());
    QCOMPARE(form.Transcript(), QStringLiteral("Text1"));
    QCOMPARE(server.Connections, 0);
}

// The run and the closing steps wait in the event loop; started inside the press's or the
// closing's handler, they would run everything else, a deferred delete of the window too, under
// that handler.
void TestForm2::pressAndCloseWaitOutsideTheirHandlers() {
    ScriptedFtp server;
    QPointer<Form2> form = new Form2;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->SetServerPort(server.Port());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* command1 = form->findChild<QPushButton*>(QStringLiteral("Command1"));
    QSignalSpy ended(form, &Form2::RunEnded);
    QVERIFY(!EventLoopRanInside(
        [&] { QTest::mouseClick(command1, Qt::LeftButton, {}, command1->rect().center()); }));
    QVERIFY(ended.count() == 1 || ended.wait(60000));
    QVERIFY(form->Transcript().endsWith(QStringLiteral("*** Directory LISTing received.\r\n")));

    // Logged in: the closing sends QUIT, then the window goes.
    QVERIFY(!EventLoopRanInside([&] { QVERIFY(form->close()); }));
    WAIT_VERIFY_WITH_TIMEOUT(form.isNull(), 5000);
    WAIT_VERIFY_WITH_TIMEOUT(server.Commands.endsWith(QStringLiteral("QUIT")), 5000);
}

int main(int argc, char** argv) {
    // Settings and ~/.netrc live in a home of the test's own, set before Qt reads any path.
    QTemporaryDir home;
    if (!UseOwnHome(home)) return 1;
    QApplication app(argc, argv);
    TestForm2 test(home);
    return QTest::qExec(&test, argc, argv);
}

#include "test_form2.moc"
