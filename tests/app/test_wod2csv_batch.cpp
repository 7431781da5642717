// wod2csv on many files: folders among the inputs, an output folder, --no-clobber, -q, -j, the
// closing counts and the usage errors of the archive forms.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <vector>

namespace {

using wod2csvtest::ErrorLines;
using wod2csvtest::kOpenFolder;
using wod2csvtest::kStart;
using wod2csvtest::kTwoFrameExport;
using wod2csvtest::MakeFolder;
using wod2csvtest::Result;
using wod2csvtest::Run;
using wod2csvtest::TwoFrameFile;
using wod2csvtest::Workspace;
using wodtest::FolderEntries;
using wodtest::ReadFile;
using wodtest::WodHeader;
using wodtest::WriteFile;

// A folder "arch" of orbit files and things that are not:
//   A.WOD, b.wod, notes.Wod    files ending in ".wod" in some case
//   c.txt                      another name
//   link.wod                   a link to a WOD file outside the folder
//   sub/d.wod                  in a subfolder
//   linked                     a link to the subfolder: never entered
//   x.wod/                     a folder whose name ends in ".wod"
bool MakeArchive(const Workspace& ws) {
    // Both `mkpath` calls come first because `WriteFile` and the links need their folders, and
    // each of them also makes `arch`. The `&&` chain stops at the first step that fails, so true
    // means the whole tree is there. A relative link target is read from the link's own folder:
    // `../outside.bin` in `arch` leads to `outside.bin` at the top of the workspace, and `sub`
    // leads to `arch/sub`.
    return QDir(ws.Folder()).mkpath("arch/sub") && QDir(ws.Folder()).mkpath("arch/x.wod") &&
           WriteFile(ws.Path("arch/A.WOD"), TwoFrameFile()) &&
           WriteFile(ws.Path("arch/b.wod"), TwoFrameFile()) &&
           WriteFile(ws.Path("arch/notes.Wod"), TwoFrameFile()) &&
           WriteFile(ws.Path("arch/c.txt"), TwoFrameFile()) &&
           WriteFile(ws.Path("outside.bin"), TwoFrameFile()) &&
           QFile::link("../outside.bin", ws.Path("arch/link.wod")) &&
           WriteFile(ws.Path("arch/sub/d.wod"), TwoFrameFile()) &&
           QFile::link("sub", ws.Path("arch/linked"));
}

// Builds the standard output expected for these inputs, one line each in the order given. The name
// is cut at its last dot, so `arch/A.WOD` gives `arch/A.WOD -> arch/A.csv (2 frames)`. Each name
// needs a dot: without one the export name would shrink to nothing. The frame count is fixed, so
// this fits inputs made by `TwoFrameFile` only.
QString Converted(const QStringList& names) {
    QString lines;
    for (const QString& name : names) {
        QString exportName = name;
        exportName.truncate(name.lastIndexOf(u'.'));
        // The two-argument form of `arg` fills both places in one pass, so a percent sign and
        // digit inside a file name would not be taken for a place to fill.
        lines += QString("%1 -> %2.csv (2 frames)\n").arg(name, exportName);
    }
    return lines;
}

}  // namespace

// Every test works in a temporary folder of its own and starts the built program as a separate
// process, so the tests do not depend on each other's files. The one thing they share is
// `canDropPrivileges_`, which `initTestCase` sets before the other slots run. A slot ending in
// `_data` supplies the rows for the slot of the same name without that ending.
class TestWod2csvBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void walksFolders_data();
    void walksFolders();
    void unreadableSubfolderIsSkipped();
    void folderWithoutWodFiles();
    void outputFolder();
    void outputFolderNameTakenTwice();
    void outputFolderNeverReplacesAnInput();
    void outputFolderMissing_data();
    void outputFolderMissing();
    void noClobberSkipsExistingExports();
    void quietKeepsTheErrors();
    void jobsBeyondFourPerCore();
    void jobsWhoseWorkersCannotAllStart_data();
    void jobsWhoseWorkersCannotAllStart();
    void jobsGiveWhatOneAtATimeGives_data();
    void jobsGiveWhatOneAtATimeGives();
    void interruptedJobsLeaveNoTemporaryFile_data();
    void interruptedJobsLeaveNoTemporaryFile();
    void stoppedReaderOfJobsLeavesNoTemporaryFile();
    void usageErrors_data();
    void usageErrors();
    void helpNamesEveryForm();

