// The pieces of the FTP window that need no server: reply reading, the wait loop, the PORT
// command, the ~/.netrc lookup and the speed line.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "ftp/data_port.h"
#include "ftp/ftp_clock.h"
#include "ftp/ftp_settings.h"
#include "ftp/reply_reader.h"
#include "ftp/speed_line.h"

namespace {

// Advances by a fixed step at every reading.
class SteppingClock final : public ftp::FtpClock {
public:
    explicit SteppingClock(double step) : step_(step) {}
    // The clock moves before it answers, so the first reading is one step and not 0. The number of
    // readings a wait makes can be computed from the step.
    double Seconds() override { return now_ += step_; }
    int IdleMilliseconds() const override { return 0; }
    // Public because the tests compare it with moments they noted, and one pushes it forward in
    // the middle of a wait.
    double now_ = 0.0;

private:
    double step_;
};

}  // namespace

class TestFtpParts : public QObject {
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void replyLinesAreBounded();

    void waitHoldsOnEntry();
    void waitTimesOutOnlyAfterTimeout();
    void waitConditionOfLastYieldWins();
    void waitRestartsWhileConnecting();
    void waitStopsWhenYieldRefuses();

    void dataPort_data();
    void dataPort();

    void netrc_data();
    void netrc();
    void netrcWithOpenPermissionsIsRefused();
    void netrcMissing();
    void netrcNotARegularFileIsRefused();
    void netrcSizeIsBounded_data();
    void netrcSizeIsBounded();

    void speedLine_data();
    void speedLine();
};

// Each row is a list of reads, fed in order to one reader, and the codes that have to come out of
// them.
void TestFtpParts::replies_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("single") << QByteArrayList{"220 ready\r\n"} << QStringList{"220"};
    QTest::newRow("bare LF") << QByteArrayList{"220 ready\n"} << QStringList{"220"};
    QTest::newRow("code only") << QByteArrayList{"200\r\n"} << QStringList{"200"};
    // The text could still go on, so no code is given until the line ends.
    QTest::newRow("no line end yet") << QByteArrayList{"220 ready"} << QStringList{};
    QTest::newRow("split in the code")
        << QByteArrayList{"2", "2", "0 ready\r", "\n"} << QStringList{"220"};
    QTest::newRow("two in one read")
        << QByteArrayList{"150 go\r\n226 done\r\n"} << QStringList{"150", "226"};
    // The hyphen after the code opens a reply of several lines, and the same code followed by a
    // blank ends it. Three lines thus give one code.
    QTest::newRow("multi-line") << QByteArrayList{"220-Welcome\r\n220-to\r\n220 it\r\n"}
                                << QStringList{"220"};
    // Inside the reply only "211 " ends it. The indented 230 and the line with a different code
    // are plain text, and taking either for a reply would report a login that never happened.
    QTest::newRow("multi-line with other codes inside")
        << QByteArrayList{"211-Features:\r\n 230 not an end\r\n230 still inside\r\n211 End\r\n"}
        << QStringList{"211"};
    // The breaks fall inside a word, between code and hyphen, and inside the last code. Joined,
    // the lines are "230-Hello", "230-more", "230 in" and "200 next".
    QTest::newRow("multi-line across reads")
        << QByteArrayList{"230-Hel", "lo\r\n230", "-more\r\n23", "0 in\r\n200 next\r\n"}
        << QStringList{"230", "200"};
    QTest::newRow("unfinished multi-line")
        << QByteArrayList{"220-Welcome\r\n220-still\r\n"} << QStringList{};
    // A line without three leading digits is passed over, the empty line included, and the reader
    // still finds the reply after it.
    QTest::newRow("noise") << QByteArrayList{"hello\r\n\r\n22x\r\n331 ok\r\n"}
                           << QStringList{"331"};
}

void TestFtpParts::replies() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, codes);
    // One reader serves all reads of a row, since it has to carry an unfinished line or reply over
    // to the next read.
    ftp::ReplyReader reader;
    QStringList got;
    for (const QByteArray& read : reads) {
        for (const QString& code : reader.Feed(read)) got.push_back(code);
    }
    QCOMPARE(got, codes);
}

