// The password lookup in ~/.netrc: entries, defaults, and the files that are refused.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "ftp/session/ftp_settings.h"

// Writes small netrc files into a temporary folder and asks ftp::NetrcPassword for the password of
// one user at one host. The table-driven netrc() covers which entry is chosen; the other tests
// cover files turned down for their mode, type or size, or because they are absent. A failed
// lookup returns no value and puts its reason in problem, so the tests check the wording too, to
// tell one cause from another. Each test has its own folder, so no state passes between them.
class TestNetrc : public QObject {
    Q_OBJECT

private slots:
    void netrc_data();
    void netrc();
    void netrcWithOpenPermissionsIsRefused();
    void netrcMissing();
    void netrcNotARegularFileIsRefused();
    void netrcSizeIsBounded_data();
    void netrcSizeIsBounded();
};

void TestNetrc::netrc_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");  // empty: no password found

    QTest::newRow("one line") << QByteArray("machine ftp.example login ann password s3cret\n")
                              << "s3cret";
    QTest::newRow("over lines") << QByteArray(
                                       "machine ftp.example\n  login ann\n  password s3cret\n")
                                << "s3cret";
    QTest::newRow("host case") << QByteArray("machine FTP.Example login ann password s3cret\n")
                               << "s3cret";
    // An entry for the right machine but another login must not end the search.
    QTest::newRow("other login first") << QByteArray(
                                              "machine ftp.example login bob password no\n"
                                              "machine ftp.example login ann password yes\n")
                                       << "yes";
    QTest::newRow("default after machines")
        << QByteArray("machine other login ann password no\ndefault login ann password dflt\n")
        << "dflt";
    // The default stands first here, so taking the first entry that fits would return dflt.
    QTest::newRow("machine entry wins over default")
        << QByteArray(
               "default login ann password dflt\nmachine ftp.example login ann "
               "password mine\n")
        << "mine";
    // An entry that names no login serves whichever user is asked for, here ann.
    QTest::newRow("entry without login")
        << QByteArray("machine ftp.example password any\n") << "any";
    QTest::newRow("wrong login") << QByteArray("machine ftp.example login bob password x\n") << "";
    QTest::newRow("wrong machine") << QByteArray("machine other login ann password x\n") << "";
    // A macro's body runs to the first blank line, so the entry inside it is text and not a match;
    // reading it would return fake.
    QTest::newRow("macro skipped")
        << QByteArray(
               "macdef init\nmachine ftp.example login ann password fake\n\n"
               "machine ftp.example login ann password real\n")
        << "real";
    // The account's value has to be consumed with its keyword for the password after it to be
    // found.
    QTest::newRow("account") << QByteArray("machine ftp.example login ann account acc password p\n")
                             << "p";
    QTest::newRow("no password") << QByteArray("machine ftp.example login ann\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestNetrc::netrc() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // Group or other permission bits would get the file refused before its entries count.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    QString problem;
    const std::optional<QString> password =
        ftp::NetrcPassword(path, QStringLiteral("ftp.example"), QStringLiteral("ann"), &problem);
    // A missing password and a missing entry end alike: no value, and a message naming user and
    // host.
    if (expected.isEmpty()) {
        QVERIFY(!password);
        QVERIFY(problem.contains(QStringLiteral("No password for ann at ftp.example")));
    } else {
        QVERIFY(password);
        QCOMPARE(*password, expected);
    }
}

void TestNetrc::netrcWithOpenPermissionsIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("machine ftp.example login ann password s3cret\n");
    file.close();
    // The entry itself matches, so only the mode can cause the refusal. setPermissions replaces
    // the whole mode, so each pass tests one extra bit alone.
    for (const QFile::Permissions extra :
         {QFile::Permissions(QFile::ReadGroup), QFile::Permissions(QFile::ReadOther),
          QFile::Permissions(QFile::WriteOther), QFile::Permissions(QFile::ExeGroup)}) {
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | extra));
        QString problem;
        QVERIFY(!ftp::NetrcPassword(path, QStringLiteral("ftp.example"), QStringLiteral("ann"),
                                    &problem));
        QVERIFY(problem.contains(QStringLiteral("refused")));
        // The reason may be shown to the user, so it must not carry the password.
        QVERIFY(!problem.contains(QStringLiteral("s3cret")));
    }
}

void TestNetrc::netrcMissing() {
    QTemporaryDir dir;
    QString problem;
    QVERIFY(!ftp::NetrcPassword(dir.filePath(QStringLiteral(".netrc")), QStringLiteral("h"),
                                QStringLiteral("u"), &problem));
    QVERIFY(problem.contains(QStringLiteral("does not exist")));
}

void TestNetrc::netrcNotARegularFileIsRefused() {
    // Reading a FIFO would wait for a writer that never comes.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    // Mode 0600 keeps the permission check from being what refuses the path.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QString problem;
    QVERIFY(!ftp::NetrcPassword(path, QStringLiteral("h"), QStringLiteral("u"), &problem));
    QVERIFY2(problem.contains(QStringLiteral("not a regular file")), qPrintable(problem));
}

void TestNetrc::netrcSizeIsBounded_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    // The limit is inclusive: 262144 bytes are still read, 262145 are not.
    QTest::newRow("256 KiB") << qint64{256 * 1024} << true;
    QTest::newRow("one byte more") << qint64{256 * 1024 + 1} << false;
    QTest::newRow("64 MiB") << qint64{64 * 1024 * 1024} << false;
}

void TestNetrc::netrcSizeIsBounded() {
    // A good entry, then blanks up to the size: only the size decides.
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".netrc"));
    QByteArray text("machine ftp.example login ann password s3cret\n");
    // The entry takes 46 bytes, so the first row adds 262098 blanks.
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
    if (!accepted) QCOMPARE(problem, path + QStringLiteral(" is larger than 256 KiB; refused"));
}

QTEST_GUILESS_MAIN(TestNetrc)
#include "test_netrc.moc"