private:
    // Stays false unless the probe in `initTestCase` succeeds, and then
    // `unreadableSubfolderIsSkipped` is skipped rather than failed.
    bool canDropPrivileges_ = false;
};

void TestWod2csvBatch::initTestCase() {
    // When `initTestCase` fails, Qt Test runs none of the other slots, so a wrong path is reported
    // once here instead of by every test.
    QVERIFY2(QFileInfo(wod2csvtest::Wod2csvPath()).isExecutable(),
             "WOD2CSV must name the built wod2csv");
    const QTemporaryDir dir;
    // `QTemporaryDir` makes a folder that its owner alone can enter, so the rights are widened
    // before the program is started there as another user.
    QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
    const Result probe = Run(dir.path(), {"--version"}, true);
    // An exit code alone would not do: the output must begin with the program's own name, which
    // shows that wod2csv itself started and answered under the other user. The conditions run left
    // to right, so the exit status counts only for a run that ended.
    canDropPrivileges_ = probe.Finished && probe.Status == QProcess::NormalExit &&
                         probe.ExitCode == 0 && probe.Out.startsWith("wod2csv ");
}

void TestWod2csvBatch::walksFolders_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("converted");
    QTest::addColumn<QString>("notes");  // on standard error before the counts
    // Output is compared as one string, so this list also fixes the order: `A.WOD` before `b.wod`,
    // then `link.wod`, then `notes.Wod`. The link to a file is converted under its own name, while
    // `c.txt`, the folder `x.wod` and the subfolders must not appear.
    const QStringList top{"arch/A.WOD", "arch/b.wod", "arch/link.wod", "arch/notes.Wod"};
    QTest::newRow("the folder's own files") << QStringList{"arch"} << top << "";
    QTest::newRow("a trailing slash") << QStringList{"arch/"} << top << "";
    // The file of the subfolder follows the folder's own files. It comes once, through `sub`;
    // entering `linked` as well would bring `arch/linked/d.wod`.
    QTest::newRow("-r") << QStringList{"-r", "arch"} << top + QStringList{"arch/sub/d.wod"} << "";
    // arch/link.wod leads to outside.bin, given before: the one file is taken once.
    QTest::newRow("--recursive, with a file before")
        << QStringList{"outside.bin", "--recursive", "arch"}
        << QStringList{"outside.bin", "arch/A.WOD", "arch/b.wod", "arch/notes.Wod",
                       "arch/sub/d.wod"}
        << "wod2csv: arch/link.wod: given more than once; taken once\n";
}

void TestWod2csvBatch::walksFolders() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, converted);
    QFETCH(QString, notes);
    Workspace ws;
    QVERIFY(MakeArchive(ws));
    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + args);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, Converted(converted));
    // The count comes from the list of the row: 4 for the first two rows, 5 for the others. An
    // input given twice leads to a note but counts as neither failed nor skipped, and the exit
    // code stays 0.
    QCOMPARE(r.Err, notes + QString("converted %1, failed 0, skipped 0\n").arg(converted.size()));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("arch/A.csv")), QByteArray(kTwoFrameExport));
    // `c.txt` holds valid WOD data, so an export `c.csv` would show that the walk had chosen files
    // by content and not by name.
    QCOMPARE(QFileInfo::exists(ws.Path("arch/c.csv")), false);
    // The folder named like a WOD file must be left empty: it is neither read as a file nor given
    // an export.
    QCOMPARE(FolderEntries(ws.Path("arch/x.wod")), QStringList());
}