void TestFtpParts::replyLinesAreBounded() {
    ftp::ReplyReader reader;
    // 200 KiB without a line end yield nothing. The next read then ends that line, and the reply
    // behind it has to come through as usual.
    QVERIFY(reader.Feed(QByteArray(200 * 1024, 'x')).empty());
    const std::vector<QString> after = reader.Feed("\r\n220 ok\r\n");
    QCOMPARE(after.size(), std::size_t{1});
    QCOMPARE(after.front(), QStringLiteral("220"));
}

// RunWait takes the clock, the timeout, the condition, a test for still connecting, which may be
// left empty, and the yield. The condition is tested first, so a wait whose condition already
// holds succeeds even with a timeout of 0 and never yields.
void TestFtpParts::waitHoldsOnEntry() {
    SteppingClock clock(100.0);  // every reading is far past any timeout
    int yields = 0;
    QVERIFY(ftp::RunWait(
        clock, 0.0F, [] { return true; }, {},
        [&] {
            ++yields;
            return true;
        }));
    QCOMPARE(yields, 0);
}

void TestFtpParts::waitTimesOutOnlyAfterTimeout() {
    SteppingClock clock(0.25);
    double start = -1.0;
    int yields = 0;
    const bool result = ftp::RunWait(
        clock, 1.0F,
        [&] {
            // Notes the time at the first test of the condition only; -1 marks that none is noted
            // yet.
            if (start < 0) start = clock.now_;
            return false;
        },
        {},
        [&] {
            ++yields;
            return true;
        });
    QVERIFY(!result);
    // Exactly 1 second passed does not time out; strictly more does.
    QCOMPARE(clock.now_ - start, 1.25);
    QCOMPARE(yields, 4);
}

void TestFtpParts::waitConditionOfLastYieldWins() {
    // With steps of 0.5, the readings 0.5, 1.0 and 1.5 lie within the 1.6 seconds, which leaves
    // room for exactly three yields.
    SteppingClock clock(0.5);
    bool done = false;
    int yields = 0;
    // The yield that brings the condition also takes the clock far past the timeout.
    QVERIFY(ftp::RunWait(
        clock, 1.6F, [&] { return done; }, {},
        [&] {
            // The condition has to be tested again before the clock is looked at; the other order
            // would report a timeout for something that did arrive.
            if (++yields == 3) {
                clock.now_ += 10.0;
                done = true;
            }
            return true;
        }));
    QCOMPARE(yields, 3);
}

void TestFtpParts::waitRestartsWhileConnecting() {
    SteppingClock clock(0.25);
    // At 100 passes the wait is no longer connecting and not yet done, so that one pass runs
    // against the timeout; the next fulfils the condition.
    int passes = 0;
    // Connecting for 100 passes (25 seconds), then connected.
    QVERIFY(ftp::RunWait(
        clock, 1.0F, [&] { return passes > 100; }, [&] { return passes < 100; },
        [&] {
            ++passes;
            return true;
        }));

    // Once the state leaves connecting, the timeout counts from the last pass in it.
    passes = 0;
    double lastRestart = 0.0;
    const bool result = ftp::RunWait(
        clock, 1.0F, [] { return false; },
        [&] {
            const bool connecting = passes < 20;
            if (connecting) lastRestart = clock.now_;
            return connecting;
        },
        [&] {
            ++passes;
            return true;
        });
    QVERIFY(!result);
    // The wait outlived the connecting state, so it was the timeout and not the change of state
    // that ended it.
    QVERIFY(passes > 20);
    QVERIFY(clock.now_ - lastRestart > 1.0);
    // A restart may take a reading of its own, one step after the noted time, so up to 1.25 + 0.25
    // = 1.5 seconds are allowed.
    QVERIFY(clock.now_ - lastRestart <= 1.5);
}

// A yield that returns false ends the wait at once, as a failure. With these steps the timeout
// itself would need about 100000 readings.
void TestFtpParts::waitStopsWhenYieldRefuses() {
    SteppingClock clock(0.001);
    QVERIFY(!ftp::RunWait(
        clock, 100.0F, [] { return false; }, {}, [] { return false; }));
}

