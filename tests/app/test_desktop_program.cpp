// The desktop program from outside: --help and --version answer without a display, and a WOD
// file on the command line is opened at start.

#include "tests/wait_until.h"
#include "vexal/version.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Generous: a sanitizer build starts slowly.
constexpr int kProcessTimeoutMs = 60000;

QString ProgramPath() { return qEnvironmentVariable("VEXAL_WOD_DECODER"); }

// The program's environment with no display to reach: a window would fail to start on it.
QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LC_ALL", "C");
    return env;
}

}  // namespace

class TestDesktopProgram : public QObject {
    Q_OBJECT

private slots:
    void informationOptionsNeedNoDisplay_data();
    void informationOptionsNeedNoDisplay();
    void fileOnTheCommandLineIsOpenedAtStart();
};

void TestDesktopProgram::informationOptionsNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");

    const QString version = QStringLiteral("vexal-wod-decoder ") + QLatin1String(VEXAL_VERSION);
    const QString usage = QStringLiteral("Usage: vexal-wod-decoder [WODFILE]");
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("after a file") << QStringList{"orbit.wod", "--version"} << version;
}

void TestDesktopProgram::informationOptionsNeedNoDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);

    QProcess process;
    process.setProcessEnvironment(WithoutDisplay());
    process.start(ProgramPath(), args);
    QVERIFY2(process.waitForFinished(kProcessTimeoutMs), "the program did not end");
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(out.endsWith(u'\n'));
    QCOMPARE(out.section(u'\n', 0, 0), firstLine);
    // help2man reads the options from the help text.
    if (firstLine.startsWith("Usage")) {
        QVERIFY(out.contains("\n  --help "));
        QVERIFY(out.contains("\n  --version "));
    } else {
        QCOMPARE(out.count(u'\n'), 1);
    }
}

// The file is opened as File, "Open File" opens it: its export appears beside it, and the program
// goes on running as a window program until it is ended.
void TestDesktopProgram::fileOnTheCommandLineIsOpenedAtStart() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString wod = folder.filePath("vexal-2009-12-04.wod");
    QVERIFY(QFile::copy(VEXAL_SAMPLES_DIR "/vexal-2009-12-04.wod", wod));
    const QString exportPath = folder.filePath("vexal-2009-12-04.csv");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", folder.path());
    process.setProcessEnvironment(env);
    process.start(ProgramPath(), {wod});
    QVERIFY(process.waitForStarted(kProcessTimeoutMs));

    // The export is linked into place once written: a new name in the folder wakes the wait.
    (void)testwait::WaitUntil(
        [&] { return QFileInfo(exportPath).isFile() || process.state() != QProcess::Running; },
        kProcessTimeoutMs, {{folder.path()}});
    const bool stillRunning = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished(kProcessTimeoutMs);
    QVERIFY2(QFileInfo(exportPath).isFile(), "no export was written beside the file");
    QVERIFY2(stillRunning, "the program ended by itself");

    QFile exported(exportPath);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QVERIFY(exported.readLine().startsWith("Time,"));
}

QTEST_GUILESS_MAIN(TestDesktopProgram)
#include "test_desktop_program.moc"