void TestWod2csvBatch::unreadableSubfolderIsSkipped() {
    // Root can list a folder whatever its mode says, so a run as root would never meet the refusal
    // tested here.
    if (!canDropPrivileges_) QSKIP("cannot run as an unprivileged user");
    Workspace ws;
    QVERIFY(MakeArchive(ws));
    // The unprivileged user writes the exports beside the inputs.
    for (const char* folder : {"arch", "arch/sub", "arch/x.wod"}) {
        QVERIFY(QFile::setPermissions(ws.Path(folder),
                                      kOpenFolder | QFile::WriteGroup | QFile::WriteOther));
    }
    // Write and execute without read lets the owner enter the folder but not list it. It is made
    // after the loop above, which would not have touched it anyway, and after `MakeArchive`, whose
    // `arch` it needs.
    QVERIFY(MakeFolder(ws.Path("arch/closed"), QFile::WriteOwner | QFile::ExeOwner));
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "-r", "arch"}, true);
    // The rights are given back before the first check on the result, because a failed check
    // returns at once and would leave a folder that cannot be listed when the workspace is
    // cleared.
    QVERIFY(QFile::setPermissions(ws.Path("arch/closed"), kOpenFolder));
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, Converted({"arch/A.WOD", "arch/b.wod", "arch/link.wod", "arch/notes.Wod",
                               "arch/sub/d.wod"}));
    QCOMPARE(r.Err, QString("wod2csv: arch/closed: skipped: the folder cannot be read "
                            "(Permission denied)\n"
                            "converted 5, failed 0, skipped 1\n"));
    // A folder that could not be read makes the exit code 1 even though all 5 files found were
    // converted. A file skipped by `--no-clobber` is counted as skipped too but leaves the code at
    // 0.
    QCOMPARE(r.ExitCode, 1);
}

void TestWod2csvBatch::folderWithoutWodFiles() {
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkpath("empty/sub"));
    // The only WOD file lies one level below the folder given, so a run without `-r` finds nothing
    // and the hint about subfolders applies.
    QVERIFY(WriteFile(ws.Path("empty/sub/deep.wod"), TwoFrameFile()));
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "empty"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The note is the whole of standard error: with no file to convert there is no line of counts.
    // An empty folder is not a failure, hence exit code 0.
    QCOMPARE(r.Err, QString("wod2csv: empty: no file ending in \".wod\" (-r walks its "
                            "subfolders)\n"));
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.ExitCode, 0);
}

void TestWod2csvBatch::outputFolder() {
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkpath("in/pass.2"));
    QVERIFY(QDir(ws.Folder()).mkdir("out"));
    QVERIFY(WriteFile(ws.Path("in/a.wod"), TwoFrameFile()));
    // The name `b` has no ending but its folder has a dot. Cutting the path at its last dot would
    // give `in/pass.csv`; the export expected is `b.csv`.
    QVERIFY(WriteFile(ws.Path("in/pass.2/b"), TwoFrameFile()));
    // Both spellings run in the same workspace, so the second run finds the exports of the first
    // in `out` and must replace them without a complaint. The second one also has a trailing
    // slash, which must not show up as a double slash in the output.
    for (const QStringList& option : {QStringList{"-o", "out"}, QStringList{"--output-dir=out/"}}) {
        const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + option +
                                              QStringList{"in/a.wod", "in/pass.2/b"});
        QVERIFY2(r.Finished, "wod2csv did not end");
        QCOMPARE(r.Err, QString("converted 2, failed 0, skipped 0\n"));
        QVERIFY2(r.Out.contains(" -> out/a.csv (2 frames)\n"), qPrintable(r.Out));
        QVERIFY2(r.Out.contains(" -> out/b.csv (2 frames)\n"), qPrintable(r.Out));
        QCOMPARE(r.ExitCode, 0);
        QCOMPARE(FolderEntries(ws.Path("out")), (QStringList{"a.csv", "b.csv"}));
        QCOMPARE(ReadFile(ws.Path("out/b.csv")), QByteArray(kTwoFrameExport));
        // Nothing may be written beside the inputs once an output folder is given.
        QCOMPARE(FolderEntries(ws.Path("in")), (QStringList{"a.wod", "pass.2"}));
    }
}

void TestWod2csvBatch::outputFolderNameTakenTwice() {
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkpath("sub"));
    QVERIFY(QDir(ws.Folder()).mkdir("out"));
    QVERIFY(WriteFile(ws.Path("x.wod"), TwoFrameFile()));
    // This file has three frames while `x.wod` has two, so the content of `out/x.csv` at the end
    // tells which input it came from.
    QVERIFY(WriteFile(ws.Path("sub/x.bin"), wodtest::WodFileOfFrames({1}, 3)));
    const Result r =
        Run(ws.Folder(), {"--calibration", "cal.csv", "-o", "out", "x.wod", "sub/x.bin"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString("x.wod -> out/x.csv (2 frames)\n"));
    // The input given first keeps the name. The second is counted as failed, not skipped, and so
    // the exit code is 1.
    QCOMPARE(r.Err, QString("wod2csv: sub/x.bin: not converted: its export out/x.csv is that of "
                            "x.wod\nconverted 1, failed 1, skipped 0\n"));
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("out/x.csv")), QByteArray(kTwoFrameExport));
}