void TestFtpParts::dataPort_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("draw");
    QTest::addColumn<QString>("command");

    // A draw of 0 gives port 6000, sent as its high and low byte: 23 * 256 + 112 = 6000.
    QTest::newRow("lowest") << "192.168.1.5" << 0.0 << "PORT 192,168,1,5,23,112";
    // A draw just below 1 has to stay within the range: 70 * 256 + 79 = 17999, the last of the
    // 12000 ports.
    QTest::newRow("highest") << "10.0.0.1" << 0.99999999 << "PORT 10,0,0,1,70,79";
    // Half of 12000 above the lowest port: 6000 + 6000 = 12000 = 46 * 256 + 224.
    QTest::newRow("middle") << "127.0.0.1" << 0.5 << "PORT 127,0,0,1,46,224";
}

void TestFtpParts::dataPort() {
    QFETCH(QString, address);
    QFETCH(double, draw);
    QFETCH(QString, command);
    const int port = ftp::DataPortFromDraw(draw);
    QVERIFY(port >= 6000 && port <= 17999);
    QCOMPARE(ftp::PortCommand(address, port), command);
}

void TestFtpParts::netrc_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");  // empty: no password found

    QTest::newRow("one line") << QByteArray("machine ftp.example login ann password s3cret\n")
                              << "s3cret";
    QTest::newRow("over lines") << QByteArray(
                                       "machine ftp.example\n  login ann\n  password s3cret\n")
                                << "s3cret";
    // Host names are compared without regard to case.
    QTest::newRow("host case") << QByteArray("machine FTP.Example login ann password s3cret\n")
                               << "s3cret";
    // An entry for the right host but another login must not end the search.
    QTest::newRow("other login first") << QByteArray(
                                              "machine ftp.example login bob password no\n"
                                              "machine ftp.example login ann password yes\n")
                                       << "yes";
    QTest::newRow("default after machines")
        << QByteArray("machine other login ann password no\ndefault login ann password dflt\n")
        << "dflt";
    // The default stands first here, so the lookup cannot settle for it before it has seen the
    // machine entries behind it.
    QTest::newRow("machine entry wins over default")
        << QByteArray(
               "default login ann password dflt\nmachine ftp.example login ann "
               "password mine\n")
        << "mine";
    // An entry that names no login serves whichever login is asked for.
    QTest::newRow("entry without login")
        << QByteArray("machine ftp.example password any\n") << "any";
    QTest::newRow("wrong login") << QByteArray("machine ftp.example login bob password x\n") << "";
    QTest::newRow("wrong machine") << QByteArray("machine other login ann password x\n") << "";
    // A macro runs up to the next empty line, so the entry inside it is text of the macro and its
    // password must not be used.
    QTest::newRow("macro skipped")
        << QByteArray(
               "macdef init\nmachine ftp.example login ann password fake\n\n"
               "machine ftp.example login ann password real\n")
        << "real";
    // The word after "account" is its value and has to be skipped as a pair, or the words behind
    // it would be read out of step.
    QTest::newRow("account") << QByteArray("machine ftp.example login ann account acc password p\n")
                             << "p";
    QTest::newRow("no password") << QByteArray("machine ftp.example login ann\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestFtpParts::netrc() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing writes out what QFile still holds in its buffer, so that the lookup, which opens the
    // path itself, finds the whole text.
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    QString problem;
    const std::optional<QString> password =
        ftp::NetrcPassword(path, QStringLiteral("ftp.example"), QStringLiteral("ann"), &problem);
    // A failed lookup returns no value and explains itself through the last argument.
    if (expected.isEmpty()) {
        QVERIFY(!password);
        QVERIFY(problem.contains(QStringLiteral("No password for ann at ftp.example")));
    } else {
        QVERIFY(password);
        QCOMPARE(*password, expected);
    }
}