void TestWod2csvBatch::outputFolderNeverReplacesAnInput() {
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("out"));
    QVERIFY(WriteFile(ws.Path("x.wod"), TwoFrameFile()));
    // A WOD file that happens to have the name x's export would take.
    QVERIFY(WriteFile(ws.Path("out/x.csv"), TwoFrameFile()));
    const Result r =
        Run(ws.Folder(), {"--calibration", "cal.csv", "-o", "out", "x.wod", "out/x.csv"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The second input has a result of its own in the same stream, so the message about `x.wod` is
    // searched for and not compared with the whole.
    QVERIFY2(r.Err.contains("wod2csv: x.wod: not converted: its export out/x.csv would replace "
                            "the input out/x.csv\n"),
             qPrintable(r.Err));
    QCOMPARE(r.ExitCode, 1);
    // The input must still hold its own bytes. Had `x.wod` been converted, CSV text would stand
    // here.
    QCOMPARE(ReadFile(ws.Path("out/x.csv")), TwoFrameFile());
}

void TestWod2csvBatch::outputFolderMissing_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("err");
    QTest::newRow("not there") << "none"
                               << "wod2csv: none: the output folder is not there\n";
    QTest::newRow("a file") << "x.wod"
                            << "wod2csv: x.wod: the output folder is not a folder\n";
    // The link leads to an existing file, so the row shows that the target decides and the name is
    // not reported as absent.
    QTest::newRow("a link to a file") << "link"
                                      << "wod2csv: link: the output folder is not a folder\n";
}

void TestWod2csvBatch::outputFolderMissing() {
    QFETCH(QString, folder);
    QFETCH(QString, err);
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("x.wod"), TwoFrameFile()));
    QVERIFY(QFile::link("x.wod", ws.Path("link")));
    // Taken after the input and the link are made, so any difference after the run is the
    // program's doing: an export beside `x.wod`, or a folder `none` made on the way.
    const QStringList before = FolderEntries(ws.Folder());
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "-o", folder, "x.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The message stands alone without a line of counts: a bad output folder ends the run before
    // any input is converted.
    QCOMPARE(r.Err, err);
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(FolderEntries(ws.Folder()), before);
}

void TestWod2csvBatch::noClobberSkipsExistingExports() {
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("a.wod"), TwoFrameFile()));
    QVERIFY(WriteFile(ws.Path("b.wod"), TwoFrameFile()));
    // This text is no export, so if `a.csv` were written again the comparison of its bytes below
    // would fail.
    QVERIFY(WriteFile(ws.Path("a.csv"), "earlier\r\n"));
    const Result r =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--no-clobber", "a.wod", "b.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The skip is told on standard output among the conversions, in input order, and does not make
    // the run a failure.
    QCOMPARE(r.Out, QString("a.wod: skipped: a.csv exists\nb.wod -> b.csv (2 frames)\n"));
    QCOMPARE(r.Err, QString("converted 1, failed 0, skipped 1\n"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("a.csv")), QByteArray("earlier\r\n"));
    QCOMPARE(ReadFile(ws.Path("b.csv")), QByteArray(kTwoFrameExport));
}

void TestWod2csvBatch::quietKeepsTheErrors() {
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("a.wod"), TwoFrameFile()));
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "-q", "a.wod", "gone.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // `-q` removes the conversion lines only. The error for the missing file and the counts go to
    // standard error and stay, and the good input is still converted.
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.Err,
             ErrorLines("gone.wod", 53, "File not found") + "converted 1, failed 1, skipped 0\n");
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("a.csv")), QByteArray(kTwoFrameExport));
}

// More jobs than four per core are taken as four per core, with a note; the run is as ever.
void TestWod2csvBatch::jobsBeyondFourPerCore() {
    Workspace ws;
    for (const char* name : {"a.wod", "b.wod", "c.wod"}) {
        QVERIFY(WriteFile(ws.Path(name), TwoFrameFile()));
    }
    // The expected note is worked out from the machine the test runs on: with 8 cores it says "4
    // times the 8 cores: 32 at a time".
    const int cores = QThread::idealThreadCount();
    // The number asked for is the largest a signed 32-bit integer holds, so a computation that
    // adds to it or multiplies it would overflow.
    const Result r = Run(
        ws.Folder(), {"--calibration", "cal.csv", "-j", "2147483647", "a.wod", "b.wod", "c.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, Converted({"a.wod", "b.wod", "c.wod"}));
    QCOMPARE(r.Err, QString("wod2csv: note: --jobs 2147483647 is more than 4 times the %1 cores: "
                            "%2 at a time\nconverted 3, failed 0, skipped 0\n")
                        .arg(cores)
                        .arg(4 * cores));
    QCOMPARE(r.ExitCode, 0);
    // Within the bound: no note.
    const Result within = Run(ws.Folder(), {"--calibration", "cal.csv", "-q", "-j",
                                            QString::number(4 * cores), "a.wod", "b.wod"});
    // Exactly four per core is the last value allowed, so this run checks the edge: the counts are
    // all that standard error holds.
    QCOMPARE(within.Err, QString("converted 2, failed 0, skipped 0\n"));
}

void TestWod2csvBatch::jobsWhoseWorkersCannotAllStart_data() {
    // The program itself takes one of these processes, so a bound of 1 leaves no room for a
    // worker, 2 leaves room for one and 3 for two.
    QTest::addColumn<int>("processes");  // that the user may have at once
    QTest::newRow("no worker starts") << 1;
    QTest::newRow("one worker starts") << 2;
    QTest::newRow("two workers start") << 3;
}

// Where the system refuses more processes, the workers that did start convert every input:
// none is lost as "ended early".
void TestWod2csvBatch::jobsWhoseWorkersCannotAllStart() {
    QFETCH(int, processes);
    // Changing to another user id with `setpriv` needs root.
    if (::geteuid() != 0) QSKIP("needs root to run as a user of its own");
    // A user of its own, so that no other process counts against its bound.
    constexpr int kUser = 54322;
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("in"));
    QStringList names;
    for (int k = 0; k < 12; ++k) {
        // The padded number keeps name order and number order the same: `f02` sorts before `f10`.
        // File k has k + 1 frames, so each output line can be told from the others, from 1 frame
        // for `in/f00.wod` to 12 for `in/f11.wod`.
        names << QString("in/f%1.wod").arg(k, 2, 10, QChar('0'));
        QVERIFY(WriteFile(ws.Path(names.last()), wodtest::WodFileOfFrames({1, 2}, k + 1)));
    }
    // The exports go beside the inputs, so the new user must be able to write in this folder. The
    // input files keep their owner, since they only have to be read.
    QVERIFY(::chown(QFile::encodeName(ws.Path("in")).constData(), kUser, kUser) == 0);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    // A leak check at the end needs a process of its own, which this user may not have.
    if (env.contains("ASAN_OPTIONS")) {
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(ws.Folder());
    // `setpriv` and `prlimit` each replace themselves with the next program instead of starting a
    // child, so neither takes up a place in the bound. The user is changed first, so the bound is
    // set for a process that already belongs to that user. `--clear-groups` is there because
    // `setpriv` wants to be told what to do with the other groups when the group id changes.
    process.start("setpriv",
                  {QString("--reuid=%1").arg(kUser), QString("--regid=%1").arg(kUser),
                   "--clear-groups", "prlimit", QString("--nproc=%1").arg(processes),
                   wod2csvtest::Wod2csvPath(), "--calibration", "cal.csv", "-j", "8", "in"});
    const Result r = wod2csvtest::Finish(process);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Err, QString("converted 12, failed 0, skipped 0\n"));
    QString lines;
    for (int k = 0; k < 12; ++k) {
        // `chopped(4)` takes off ".wod". The first `arg` fills the two names and the second fills
        // the one place left, the frame count: `in/f00.wod -> in/f00.csv (1 frames)`.
        lines +=
            QString("%1 -> %2.csv (%3 frames)\n").arg(names[k], names[k].chopped(4)).arg(k + 1);
    }
    QCOMPARE(r.Out, lines);
    QCOMPARE(r.ExitCode, 0);
}

void TestWod2csvBatch::jobsGiveWhatOneAtATimeGives_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("beside the inputs") << QStringList{};
    QTest::newRow("portable") << QStringList{"--portable"};
    QTest::newRow("output folder") << QStringList{"-o", "out"};
    QTest::newRow("no clobber") << QStringList{"--no-clobber"};
}