// One additional bit at a time, so each has to be enough for a refusal, including execute
// permission for the group.
void TestFtpParts::netrcWithOpenPermissionsIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("machine ftp.example login ann password s3cret\n");
    file.close();
    for (const QFile::Permissions extra :
         {QFile::Permissions(QFile::ReadGroup), QFile::Permissions(QFile::ReadOther),
          QFile::Permissions(QFile::WriteOther), QFile::Permissions(QFile::ExeGroup)}) {
        // setPermissions() replaces the whole set, so the bit of the previous pass is gone.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | extra));
        QString problem;
        QVERIFY(!ftp::NetrcPassword(path, QStringLiteral("ftp.example"), QStringLiteral("ann"),
                                    &problem));
        QVERIFY(problem.contains(QStringLiteral("refused")));
        QVERIFY(!problem.contains(QStringLiteral("s3cret")));
    }
}

void TestFtpParts::netrcMissing() {
    QTemporaryDir dir;
    QString problem;
    QVERIFY(!ftp::NetrcPassword(dir.filePath(QStringLiteral(".netrc")), QStringLiteral("h"),
                                QStringLiteral("u"), &problem));
    QVERIFY(problem.contains(QStringLiteral("does not exist")));
}

void TestFtpParts::netrcNotARegularFileIsRefused() {
    // Reading a FIFO would wait for a writer that never comes.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    // Mode 0600 passes the permission check, so the refusal can only come from the kind of file.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QString problem;
    QVERIFY(!ftp::NetrcPassword(path, QStringLiteral("h"), QStringLiteral("u"), &problem));
    QVERIFY2(problem.contains(QStringLiteral("not a regular file")), qPrintable(problem));
}

void TestFtpParts::netrcSizeIsBounded_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    // The limit itself is still accepted: 262144 bytes pass and 262145 do not.
    QTest::newRow("256 KiB") << qint64{256 * 1024} << true;
    QTest::newRow("one byte more") << qint64{256 * 1024 + 1} << false;
    QTest::newRow("64 MiB") << qint64{64 * 1024 * 1024} << false;
}

void TestFtpParts::netrcSizeIsBounded() {
    // A good entry, then blanks up to the size: only the size decides.
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    QByteArray text("machine ftp.example login ann password s3cret\n");
    // The entry takes 46 bytes and blanks fill the rest. They only separate words, so the entry
    // reads the same at every size.
    text.append(size - text.size(), ' ');
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), size);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QString problem;
    const std::optional<QString> password =
        ftp::NetrcPassword(path, QStringLiteral("ftp.example"), QStringLiteral("ann"), &problem);
    QCOMPARE(password.has_value(), accepted);
    // The exact text is compared, so a refusal for some other reason, such as the permissions,
    // does not pass for the size limit.
    if (!accepted) QCOMPARE(problem, path + QStringLiteral(" is larger than 256 KiB; refused"));
}

void TestFtpParts::speedLine_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<QString>("line");

    const QString head = QStringLiteral("*** File transfer complete. (Approx. upload speed ");
    // The rate is in bytes per second and shown divided by 1024, so 2048 gives 2.00. It belongs to
    // 4096 bytes because the window adds a second to the time: 4096 / (1 + 1).
    QTest::newRow("4096 bytes in 1 second")
        << "C" << 2048.0F << 1.0F << head + "2.00kb/s, Approx. upload time 1.00 seconds)";
    QTest::newRow("zero") << "C" << 0.0F << 0.0F
                          << head + "0.00kb/s, Approx. upload time 0.00 seconds)";
    // 1234567 fits exactly in a float and multiplying by 1024 changes only its exponent, so the
    // printed figure has no rounding error.
    QTest::newRow("grouping") << "en_US" << 1234567.0F * 1024.0F << 1234.5F
                              << head + "1,234,567.00kb/s, Approx. upload time 1,234.50 seconds)";
    QTest::newRow("German") << "de_DE" << 2048.0F << 1.0F
                            << head + "2,00kb/s, Approx. upload time 1,00 seconds)";
}

void TestFtpParts::speedLine() {
    QFETCH(QString, locale);
    QFETCH(float, rate);
    QFETCH(float, seconds);
    QFETCH(QString, line);
    // Keeps the current default, since setDefault() changes it for the whole process.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString got = ftp::SpeedLine(rate, seconds);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the row's locale to the tests after it.
    QLocale::setDefault(before);
    QCOMPARE(got, line);
}

// Starts a core application only, so these tests run without a display.
QTEST_GUILESS_MAIN(TestFtpParts)
#include "tst_ftp_parts.moc"