// Files that convert, fail, share an export, end in ".csv" or have one already, converted one
// at a time and four at a time into two copies of the same folder.
void TestWod2csvBatch::jobsGiveWhatOneAtATimeGives() {
    QFETCH(QStringList, options);
    Workspace ws;
    // Slot 0 holds the run that converts one at a time, slot 1 the run with four jobs.
    QStringList outputs[2];
    QString exports[2];
    for (const QString& run : {QString("one"), QString("four")}) {
        QVERIFY(QDir(ws.Folder()).mkpath(run + "/in/sub"));
        QVERIFY(QDir(ws.Folder()).mkpath(run + "/out"));
        for (int k = 0; k < 30; ++k) {
            // Both the frame count and the last argument change with k, so the files differ from
            // each other and an export written under the wrong name changes the comparison.
            QVERIFY(
                WriteFile(ws.Path(QString("%1/in/f%2.wod").arg(run).arg(k, 2, 10, QChar('0'))),
                          wodtest::WodFileOfFrames({1, 2}, k + 1, static_cast<std::uint16_t>(k))));
        }
        // `f03.bin` and `f03.wod` lead to the same export beside the inputs. `sub/f04.wod` meets
        // `f04.wod` only with `-o out`, where both would become `out/f04.csv`. `cut.wod` is a
        // header with no frames after it.
        QVERIFY(WriteFile(ws.Path(run + "/in/f03.bin"), TwoFrameFile()));
        QVERIFY(WriteFile(ws.Path(run + "/in/sub/f04.wod"), TwoFrameFile()));
        QVERIFY(WriteFile(ws.Path(run + "/in/cut.wod"), WodHeader(kStart, kStart, 60, 2)));
        // An input that already ends in ".csv": beside the inputs, its export would have its own
        // name.
        QVERIFY(WriteFile(ws.Path(run + "/in/x.csv"), TwoFrameFile()));
        // Kept in the `--no-clobber` row. In the rows that write beside the inputs without that
        // option, `f07.wod` has to replace it.
        QVERIFY(WriteFile(ws.Path(run + "/in/f07.csv"), "earlier\r\n"));
        const QStringList jobs = run == "one" ? QStringList{} : QStringList{"-j", "4"};
        // Each run starts inside its own copy and names its inputs relative to it, so "one" and
        // "four" never appear in the messages and the output can be compared as it is. The
        // calibration file lies one folder up for the same reason.
        const Result r =
            Run(ws.Path(run), QStringList{"--calibration", "../cal.csv", "-r"} + options + jobs +
                                  QStringList{"in", "in/f03.bin", "in/x.csv"});
        QVERIFY2(r.Finished, "wod2csv did not end");
        const int slot = run == "one" ? 0 : 1;
        outputs[slot] = QStringList{r.Out, r.Err, QString::number(r.ExitCode)};
        for (const QString& folder : {QString("in"), QString("in/sub"), QString("out")}) {
            for (const QString& name : FolderEntries(ws.Path(run + "/" + folder))) {
                // Base64 keeps every byte of the binary inputs and of the exports. Turned straight
                // into a `QString`, invalid UTF-8 would be replaced, and different files could
                // look the same.
                exports[slot] +=
                    folder + "/" + name + ": " +
                    QString::fromUtf8(
                        ReadFile(ws.Path(run + "/" + folder + "/" + name)).toBase64()) +
                    "\n";
            }
        }
    }
    QCOMPARE(outputs[1], outputs[0]);
    QCOMPARE(exports[1], exports[0]);
    // Two runs that both stopped at once with the same error would also be equal, so the counts
    // must be there to show that the inputs were gone through.
    QVERIFY2(outputs[0][1].contains("converted "), qPrintable(outputs[0][1]));
    // Every row has inputs that cannot be converted, so the agreed exit code has to be 1.
    QCOMPARE(outputs[0][2], QString("1"));
}

void TestWod2csvBatch::interruptedJobsLeaveNoTemporaryFile_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// An interrupt while several threads write their exports through hidden temporary files ends
// the program by that signal once every one of those files is gone; the exports in place are
// whole.
void TestWod2csvBatch::interruptedJobsLeaveNoTemporaryFile() {
    QFETCH(int, signal);
    const QString program = qEnvironmentVariable("WOD2CSV_NAMED_TEMPORARIES");
    // A missing variable fails the test instead of skipping it, so that a build set up without
    // this program is noticed.
    QVERIFY2(!program.isEmpty(), "WOD2CSV_NAMED_TEMPORARIES names no program");
    Workspace ws;
    // With 5999 frames in each of 16 files the run lasts long enough to be caught in the middle of
    // its writing.
    const QByteArray longFile =
        wodtest::WodFileOfFrames(std::vector<std::uint8_t>(129, 1), 5999, 300);
    QStringList inputs;
    for (int i = 0; i < 16; ++i) {
        inputs << QString("long%1.wod").arg(i, 2, 10, QChar('0'));
        QVERIFY(WriteFile(ws.Path(inputs.last()), longFile));
    }
    QProcess process;
    process.setWorkingDirectory(ws.Folder());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, QStringList{"--calibration", "cal.csv", "-j", "4"} + inputs);
    QVERIFY(process.waitForStarted(wod2csvtest::kProcessTimeoutMs));

    // Several at once, each a hidden name ending in ".tmp".
    const auto temporaries = [&ws] {
        return FolderEntries(ws.Folder()).filter(QRegularExpression("^\\..*\\.tmp$")).size();
    };
    // Waits for two temporary files at the same moment, which shows that several exports are under
    // way. The wait also ends when the process does, so a run that dies early is reported by the
    // next check and not after the full timeout.
    QVERIFY2(
        QTest::qWaitFor([&] { return temporaries() >= 2 || process.state() != QProcess::Running; },
                        wod2csvtest::kProcessTimeoutMs),
        "no exports were seen being written");
    QVERIFY2(process.state() == QProcess::Running, "the run ended before it was interrupted");
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(wod2csvtest::kProcessTimeoutMs));
    // `QProcess` reports a process ended by a signal as a crash, and on Unix its exit code is then
    // the signal number. A program that caught the signal and left through a normal exit would
    // fail here.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signal);
    QCOMPARE(temporaries(), 0);
    for (const QString& input : inputs) {
        const QString exportPath = ws.Path(QString(input).replace(".wod", ".csv"));
        // An export may be missing, since the run was cut short, but one that has its final name
        // must be complete: 5999 frames and the heading make 6000 lines.
        if (QFile::exists(exportPath)) QCOMPARE(ReadFile(exportPath).count("\r\n"), 6000);
    }
}

// A reader that stops early (| head) ends the run by SIGPIPE, as it ends cat, while other
// threads write their exports through hidden temporary files: none of them is left.
void TestWod2csvBatch::stoppedReaderOfJobsLeavesNoTemporaryFile() {
    QVERIFY2(!qEnvironmentVariable("WOD2CSV_NAMED_TEMPORARIES").isEmpty(),
             "WOD2CSV_NAMED_TEMPORARIES names no program");
    Workspace ws;
    const QByteArray longFile =
        wodtest::WodFileOfFrames(std::vector<std::uint8_t>(129, 1), 5999, 300);
    for (int i = 0; i < 12; ++i) {
        QVERIFY(WriteFile(ws.Path(QString("long%1.wod").arg(i, 2, 10, QChar('0'))), longFile));
    }
    // `PIPESTATUS` belongs to bash, so a plain `sh` would not do. `head` leaves after one byte,
    // and the next write to the closed pipe raises SIGPIPE in wod2csv. The output of `head` is
    // thrown away so that the status printed by `echo` is all that arrives.
    const Result r = wod2csvtest::RunShell(
        ws.Folder(),
        "\"$WOD2CSV_NAMED_TEMPORARIES\" --calibration cal.csv -j 4 long*.wod | head -c 1 "
        ">/dev/null; echo \"${PIPESTATUS[0]}\"",
        "bash");
    QVERIFY(r.Finished);
    // A shell gives 128 plus the signal number for a program ended by a signal, and SIGPIPE is 13.
    QCOMPARE(r.Out, QString("141\n"));
    QCOMPARE(r.Err, QString());
    QCOMPARE(FolderEntries(ws.Folder()).filter(QRegularExpression("\\.tmp$")), QStringList());
}

void TestWod2csvBatch::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("--merge with -o") << QStringList{"--merge", "m.csv", "-o", "out", "a.wod"}
                                     << "-o and --no-clobber do not go with it";
    QTest::newRow("--merge with --no-clobber")
        << QStringList{"--no-clobber", "--merge=m.csv", "a.wod"}
        << "-o and --no-clobber do not go with it";
    QTest::newRow("--merge without a file")
        << QStringList{"a.wod", "--merge"} << "--merge needs a file";
    QTest::newRow("-o without a folder")
        << QStringList{"a.wod", "-o"} << "--output-dir needs a folder";
    // Zero, a word, a number with a plus sign and a negative number are all refused, in the short
    // form and the long one. A value that is absent altogether has a different message, tested in
    // the next row.
    for (const char* jobs : {"-j0", "--jobs=x", "--jobs=+2", "-j-1"}) {
        QTest::addRow("%s", jobs) << QStringList{jobs, "a.wod"} << "--jobs needs a whole number";
    }
    QTest::newRow("-j without a number") << QStringList{"a.wod", "-j"} << "--jobs needs a number";
    // Each option of one value is given once: no value silently wins over another.
    QTest::newRow("--merge twice") << QStringList{"--merge", "m.csv", "--merge=n.csv", "a.wod"}
                                   << "--merge given more than once";
    // The option stands here once because `usageErrors` already puts `--calibration cal.csv`
    // before the arguments of each row.
    QTest::newRow("--calibration twice")
        << QStringList{"--calibration", "cal.csv", "a.wod"} << "--calibration given more than once";
    QTest::newRow("-o twice") << QStringList{"-o", "out", "--output-dir", "out", "a.wod"}
                              << "--output-dir given more than once";
    // The short and the long spelling count as one option, and an input between them changes
    // nothing.
    QTest::newRow("-j twice") << QStringList{"-j2", "a.wod", "--jobs=2"}
                              << "--jobs given more than once";
    QTest::newRow("twice, the same value")
        << QStringList{"-j", "2", "-j", "2", "a.wod"} << "--jobs given more than once";
    QTest::newRow("--report with --merge") << QStringList{"--report", "--merge", "m.csv", "a.wod"}
                                           << "--report and --merge do not go together";
    for (const QStringList& option : {QStringList{"--portable"}, QStringList{"-o", "out"},
                                      QStringList{"--no-clobber"}, QStringList{"-q"}}) {
        QTest::addRow("--report with %s", qPrintable(option[0]))
            << QStringList{"--report"} + option + QStringList{"a.wod"}
            << "--portable, -o, --no-clobber and -q do not go with it";
    }
}

void TestWod2csvBatch::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Workspace ws;
    // The rows with `-o out` need this folder, or a missing output folder could be the error met
    // instead of the one under test.
    QVERIFY(QDir(ws.Folder()).mkdir("out"));
    QVERIFY(WriteFile(ws.Path("a.wod"), TwoFrameFile()));
    const QStringList before = FolderEntries(ws.Folder());
    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + args);
    QVERIFY2(r.Finished, "wod2csv did not end");
    // A wrong command line has a code of its own, 2, apart from the 1 of a run in which something
    // failed.
    QCOMPARE(r.ExitCode, 2);
    QCOMPARE(r.Out, QString());
    QVERIFY2(r.Err.startsWith("wod2csv: ") && r.Err.contains(message) &&
                 r.Err.endsWith("Try 'wod2csv --help' for more information.\n"),
             qPrintable(r.Err));
    // Usage errors are found before anything is written, so neither the workspace nor the output
    // folder may gain a file.
    QCOMPARE(FolderEntries(ws.Folder()), before);
    QCOMPARE(FolderEntries(ws.Path("out")), QStringList());
}

void TestWod2csvBatch::helpNamesEveryForm() {
    const QTemporaryDir dir;
    const Result r = Run(dir.path(), {"--help"});
    QCOMPARE(r.ExitCode, 0);
    for (const char* form :
         {"wod2csv [--calibration FILE] WODFILE...", "--merge OUT.csv", "--portable",
          "-o, --output-dir DIR", "-r, --recursive", "--no-clobber", "-q, --quiet", "--report",
          "-j, --jobs N", "N files, F frames, D duplicates, C conflicts, G gaps,",
          "converted N, failed F, skipped S"}) {
        // The form is also the failure message, so a failed check names the text that the help
        // lacks.
        QVERIFY2(r.Out.contains(QLatin1String(form)), form);
    }
}

// The main function without a GUI still provides the event loop that `QProcess` and `qWaitFor`
// use, and needs no display. The class is declared in this source file, so the output of moc has
// to be included after it.
QTEST_GUILESS_MAIN(TestWod2csvBatch)
#include "test_wod2csv_batch.moc"
