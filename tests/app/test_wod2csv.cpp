// wod2csv end to end: the built program run on files made in the test, on bad input, and on the
// committed samples.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"
#include "tests/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <vector>

namespace {

using wodtest::FolderEntries;
using wodtest::ReadFile;
using wodtest::WodFile;
using wodtest::WodFileOfFrames;
using wodtest::WodHeader;
using wodtest::WriteFile;

using wod2csvtest::ErrorLines;
using wod2csvtest::Finish;
using wod2csvtest::kOpenFolder;
using wod2csvtest::kProcessTimeoutMs;
using wod2csvtest::kReadOnlyFolder;
using wod2csvtest::kStart;
using wod2csvtest::kTwoFrameExport;
using wod2csvtest::MakeFolder;
using wod2csvtest::Result;

// How often an export in progress is looked for: an export of the long file lasts tens of
// milliseconds.
constexpr int kExportLookMs = 2;
using wod2csvtest::Run;
using wod2csvtest::RunShell;
using wod2csvtest::TestCalibration;
using wod2csvtest::TwoFrameFile;
using wod2csvtest::Wod2csvPath;
using wod2csvtest::Workspace;

// The error lines for a failure that the calibration reader meets while an input is being decoded.
// They name TAVICOEF.CSV even when --calibration gave cal.csv, as the "channel number 130" row of
// badInput expects; a calibration that cannot be loaded at all is reported under the path tried
// instead.
QString CalibrationErrorLines(int number, const QString& description) {
    return ErrorLines("TAVICOEF.CSV", number, description);
}

}  // namespace

// QtTest runs initTestCase first and then the other slots in the order declared here, calling a
// slot once for each row of the _data slot of the same name. Every test builds a Workspace of its
// own, so none depends on files left by another; canDropPrivileges_ is the one thing they share.
// The tests name cal.csv without writing it: the Workspace has to bring it.
class TestWod2csv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void convertsOneFile();
    void convertsSeveralFilesInOrder();
    void goesOnAfterAFailedFile();
    void secondInputOfAnExportIsNotConverted_data();
    void secondInputOfAnExportIsNotConverted();
    void inputGivenTwiceIsTakenOnce_data();
    void inputGivenTwiceIsTakenOnce();
    void exportThatIsNotAFileIsRefused_data();
    void exportThatIsNotAFileIsRefused();
    void linkedExportKeepsTheLink_data();
    void linkedExportKeepsTheLink();
    void namesWithControlCharactersAreQuoted_data();
    void namesWithControlCharactersAreQuoted();
    void readsTheCalibrationGiven_data();
    void readsTheCalibrationGiven();
    void calibrationFailureConvertsNothing_data();
    void calibrationFailureConvertsNothing();
    void inputIsNeverOverwritten_data();
    void inputIsNeverOverwritten();
    void csvInputIsWarnedOf();
    void pathBytesKept_data();
    void pathBytesKept();
    void failedOutputEndsTheRun_data();
    void failedOutputEndsTheRun();
    void progressLineIsOutBeforeTheNextFile();
    void exportsInTheUsersLocale_data();
    void exportsInTheUsersLocale();
    void usage_data();
    void usage();

    void badInput_data();
    void badInput();

    void samplesDecode();

    void interruptDuringAnExportLeavesNoTemporaryFile();
    void specialInputIsRefusedAtOnce_data();
    void specialInputIsRefusedAtOnce();

private:
    // Set by initTestCase and read by badInput, whose rows for an unreadable file and a read-only
    // folder mean something only to a user whom file permissions bind. While it is false those
    // rows are skipped rather than failed.
    bool canDropPrivileges_ = false;
};

// A missing program fails the whole run here, with one clear message, since QtTest runs no other
// test once initTestCase has failed. A failed probe of the unprivileged run only clears
// canDropPrivileges_.
void TestWod2csv::initTestCase() {
    QVERIFY2(QFileInfo(Wod2csvPath()).isExecutable(), "WOD2CSV must name the built wod2csv");
    // The unprivileged user must reach the program (and whatever a sanitizer build reads).
    const QTemporaryDir dir;
    // QTemporaryDir makes a folder that only its owner may enter, so the probe, which runs in it
    // as another user, needs it opened first.
    QVERIFY(QFile::setPermissions(dir.path(), kOpenFolder));
    const Result probe = Run(dir.path(), {"--version"}, true);
    // The exact version line is asked for, not just a start: a program that starts as the other
    // user but stops early, for instance because it cannot read something it needs, must count as
    // a failed probe.
    canDropPrivileges_ = probe.Finished && probe.Status == QProcess::NormalExit &&
                         probe.ExitCode == 0 && probe.Out == "wod2csv " VEXAL_VERSION "\n";
}

// The plain case that the other tests vary. The error output is compared before the standard
// output and the exit code because QCOMPARE leaves the test at the first mismatch: a failed
// conversion then shows the program's own message rather than a bare exit code.
void TestWod2csv::convertsOneFile() {
    Workspace ws;
    QVERIFY(ws.IsValid());
    QVERIFY(WriteFile(ws.Path("orbit.wod"), TwoFrameFile()));

    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "orbit.wod"});
    QVERIFY(r.Finished);
    QCOMPARE(r.Status, QProcess::NormalExit);
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.Out, QString("orbit.wod -> orbit.csv (2 frames)\n"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("orbit.csv")), QByteArray(kTwoFrameExport));
}

// The inputs are given out of alphabetical order, so a program that sorted them would be found out
// by the order of its progress lines.
void TestWod2csv::convertsSeveralFilesInOrder() {
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("pass.2"));
    QVERIFY(WriteFile(ws.Path("b.wod"), TwoFrameFile()));
    // Five frames of channel 1 alone. The raw value 300 reads 151.000 under the test calibration,
    // and since Alpha is the only column, each frame's line ends in "151.000," and a line break,
    // which is what the count of 5 further down looks for.
    QVERIFY(WriteFile(ws.Path("a.bin"), WodFileOfFrames({1}, 5, 300)));
    // The folder has a dot in its name and the file has none. Cutting the whole path at its last
    // dot would give pass.csv instead of pass.2/c.csv. The file also lists channel 2 twice and
    // holds no frame.
    QVERIFY(WriteFile(ws.Path("pass.2/c"), WodFileOfFrames({2, 1, 2}, 0)));

    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "b.wod", "a.bin", "pass.2/c"});
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.Out, QString("b.wod -> b.csv (2 frames)\n"
                            "a.bin -> a.csv (5 frames)\n"
                            "pass.2/c -> pass.2/c.csv (0 frames)\n"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("b.csv")), QByteArray(kTwoFrameExport));
    QCOMPARE(ReadFile(ws.Path("a.csv")).count("151.000,\r\n"), 5);
    // A file without frames is no error and still gets its header line. A channel listed twice
    // keeps both columns, in the file's order: channels 2, 1, 2 give Beta, Alpha, Beta.
    QCOMPARE(ReadFile(ws.Path("pass.2/c.csv")), QByteArray("Time,Beta,Alpha,Beta,\r\n"));
}

// The missing file comes first, so the good one is converted only if the run goes on after the
// error. The later success does not clear the exit code, which stays 1.
void TestWod2csv::goesOnAfterAFailedFile() {
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("good.wod"), TwoFrameFile()));

    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "gone.wod", "good.wod"});
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, ErrorLines("gone.wod", 53, "File not found"));
    QCOMPARE(r.Out, QString("good.wod -> good.csv (2 frames)\n"));
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("good.csv")), QByteArray(kTwoFrameExport));
}

void TestWod2csv::secondInputOfAnExportIsNotConverted_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("secondExport");  // empty: the two exports differ

    QTest::newRow("two extensions of one name") << QStringList{"x.wod", "x.bin"} << "x.csv";
    QTest::newRow("spelt another way") << QStringList{"x.wod", "sub/../x.bin"} << "sub/../x.csv";
    QTest::newRow("absolute and relative") << QStringList{"x.wod", "@/x.bin"} << "@/x.csv";
    QTest::newRow("through a link to the folder")
        << QStringList{"x.wod", "link/x.bin"} << "link/x.csv";
    // This row and the next are the counterexamples, where both files must be converted: x.csv and
    // y.csv differ by name, x.csv and sub/x.csv by folder alone. The last one would fail if
    // exports were compared by file name without their folder.
    QTest::newRow("different names") << QStringList{"x.wod", "y.wod"} << "";
    QTest::newRow("same name in another folder") << QStringList{"x.wod", "sub/x.wod"} << "";
}

// Two inputs whose exports are one file: the first is converted and its export stays; the
// second is not converted, an error.
void TestWod2csv::secondInputOfAnExportIsNotConverted() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, secondExport);
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("sub"));
    // The link leads back to the workspace itself, so link/x.bin and x.bin are one file, and
    // link/x.csv and x.csv one export, under two spellings.
    QVERIFY(QFile::link(ws.Folder(), ws.Path("link")));
    // The rows are made before the workspace exists, so they write @ where its absolute path has
    // to go. The expected export needs the same replacement, as the message repeats the path the
    // way it was given.
    for (QString& input : inputs) input.replace("@", ws.Folder());
    secondExport.replace("@", ws.Folder());
    // The first file has one frame, the second two: the export shows which one wrote it.
    QVERIFY(WriteFile(QDir(ws.Folder()).filePath(inputs[0]), WodFileOfFrames({1}, 1, 300)));
    QVERIFY(WriteFile(QDir(ws.Folder()).filePath(inputs[1]), TwoFrameFile()));

    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + inputs);
    QVERIFY(r.Finished);
    // Where the exports differ, two progress lines, no error output and exit code 0 are enough;
    // the contents of an export are covered by other tests.
    if (secondExport.isEmpty()) {
        QCOMPARE(r.Err, QString());
        QCOMPARE(r.Out.count('\n'), 2);
        QCOMPARE(r.ExitCode, 0);
        return;
    }
    QCOMPARE(r.Out, QString("x.wod -> x.csv (1 frames)\n"));
    QCOMPARE(r.Err, QString("wod2csv: %1: not converted: its export %2 is that of x.wod\n")
                        .arg(inputs[1], secondExport));
    QCOMPARE(r.ExitCode, 1);
    // 13:11:55 is the time of the second frame of TwoFrameFile. Its absence shows that x.csv still
    // comes from the one-frame file and was not replaced by the second input's export.
    QVERIFY(!ReadFile(ws.Path("x.csv")).contains("13:11:55"));
}

void TestWod2csv::inputGivenTwiceIsTakenOnce_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("exitCode");

    // The notice names the repeated path as it was given or found, not the one that was kept, so
    // the user can tell which argument was dropped.
    const QString once = "wod2csv: %1: given more than once; taken once\n";
    QTest::newRow("the same path twice")
        << QStringList{"t/good.wod", "t/good.wod"} << "t/good.wod -> t/good.csv (2 frames)\n"
        << once.arg("t/good.wod") << 0;
    // A folder as an argument stands for the files in it. Here it yields t/good.wod again, which
    // is matched with the file already named.
    QTest::newRow("a file and its folder")
        << QStringList{"t/good.wod", "t"} << "t/good.wod -> t/good.csv (2 frames)\n"
        << once.arg("t/good.wod") << 0;
    // Each later spelling gets its own notice, and -q silences the progress line but not the
    // notices. The first path is the one kept.
    QTest::newRow("through a link, three times")
        << QStringList{"-q", "t/good.wod", "link.wod", "./t/good.wod"} << ""
        << once.arg("link.wod") + once.arg("./t/good.wod") << 0;
    // The notice comes before the conversion error, so repeats are sorted out before the first
    // file is decoded. The file then fails once, not twice, and the exit code 1 comes from that
    // failure, not from the repeat.
    QTest::newRow("a failing file twice keeps its error")
        << QStringList{"t/cut.wod", "t/cut.wod"} << ""
        << once.arg("t/cut.wod") + ErrorLines("t/cut.wod", 9, "Subscript out of range") << 1;
    // Were the folder read twice, the summary would count 2 files and the second copy of the two
    // frames would have to show up among the duplicates. With --merge the summary goes to standard
    // error, after the notice.
    QTest::newRow("--merge of a folder twice")
        << QStringList{"--merge", "m.csv", "t", "t"} << "t/good.wod: 2 frames\n"
        << once.arg("t/good.wod") +
               "1 files, 2 frames, 0 duplicates, 0 conflicts, 0 gaps, "
               "0 skipped\n"
        << 0;
    // @report is a mark for the test, not expected text: only the number of "File: " headings is
    // checked then, which must be 1 for a file that is taken once.
    QTest::newRow("--report") << QStringList{"--report", "t/good.wod", "t"} << "@report"
                              << once.arg("t/good.wod") << 0;
}

// An input is taken once, by its identity, at its first place; saying so is no error.
void TestWod2csv::inputGivenTwiceIsTakenOnce() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, exitCode);
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("t"));
    QVERIFY(WriteFile(ws.Path("t/good.wod"), TwoFrameFile()));
    QVERIFY(QFile::link("t/good.wod", ws.Path("link.wod")));
    // cut.wod is made just for the row that names it. In the rows that pass the folder t it would
    // be found as a further input and would add an error of its own.
    if (args.contains("t/cut.wod")) {
        QVERIFY(WriteFile(ws.Path("t/cut.wod"), TwoFrameFile().left(12)));
    }

    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + args);
    QVERIFY(r.Finished);
    if (out == "@report") {
        QCOMPARE(r.Out.count("File: "), 1);
    } else {
        QCOMPARE(r.Out, out);
    }
    QCOMPARE(r.Err, err);
    QCOMPARE(r.ExitCode, exitCode);
    // Three line ends are the header and the two frames of good.wod, which is what a single copy
    // of the file gives.
    if (args.contains("m.csv")) QCOMPARE(ReadFile(ws.Path("m.csv")).count("\r\n"), 3);
}

// Four kinds of obstacle under four sets of options make 16 rows: the refusal must hold wherever
// the export goes and whichever of these options is used.
void TestWod2csv::exportThatIsNotAFileIsRefused_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("options");
    for (const char* what : {"fifo", "socket", "folder", "link to /dev/null"}) {
        QTest::addRow("%s beside the input", what) << what << QStringList{};
        QTest::addRow("%s, --portable", what) << what << QStringList{"--portable"};
        QTest::addRow("%s in -o DIR", what) << what << QStringList{"-o", "out"};
        QTest::addRow("%s, -j 2", what) << what << QStringList{"-j", "2"};
    }
}

// A per-file export never replaces what is not a regular file: error 75, the input not
// converted, the rest converted as always.
void TestWod2csv::exportThatIsNotAFileIsRefused() {
    QFETCH(QString, what);
    QFETCH(QStringList, options);
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("out"));
    // With -o out the export belongs in out, so the obstacle has to be placed there; the same
    // prefix is used for the path in the progress line of y.wod.
    const QString folder = options.contains("out") ? "out/" : "";
    const QString exportPath = ws.Path(folder + "x.csv");
    int socketFd = -1;
    bool made = false;
    if (what == "fifo") {
        made = wodtest::MakeSpecialFile(exportPath, wodtest::SpecialFile::Fifo, socketFd);
    } else if (what == "socket") {
        made = wodtest::MakeSpecialFile(exportPath, wodtest::SpecialFile::Socket, socketFd);
    } else if (what == "folder") {
        made = QDir().mkdir(exportPath);
    } else {
        // An export that is a link to a regular file replaces the file it leads to, as
        // linkedExportKeepsTheLink shows. This link leads to a device, which must be left alone.
        made = QFile::link("/dev/null", exportPath);
    }
    QVERIFY(made);
    // QCOMPARE and QVERIFY return from the test when they fail, so the socket's descriptor is
    // closed by a guard. For the other kinds the descriptor stays -1 and there is nothing to
    // close.
    const auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0) ::close(socketFd);
    });
    const QFileInfo before(exportPath);
    QVERIFY(WriteFile(ws.Path("x.wod"), TwoFrameFile()));
    QVERIFY(WriteFile(ws.Path("y.wod"), TwoFrameFile()));

    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + options +
                                          QStringList{"x.wod", "y.wod"});
    // Opening a FIFO for writing blocks until a reader comes, and here none does. A program that
    // tried it would show up at this check as a run that did not end.
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString("y.wod -> %1y.csv (2 frames)\n").arg(folder));
    QVERIFY2(r.Err.startsWith(ErrorLines("x.wod", 75, "Path/File access error")),
             qPrintable(r.Err));
    QCOMPARE(r.ExitCode, 1);
    const QFileInfo after(exportPath);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    // QFileInfo follows a link, so this holds for the link to /dev/null too. A new export moved
    // over the obstacle would have turned the path into a regular file.
    QCOMPARE(after.isFile(), false);
    // A program run as root could replace the device itself by following the link. This checks
    // that /dev/null is still no regular file afterwards.
    QCOMPARE(QFileInfo("/dev/null").isFile(), false);
}

// Three places or styles of export, each with the user's own link and with another user's, give
// six rows. The tag says whose link it is.
void TestWod2csv::linkedExportKeepsTheLink_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("planted");  // the link is another user's, in a sticky shared folder
    for (const bool planted : {false, true}) {
        const char* whose = planted ? "planted" : "own";
        QTest::addRow("%s, beside the input", whose) << QStringList{} << planted;
        QTest::addRow("%s, --portable", whose) << QStringList{"--portable"} << planted;
        QTest::addRow("%s, -o DIR", whose) << QStringList{"-o", "shared"} << planted;
    }
}

// An export that is a link keeps the link and replaces the file it leads to, unless the link
// was planted by another user in a sticky world-writable folder (as in /tmp).
void TestWod2csv::linkedExportKeepsTheLink() {
    QFETCH(QStringList, options);
    QFETCH(bool, planted);
    // Giving a file to another user takes root, so the planted rows cannot be set up otherwise.
    // The rows with the user's own link run for everyone.
    if (planted && ::geteuid() != 0) QSKIP("needs root to give a link to another user");
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkdir("shared"));
    QVERIFY(QDir(ws.Folder()).mkdir("etc"));
    // 01777 is the sticky bit with write access for all, the mode of /tmp. Both kinds of row use
    // it, so that the owner of the link is the only difference between a link that is followed and
    // one that is refused.
    QVERIFY(::chmod(QFile::encodeName(ws.Path("shared")).constData(), 01777) == 0);
    QVERIFY(WriteFile(ws.Path("etc/target"), "earlier"));
    QVERIFY(WriteFile(ws.Path("shared/x.wod"), TwoFrameFile()));
    // The target is relative to the folder that holds the link, not to the working folder: from
    // shared, ../etc/target leads to etc/target in the workspace.
    QVERIFY(QFile::link("../etc/target", ws.Path("shared/x.csv")));
    if (planted) {
        // lchown changes the owner of the link itself. chown would follow the link and give away
        // the target, leaving the link with its old owner and the row without its point.
        QVERIFY(::lchown(QFile::encodeName(ws.Path("shared/x.csv")).constData(), 54321, 54321) ==
                0);
    }
    // Without -o the export goes beside the input, so the input has to lie in shared to meet the
    // link. With -o shared the input lies in the working folder and the option leads to the same
    // link.
    const QString input = options.contains("-o") ? "x.wod" : "shared/x.wod";
    if (input == "x.wod") QVERIFY(WriteFile(ws.Path("x.wod"), TwoFrameFile()));

    const Result r =
        Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + options + QStringList{input});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(QFileInfo(ws.Path("shared/x.csv")).isSymLink(), true);
    // The target is the only entry in etc in either case, so a temporary file used to replace it
    // must be gone by the end.
    QCOMPARE(FolderEntries(ws.Path("etc")), QStringList{"target"});
    if (planted) {
        QCOMPARE(r.Err, ErrorLines(input, 75, "Path/File access error"));
        QCOMPARE(r.ExitCode, 1);
        QCOMPARE(ReadFile(ws.Path("etc/target")), QByteArray("earlier"));
    } else {
        QCOMPARE(r.Err, QString());
        QCOMPARE(r.Out, QString("%1 -> shared/x.csv (2 frames)\n").arg(input));
        QCOMPARE(r.ExitCode, 0);
        // The new text is read at the target, not through the link: the file the link leads to was
        // replaced while the link stayed. 13:11:55 is the second frame's time, which the earlier
        // content lacks.
        QVERIFY(ReadFile(ws.Path("etc/target")).contains("13:11:55"));
    }
}

void TestWod2csv::namesWithControlCharactersAreQuoted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The common beginning of the quoted name, left open on purpose: each row adds the extension
    // and the closing quote. The file new, newline, line.wod is thus shown as
    // 'new'$'\n''line.wod', three quoted pieces that a shell joins back into the one name.
    const QString name = "'new'$'\\n''line";
    QTest::newRow("per-file line")
        << QStringList{"new\nline.wod"} << name + ".wod' -> " + name + ".csv' (2 frames)\n"
        << "";
    QTest::newRow("--portable line") << QStringList{"--portable", "new\nline.wod"}
                                     << name + ".wod' -> " + name + ".csv' (2 frames)\n"
                                     << "";
    // The folder's tab and the file's newline are quoted together as one path, so there is a
    // single opening and a single closing quote around the whole.
    QTest::newRow("-o DIR") << QStringList{"-o", "o\tut", "new\nline.wod"}
                            << name + ".wod' -> 'o'$'\\t''ut/new'$'\\n''line.csv' (2 frames)\n"
                            << "";
    QTest::newRow("error") << QStringList{"gone\r.wod"} << ""
                           << ErrorLines("'gone'$'\\r''.wod'", 53, "File not found");
    // The path of the calibration is quoted as well. As it cannot be loaded, the input is not
    // reached and does not appear in the output.
    QTest::newRow("calibration error") << QStringList{"--calibration", "c\nal", "new\nline.wod"}
                                       << "" << ErrorLines("'c'$'\\n''al'", 53, "File not found");
    QTest::newRow("merge lines")
        << QStringList{"--merge", "m.csv", "new\nline.wod", "gone\r.wod"}
        << name + ".wod': 2 frames\n"
        << ErrorLines("'gone'$'\\r''.wod'", 53, "File not found") +
               "1 files, 2 frames, 0 duplicates, 0 conflicts, 0 gaps, 1 skipped\n";
    QTest::newRow("given twice") << QStringList{"-q", "new\nline.wod", "./new\nline.wod"} << ""
                                 << "wod2csv: './new'$'\\n''line.wod': given more than once; "
                                    "taken once\n";
    QTest::newRow("--report") << QStringList{"--report", "new\nline.wod"} << ": " + name + ".wod'\n"
                              << "";
    // Only a control character brings on the quoting. An apostrophe or a space does not, so
    // ordinary names look the same in the output as on the command line.
    QTest::newRow("no control character: as it is")
        << QStringList{"it's a.wod"} << "it's a.wod -> it's a.csv (2 frames)\n"
        << "";
}

// A name with a newline or another control character is shown in the shell-escape quoting of
// the coreutils in every line, so that each line stays one line.
void TestWod2csv::namesWithControlCharactersAreQuoted() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("new\nline.wod"), TwoFrameFile()));
    QVERIFY(WriteFile(ws.Path("it's a.wod"), TwoFrameFile()));
    QVERIFY(QDir(ws.Folder()).mkdir("o\tut"));

    // The row for a calibration error gives its own --calibration; the others need the test
    // calibration put in front of their arguments.
    const QStringList calibration =
        args.contains("--calibration") ? QStringList{} : QStringList{"--calibration", "cal.csv"};
    const Result r = Run(ws.Folder(), calibration + args);
    QVERIFY(r.Finished);
    if (args.contains("--report")) {
        QVERIFY2(r.Out.contains(out), qPrintable(r.Out));
        // For a report only a fragment of the text is compared, so this makes sure that the raw
        // name, with its line break, does not stand anywhere else in it.
        QVERIFY(!r.Out.contains("new\nline"));
    } else {
        QCOMPARE(r.Out, out);
    }
    QCOMPARE(r.Err, err);
}

void TestWod2csv::readsTheCalibrationGiven_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("header");

    // The input holds channels 1 and 3. The test calibration has no caption for channel 3, so its
    // column stays in the header with an empty name: "Time,Alpha," is followed by one more comma.
    QTest::newRow("--calibration FILE")
        << QStringList{"--calibration", "cal.csv"} << QByteArray("Time,Alpha,,\r\n");
    QTest::newRow("--calibration=FILE")
        << QStringList{"--calibration=cal.csv"} << QByteArray("Time,Alpha,,\r\n");
    // The sample calibration, copied beside the program by the build.
    QTest::newRow("TaviCoef.csv beside the program")
        << QStringList{} << QByteArray("Time,Battery current,Cell 1 voltage,\r\n");
}

void TestWod2csv::readsTheCalibrationGiven() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, header);
    Workspace ws;
    // Without a calibration file of its own in the working folder to fall back on.
    QVERIFY(WriteFile(ws.Path("TaviCoef.csv"), "Z,1,Wrong,0,0,0,0,0,0,V,0,0,Not this one\r\n"));
    // One frame with the value 300 for channel 1 and 1 for channel 3. The values do not matter
    // here, as only the captions tell which calibration was read.
    QVERIFY(WriteFile(ws.Path("o.wod"), WodFile(kStart, kStart, 60, {1, 3}, {{300, 1}})));

    const Result r = Run(ws.Folder(), options + QStringList{"o.wod"});
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.ExitCode, 0);
    // Had the file in the working folder been read, channel 1 would be called Wrong. The start of
    // the export is enough to tell the three calibrations apart.
    QVERIFY(ReadFile(ws.Path("o.csv")).startsWith(header));
}

void TestWod2csv::calibrationFailureConvertsNothing_data() {
    QTest::addColumn<QString>("calibration");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");

    // The five ways to fail give different error numbers: an absent file is 53, an empty one 62,
    // one that is not a regular file 75, and one that is too large 7.
    QTest::newRow("missing") << "none.csv" << 53 << "File not found";
    QTest::newRow("empty") << "empty.csv" << 62 << "Input past end of file";
    QTest::newRow("a link to /dev/zero") << "zero.csv" << 75 << "Path/File access error";
    QTest::newRow("a FIFO") << "fifo.csv" << 75 << "Path/File access error";
    QTest::newRow("beyond the size bound") << "huge.csv" << 7 << "Out of memory";
}

// The calibration is loaded once, before any input: when that fails, its error is shown once
// with the path tried, and no export is written or replaced.
void TestWod2csv::calibrationFailureConvertsNothing() {
    QFETCH(QString, calibration);
    QFETCH(int, number);
    QFETCH(QString, description);
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("orbit.wod"), TwoFrameFile()));
    QVERIFY(WriteFile(ws.Path("second.wod"), TwoFrameFile()));
    QVERIFY(WriteFile(ws.Path("orbit.csv"), kTwoFrameExport));
    QVERIFY(WriteFile(ws.Path("empty.csv"), ""));
    QVERIFY(QFile::link("/dev/zero", ws.Path("zero.csv")));
    QVERIFY(::mkfifo(QFile::encodeName(ws.Path("fifo.csv")).constData(), 0600) == 0);
    QVERIFY(WriteFile(ws.Path("huge.csv"), TestCalibration()));
    // The file starts as a good calibration and is stretched to 5 MiB (5 << 20 is 5242880 bytes),
    // so it is its size and not its first lines that makes the loading fail.
    QVERIFY(QFile::resize(ws.Path("huge.csv"), 5 << 20));
    // Taken once all the special files are in place, so that the comparison after the run shows
    // just what the program itself added or removed.
    const QStringList before = FolderEntries(ws.Folder());

    const Result r = Run(ws.Folder(), {"--calibration", calibration, "orbit.wod", "second.wod"});
    // A FIFO without a writer would block a reader, and /dev/zero has no end. Either would be seen
    // here as a run that did not finish.
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The whole error output is compared, so two inputs must not bring two errors, and the
    // calibration is named as it was given on the command line.
    QCOMPARE(r.Err, ErrorLines(calibration, number, description));
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(FolderEntries(ws.Folder()), before);
    QCOMPARE(ReadFile(ws.Path("orbit.csv")), QByteArray(kTwoFrameExport));
}

void TestWod2csv::inputIsNeverOverwritten_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("refused");   // the input not converted
    QTest::addColumn<QString>("replaced");  // the input its export would replace

    // x2 has no extension, so its export would be x2.csv, which is itself an input of the same
    // run. Converting x2 would destroy that input.
    QTest::newRow("the export's name given as well") << QStringList{"x2", "x2.csv"} << "x2"
                                                     << "x2.csv";
    // The order must not matter. Even when x2.csv has had its turn before x2 comes up, its bytes
    // are still the user's input.
    QTest::newRow("given first") << QStringList{"x2.csv", "x2"} << "x2"
                                 << "x2.csv";
    QTest::newRow("through a link to the folder") << QStringList{"link/x2", "x2.csv"} << "link/x2"
                                                  << "x2.csv";
    QTest::newRow("another extension") << QStringList{"x2.wod", "./x2.csv"} << "x2.wod"
                                       << "./x2.csv";
}

void TestWod2csv::inputIsNeverOverwritten() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, refused);
    QFETCH(QString, replaced);
    Workspace ws;
    QVERIFY(QFile::link(ws.Folder(), ws.Path("link")));
    const QByteArray truncated = TwoFrameFile().left(12);
    // The link leads to the workspace, so link/x2 is the file x2 there; the prefix is taken off to
    // create it under its plain name.
    QVERIFY(WriteFile(ws.Path(QString(refused).remove("link/")), TwoFrameFile()));
    // The threatened input is a cut-off file. Its own conversion fails and writes nothing, so
    // together with the refusal of the other input the run has no progress line at all, and Out
    // must be empty.
    QVERIFY(WriteFile(ws.Path(replaced), truncated));

    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + inputs);
    QVERIFY(r.Finished);
    QCOMPARE(r.ExitCode, 1);
    // For x2.wod the message must name the export x2.csv, and for link/x2 the export link/x2.csv:
    // the export is spelt after its input, while the input at risk is spelt as the user gave it.
    // The message is searched for within the output because a .csv input also draws the warning
    // that csvInputIsWarnedOf checks.
    QVERIFY2(r.Err.contains("wod2csv: " + refused + ": not converted: its export " +
                            QString(refused).replace(".wod", "") +
                            (refused.endsWith(".wod") ? ".csv" : ".csv") +
                            " would replace the input " + replaced + "\n"),
             qPrintable(r.Err));
    // The other input is converted as any other (and fails here, being a cut-off file).
    QVERIFY2(r.Err.contains(ErrorLines(replaced, 9, "Subscript out of range")), qPrintable(r.Err));
    QCOMPARE(ReadFile(ws.Path(replaced)), truncated);
    QCOMPARE(r.Out, QString());
}

// An export given back as an input is converted as told, with a warning.
void TestWod2csv::csvInputIsWarnedOf() {
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("a.csv"), TwoFrameFile()));

    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "a.csv"});
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, QString("wod2csv: warning: a.csv ends in \".csv\", as an export does; "
                            "converting it as a WOD file\n"));
    // The .csv ending is kept and a second one added. Exchanging the extension, as is done for
    // .wod, would make the export a.csv, the input itself.
    QCOMPARE(r.Out, QString("a.csv -> a.csv.csv (2 frames)\n"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("a.csv.csv")), QByteArray(kTwoFrameExport));
}

void TestWod2csv::exportsInTheUsersLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("exported");

    QTest::newRow("C") << "C" << QByteArray(kTwoFrameExport);
    // The same two frames as in the C row: 13:10:55 becomes 1:10:55 PM and the month comes first.
    // The decimal sign is a point here, so no field needs quotes.
    QTest::newRow("en_US") << "en_US.UTF-8"
                           << QByteArray(
                                  "Time,Alpha,Beta,\r\n"
                                  "12/4/2009 1:10:55 PM,151.000,0.500,\r\n"
                                  "12/4/2009 1:11:55 PM,301.000,3.000,\r\n");
    // A decimal comma would split the field: such fields are quoted.
    QTest::newRow("de_DE") << "de_DE.UTF-8"
                           << QByteArray(
                                  "Time,Alpha,Beta,\r\n"
                                  "04.12.2009 13:10:55,\"151,000\",\"0,500\",\r\n"
                                  "04.12.2009 13:11:55,\"301,000\",\"3,000\",\r\n");
}

// The file and the calibration are the same in every row, and the locale handed to Run is all that
// changes. The comparison covers the whole export, so the header, the line ends and the trailing
// comma must stay the same in each locale.
void TestWod2csv::exportsInTheUsersLocale() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, exported);
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("orbit.wod"), TwoFrameFile()));

    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "orbit.wod"}, false, locale);
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("orbit.csv")), exported);
}

void TestWod2csv::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // the start of standard error

    // A command line that cannot be carried out ends with 2, while a file that fails to convert
    // ends with 1, so a script can tell the two apart.
    QTest::newRow("no file") << QStringList{} << 2 << ""
                             << "wod2csv: no WOD file given\n";
    QTest::newRow("only options") << QStringList{"--calibration", "cal.csv"} << 2 << ""
                                  << "wod2csv: no WOD file given\n";
    QTest::newRow("unknown option") << QStringList{"--fast", "o.wod"} << 2 << ""
                                    << "wod2csv: unknown option '--fast'\n";
    QTest::newRow("--calibration without a value")
        << QStringList{"o.wod", "--calibration"} << 2 << ""
        << "wod2csv: --calibration needs a file\n";
    // A value that is there but empty is treated like a missing one, instead of being tried as a
    // file name.
    QTest::newRow("--calibration= empty") << QStringList{"--calibration=", "o.wod"} << 2 << ""
                                          << "wod2csv: --calibration needs a file\n";
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << "Usage: wod2csv [--calibration FILE] WODFILE...\n"
                            << "";
    // The arguments are taken from left to right, and --help answers before --fast is looked at,
    // so the unknown option is no error here.
    QTest::newRow("--help before a bad option")
        << QStringList{"--help", "--fast"} << 0 << "Usage: wod2csv"
        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "wod2csv " VEXAL_VERSION "\n"
                               << "";
    // After -- the argument --help is a file name. The test creates a file of that name for this
    // row, and the export takes its name from it.
    QTest::newRow("-- ends the options") << QStringList{"--calibration", "cal.csv", "--", "--help"}
                                         << 0 << "--help -> --help.csv (2 frames)\n"
                                         << "";
}

void TestWod2csv::usage() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("o.wod"), TwoFrameFile()));
    QVERIFY(WriteFile(ws.Path("--help"), TwoFrameFile()));
    // Remembered for the rows that end with 2: a refused command line must leave no export behind,
    // although o.wod lies there ready to be converted.
    const QStringList before = FolderEntries(ws.Folder());

    const Result r = Run(ws.Folder(), args);
    QVERIFY(r.Finished);
    QCOMPARE(r.Status, QProcess::NormalExit);
    QCOMPARE(r.ExitCode, exitCode);
    // An empty expectation means that there must be no output. It needs its own branch because any
    // text starts with an empty string, so startsWith alone would let everything pass.
    QVERIFY2(out.isEmpty() ? r.Out.isEmpty() : r.Out.startsWith(out), qPrintable(r.Out));
    QVERIFY2(err.isEmpty() ? r.Err.isEmpty() : r.Err.startsWith(err), qPrintable(r.Err));
    if (exitCode == 2) QCOMPARE(FolderEntries(ws.Folder()), before);
    // The version line is a complete line and nothing may follow it, whereas the help text is
    // compared only at its start.
    if (QTest::currentDataTag() == QLatin1String("--version")) QCOMPARE(r.Out, out);
}

namespace {

// What badInput puts on the disk before the run. Unreadable and ReadOnlyFolder work by permissions
// and therefore need the unprivileged user.
enum class Setup {
    File,            // the bytes as the input
    Missing,         // no input at all
    Unreadable,      // the bytes, in a file nobody may read
    ReadOnlyFolder,  // the bytes, in a folder nobody may write
    ExportIsFolder,  // the bytes, and a folder where the export should go
};

}  // namespace

// QtTest hands the column's values over through Qt's metatype system, for which Setup is declared
// here. The macro has to stand outside any namespace and after the enum, which is why the unnamed
// namespace is closed just before it.
Q_DECLARE_METATYPE(Setup)

void TestWod2csv::badInput_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("err");

    const QByteArray good = TwoFrameFile();
    const QString input = "in.wod";
    const QString overflow = ErrorLines(input, 6, "Overflow");
    const QString subscript = ErrorLines(input, 9, "Subscript out of range");

    QTest::newRow("truncated header") << Setup::File << good.left(7) << subscript;
    // The header announces three channels but only two channel numbers follow.
    QTest::newRow("truncated channel list")
        << Setup::File << WodHeader(kStart, kStart, 60, 3) + QByteArray("\x01\x02", 2) << subscript;
    QTest::newRow("N = 0") << Setup::File << WodHeader(kStart, kStart, 60, 0) << subscript;
    // A channel count of zero must fail by itself: the 40 bytes after it must not be taken for
    // channel numbers or frames.
    QTest::newRow("N = 0, with bytes after")
        << Setup::File << WodHeader(kStart, kStart, 60, 0) + QByteArray(40, '\x01') << subscript;
    // 129 channels are the most that convert, as the long files of the interrupt and progress
    // tests show; 130 is the first count beyond that. The next row takes 255, the largest count
    // that fits in a byte.
    QTest::newRow("N = 130") << Setup::File << WodFileOfFrames(std::vector<std::uint8_t>(130, 1), 2)
                             << subscript;
    QTest::newRow("N = 255") << Setup::File << WodFileOfFrames(std::vector<std::uint8_t>(255, 2), 1)
                             << subscript;
    // The calibration reader fails while the captions are rebuilt, then the decoder itself.
    QTest::newRow("channel number 130")
        << Setup::File << WodFileOfFrames({1, 130}, 2)
        << CalibrationErrorLines(9, "Subscript out of range") + subscript;
    // One frame too many: 5999 frames convert, as progressLineIsOutBeforeTheNextFile and the long
    // sample show, and 6000 fail as a whole instead of being cut to what fits.
    QTest::newRow("6000 frames") << Setup::File << WodFileOfFrames({1}, 6000) << subscript;
    // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold. The time must bring
    // an overflow error and must not wrap round to a negative value.
    QTest::newRow("start time 0x80000000")
        << Setup::File << WodFile(0x80000000u, kStart, 60, {1}, {{1}}) << overflow;
    // The same bits read as a signed number would be -1, a small value that could pass for a time.
    // It has to be refused like the one above.
    QTest::newRow("start time 0xFFFFFFFF")
        << Setup::File << WodFile(0xFFFFFFFFu, kStart, 60, {1}, {{1}}) << overflow;
    QTest::newRow("end time 0x80000000")
        << Setup::File << WodFile(kStart, 0x80000000u, 60, {1}, {{1}}) << overflow;
    // The start time itself fits: 0x7FFFFF00 lies 255 below the signed 32-bit limit. The second
    // frame comes 65535 seconds later and goes past that limit, so the overflow appears only when
    // the frame times are worked out.
    QTest::newRow("frame time overflows")
        << Setup::File << WodFile(0x7FFFFF00u, 0x7FFFFF00u, 65535, {1}, {{1}, {2}}) << overflow;
    QTest::newRow("missing file") << Setup::Missing << QByteArray()
                                  << ErrorLines(input, 53, "File not found");
    // An empty input fails like a cut-off header, with error 9. An empty calibration file is
    // reported differently, as error 62.
    QTest::newRow("empty file") << Setup::File << QByteArray() << subscript;
    QTest::newRow("unreadable file")
        << Setup::Unreadable << good << ErrorLines(input, 70, "Permission denied");
    QTest::newRow("export folder not writable")
        << Setup::ReadOnlyFolder << good << ErrorLines("ro/" + input, 70, "Permission denied");
    QTest::newRow("export name taken by a folder")
        << Setup::ExportIsFolder << good << ErrorLines(input, 75, "Path/File access error");
}

void TestWod2csv::badInput() {
    QFETCH(Setup, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, err);
    // Root may read and write regardless of the permission bits, so these two setups would not
    // fail at all if the program ran as root.
    const bool unprivileged = setup == Setup::Unreadable || setup == Setup::ReadOnlyFolder;
    if (unprivileged && !canDropPrivileges_) QSKIP("cannot run as an unprivileged user");

    Workspace ws;
    QString folder = ws.Folder();
    QString input = "in.wod";
    // The input goes into a folder of its own, because the workspace has to stay open to the other
    // user. The folder is writable for now, since the input and the earlier export still have to
    // be put there.
    if (setup == Setup::ReadOnlyFolder) {
        folder = ws.Path("ro");
        input = "ro/in.wod";
        QVERIFY(MakeFolder(folder, kOpenFolder));
    }
    const QString inputPath = ws.Path(input);
    const QString exportPath = ws.Path(QString(input).replace(".wod", ".csv"));
    // An export of an earlier run, which a failed run must leave as it was.
    const QByteArray earlier = "Time,Alpha,\r\n4 Dec 2009 13:10:55,151.000,\r\n";
    if (setup == Setup::ExportIsFolder) {
        QVERIFY(QDir().mkdir(exportPath));
    } else {
        QVERIFY(WriteFile(exportPath, earlier));
    }
    switch (setup) {
        case Setup::Missing:
            break;
        case Setup::Unreadable:
            QVERIFY(WriteFile(inputPath, bytes));
            // The owner keeps write access alone, and no one has read access. The permissions are
            // set after the bytes are written and given back after the run, as the test reads the
            // file again at the end.
            QVERIFY(QFile::setPermissions(inputPath, QFile::WriteOwner));
            break;
        case Setup::File:
        case Setup::ReadOnlyFolder:
        case Setup::ExportIsFolder:
            QVERIFY(WriteFile(inputPath, bytes));
            break;
    }
    // Closed to writing only now, with the files inside, and before the listing is taken for the
    // later comparison.
    if (setup == Setup::ReadOnlyFolder) QVERIFY(QFile::setPermissions(folder, kReadOnlyFolder));
    const QStringList before = FolderEntries(folder);

    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", input}, unprivileged);

    // Given back before the first check of the result: a failed check returns from the test at
    // once, and a folder left read-only could not be emptied when the workspace is removed.
    if (setup == Setup::ReadOnlyFolder) QVERIFY(QFile::setPermissions(folder, kOpenFolder));
    if (setup == Setup::Unreadable) {
        QVERIFY(QFile::setPermissions(inputPath, QFile::ReadOwner | QFile::WriteOwner));
    }
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Status, QProcess::NormalExit);
    QCOMPARE(r.Err, err);
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.ExitCode, 1);
    // The same entries as before the run: a failed conversion leaves neither a partial export nor
    // a temporary file.
    QCOMPARE(FolderEntries(folder), before);
    if (setup == Setup::ExportIsFolder) {
        QVERIFY(QFileInfo(exportPath).isDir());
        // The folder must also be empty still, so nothing was written into it in place of the
        // export.
        QCOMPARE(FolderEntries(exportPath), QStringList());
    } else {
        QCOMPARE(ReadFile(exportPath), earlier);
    }
    if (setup != Setup::Missing) QCOMPARE(ReadFile(inputPath), bytes);
}

void TestWod2csv::samplesDecode() {
    Workspace ws;
    const QStringList samples{"vexal-2009-12-04.wod", "vexal-2009-12-05-long.wod",
                              "vexal-2009-12-06-truncated.wod"};
    for (const QString& name : samples) {
        // The samples are copied because an export is written beside its input, and the folder of
        // samples must stay as it is.
        QVERIFY(QFile::copy(QString(VEXAL_SAMPLES_DIR) + "/" + name, ws.Path(name)));
    }

    // No --calibration is given, so this run also relies on the calibration that lies beside the
    // program. The captions looked up below come from it.
    const Result r = Run(ws.Folder(), samples);
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, QString());
    // The long sample has 5999 frames, the most a file may have, and the truncated one still gives
    // its 99 frames without an error, unlike a file cut off within its header.
    QCOMPARE(r.Out, QString("vexal-2009-12-04.wod -> vexal-2009-12-04.csv (100 frames)\n"
                            "vexal-2009-12-05-long.wod -> vexal-2009-12-05-long.csv (5999 frames)\n"
                            "vexal-2009-12-06-truncated.wod -> vexal-2009-12-06-truncated.csv "
                            "(99 frames)\n"));
    QCOMPARE(r.ExitCode, 0);

    // Every sample stays within what the housekeeping can plausibly read.
    struct Range {
        QString Name;
        double Low, High;
    };
    // The captions must match the calibration's to the letter, and both bounds are allowed values.
    // The battery's range is twice that of a cell: 2 times 3.5 is 7.0 and 2 times 4.2 is 8.4.
    const std::vector<Range> ranges{{"Battery voltage", 7.0, 8.4}, {"Cell 1 voltage", 3.5, 4.2},
                                    {"5V bus voltage", 4.9, 5.1},  {"Panel +X temp", -40, 85},
                                    {"Battery temp", -20, 60},     {"OBC temperature", -20, 60}};
    for (const QString& name : samples) {
        const QString exportName = QString(name).replace(".wod", ".csv");
        // Splitting at the newline leaves the carriage return at the end of each line, hence the
        // trimming of the header, and an empty last piece after the final newline.
        const QList<QByteArray> lines = ReadFile(ws.Path(exportName)).split('\n');
        const QList<QByteArray> header = lines.first().trimmed().split(',');
        for (const Range& range : ranges) {
            const qsizetype column = header.indexOf(range.Name.toUtf8());
            // A caption that is not found gives -1, and column 0 is Time, so a valid reading has a
            // column above 0. Without this check a missing caption would lead to an access outside
            // the line.
            QVERIFY2(column > 0, qPrintable(name + ": " + range.Name));
            for (qsizetype i = 1; i < lines.size() - 1; ++i) {
                // Splitting at commas works because this run writes decimal points. With the
                // decimal commas of the de_DE row a value would be quoted and would fall into two
                // pieces.
                const double value = lines[i].split(',').at(column).toDouble();
                QVERIFY2(value >= range.Low && value <= range.High,
                         qPrintable(QString("%1 line %2: %3 = %4")
                                        .arg(exportName)
                                        .arg(i + 1)
                                        .arg(range.Name)
                                        .arg(value)));
            }
        }
    }
}

// Ctrl-C in the middle of a batch ends the program by that signal, with every export that is
// there complete and the one being written discarded.
void TestWod2csv::interruptDuringAnExportLeavesNoTemporaryFile() {
    Workspace ws;
    // The largest file that converts, 129 channels by 5999 frames or 773871 values, to make each
    // export last long enough to be caught in progress. Ten of them leave more to do after the
    // signal.
    const QByteArray longFile = WodFileOfFrames(std::vector<std::uint8_t>(129, 1), 5999, 300);
    QStringList inputs;
    for (int i = 0; i < 10; ++i) {
        inputs << QString("long%1.wod").arg(i);
        QVERIFY(WriteFile(ws.Path(inputs.last()), longFile));
    }
    QProcess process;
    process.setWorkingDirectory(ws.Folder());
    // The progress lines do not matter here, and no one reads them while the test waits for an
    // export to show.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(Wod2csvPath(), QStringList{"--calibration", "cal.csv"} + inputs);
    QVERIFY(process.waitForStarted(kProcessTimeoutMs));

    // An unnamed file leaves no trace in the folder: looked for every few milliseconds.
    const bool writing = testwait::WaitUntil(
        [&] {
            return process.state() != QProcess::Running ||
                   wodtest::ExportInProgress(ws.Folder(), process.processId());
        },
        kProcessTimeoutMs, {{ws.Folder()}, kExportLookMs});
    // The wait also ends when the program does, so that an early exit does not use up the full
    // time. The state is therefore checked again: the signal makes sense only while the program
    // runs.
    QVERIFY2(writing && process.state() == QProcess::Running, "no export was seen being written");
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(kProcessTimeoutMs));
    // QProcess reports an end by a signal as CrashExit. A program that caught SIGINT and left with
    // an exit code would give NormalExit, and a calling shell could not tell that it was
    // interrupted.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!wodtest::ExportInProgress(ws.Folder()),
             qPrintable(FolderEntries(ws.Folder()).join(' ')));
    for (int i = 0; i < 10; ++i) {
        const QString exportPath = ws.Path(QString("long%1.csv").arg(i));
        // An export that exists must be whole: the header and 5999 frames make 6000 line ends.
        // Files whose turn had not come simply have no export.
        if (QFile::exists(exportPath)) QCOMPARE(ReadFile(exportPath).count("\r\n"), 6000);
    }
}

void TestWod2csv::specialInputIsRefusedAtOnce_data() {
    QTest::addColumn<wodtest::SpecialFile>("kind");
    QTest::newRow("FIFO without a writer") << wodtest::SpecialFile::Fifo;
    // The same kind of file as in the row above. The test tells the two apart by this tag and
    // opens the writer itself, so the text must match the comparison there.
    QTest::newRow("FIFO whose writer stays") << wodtest::SpecialFile::Fifo;
    QTest::newRow("socket") << wodtest::SpecialFile::Socket;
    QTest::newRow("link to /dev/zero") << wodtest::SpecialFile::CharacterDevice;
}

// A path that could block for good or never end is refused before anything is read.
void TestWod2csv::specialInputIsRefusedAtOnce() {
    QFETCH(wodtest::SpecialFile, kind);
    Workspace ws;
    const QString input = ws.Path("in.wod");
    int socketFd = -1;
    QVERIFY(wodtest::MakeSpecialFile(input, kind, socketFd));
    // Writer and reader at once: a read would wait for good.
    const int writer = QTest::currentDataTag() == QLatin1String("FIFO whose writer stays")
                           ? ::open(QFile::encodeName(input).constData(), O_RDWR | O_CLOEXEC)
                           : -1;
    QVERIFY(WriteFile(ws.Path("good.wod"), TwoFrameFile()));

    // The good file comes second, so the run must get past the special one for its line to appear.
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "in.wod", "good.wod"});
    // Closed before the checks, which leave the test when they fail. The writer stays open during
    // the run, since otherwise this row would be the same as the one without a writer.
    if (writer >= 0) ::close(writer);
    if (socketFd >= 0) ::close(socketFd);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Err, ErrorLines("in.wod", 75, "Path/File access error"));
    QCOMPARE(r.Out, QString("good.wod -> good.csv (2 frames)\n"));
    QCOMPARE(r.ExitCode, 1);
    QVERIFY(!QFile::exists(ws.Path("in.csv")));
}

void TestWod2csv::pathBytesKept_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("exported");

    // Neither byte is valid here: E9 opens a longer sequence that does not follow, and FF does not
    // occur in UTF-8. Decoding and encoding the name again would change it.
    QTest::newRow("name") << QByteArray("lat\xe9\xff.wod") << QByteArray("lat\xe9\xff.csv");
    QTest::newRow("folder") << QByteArray("d\xe9.1/orbit.wod") << QByteArray("d\xe9.1/orbit.csv");
    // E2 82 are the first two bytes of a three-byte sequence whose third is missing; the dot of
    // the extension comes in its place.
    QTest::newRow("cut-off sequence") << QByteArray("x\xe2\x82.bin") << QByteArray("x\xe2\x82.csv");
    QTest::newRow("valid UTF-8 beside")
        << QByteArray("\xc3\xa9\xe9.wod") << QByteArray("\xc3\xa9\xe9.csv");
}

// A path is bytes: one that is not valid UTF-8 converts, and its export keeps them.
void TestWod2csv::pathBytesKept() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, exported);
    Workspace ws;
    const QByteArray folder = QFile::encodeName(ws.Folder()) + '/';
    // QTemporaryDir cannot remove names that are not valid text: they go by their bytes.
    struct RemovedByBytes {
        QByteArray File, Exported, Subfolder;
        // This object is declared after the workspace and so is destroyed before it, also when a
        // check fails. The names are then gone by the time the workspace removes its folder. The
        // subfolder goes last, as rmdir takes only an empty one; unlinking an export that was not
        // written does no harm.
        ~RemovedByBytes() {
            ::unlink(File.constData());
            ::unlink(Exported.constData());
            if (!Subfolder.isEmpty()) ::rmdir(Subfolder.constData());
        }
    } removed{folder + input, folder + exported,
              input.contains('/') ? folder + input.left(input.indexOf('/')) : QByteArray()};
    if (input.contains('/')) {
        QVERIFY(::mkdir((folder + input.left(input.indexOf('/'))).constData(), 0755) == 0);
    }
    const QByteArray bytes = TwoFrameFile();
    // The file is made with the system call so that its name reaches the disk byte for byte,
    // without passing through a QString. O_EXCL makes a name that is already there an error.
    const int fd = ::open((folder + input).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), std::size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);

    // The name comes through the shell's glob, as its bytes.
    const QString pattern = input.contains('/') ? "d*/orbit.wod" : "[!c]*[!v]";
    // The pattern for names in the workspace asks for a first character other than c and a last
    // one other than v, which leaves out cal.csv, while x and .bin or .wod match. With exec the
    // program takes the shell's place, so its exit code arrives directly.
    const Result r = RunShell(ws.Folder(), "exec \"$W\" --calibration cal.csv " + pattern);
    QVERIFY(r.Finished);
    QCOMPARE(r.Err, QString());
    // Turning the output back into bytes works if each character stands for one byte, as in
    // Latin-1. Text decoded as UTF-8 would have lost E9 and FF already.
    QCOMPARE(r.Out.toLatin1(), input + " -> " + exported + " (2 frames)\n");
    QCOMPARE(r.ExitCode, 0);
    QFile file(QFile::decodeName(folder + exported));
    struct stat info {};
    QCOMPARE(::stat((folder + exported).constData(), &info), 0);
    const int in = ::open((folder + exported).constData(), O_RDONLY);
    QVERIFY(in >= 0);
    // The export is read with system calls, for the same reason as the input was written with
    // them. The buffer takes its size from stat, and a single read has to fill it.
    QByteArray text(int(info.st_size), '\0');
    QCOMPARE(::read(in, text.data(), std::size_t(text.size())), ssize_t(text.size()));
    ::close(in);
    QCOMPARE(text, QByteArray(kTwoFrameExport));
}

void TestWod2csv::failedOutputEndsTheRun_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<bool>("exported");

    const QString full = "wod2csv: cannot write to standard output: No space left on device\n";
    // Writing to /dev/full fails as on a full disk. The export is complete before its progress
    // line is written, so it stays although the run ends with an error.
    QTest::newRow("progress line") << "\"$W\" --calibration cal.csv o.wod >/dev/full"
                                   << "" << full << true;
    QTest::newRow("--version") << "\"$W\" --version >/dev/full"
                               << "" << full << false;
    QTest::newRow("--help") << "\"$W\" --help >/dev/full"
                            << "" << full << false;
    // When standard error is the stream that fails, the message about it goes to standard output,
    // the one place left to report it.
    QTest::newRow("error lines")
        << "\"$W\" --calibration cal.csv gone.wod 2>/dev/full"
        << "wod2csv: cannot write to standard error: No space left on device\n"
        << "" << false;
    // The warning about the .csv name comes before the conversion. When it cannot be written the
    // run ends there, so o.csv.csv is not made.
    QTest::newRow("a warning") << "\"$W\" --calibration cal.csv o.csv 2>/dev/full"
                               << "wod2csv: cannot write to standard error: No space left on "
                                  "device\n"
                               << "" << false;
}

// A write of the program's own output that fails ends the run with exit 1 and a message.
void TestWod2csv::failedOutputEndsTheRun() {
    QFETCH(QString, script);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(bool, exported);
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("o.wod"), TwoFrameFile()));
    // o.csv starts out holding WOD bytes, which serves two ends: it is the input of the warning
    // row, and in the other rows the later comparison with the export's text tells whether it was
    // replaced.
    QVERIFY(WriteFile(ws.Path("o.csv"), TwoFrameFile()));

    // The exit code is printed by a separate command, outside the script's own redirection. It
    // therefore reaches standard error even where the program's was sent to /dev/full, and it ends
    // the expected text.
    const Result r = RunShell(ws.Folder(), script + "; echo \"exit $?\" >&2");
    QVERIFY(r.Finished);
    QCOMPARE(r.Out, out);
    QCOMPARE(r.Err, err + "exit 1\n");
    QCOMPARE(QFile::exists(ws.Path("o.csv")) && ReadFile(ws.Path("o.csv")) == kTwoFrameExport,
             exported);
    QVERIFY(!QFile::exists(ws.Path("o.csv.csv")));
}

// Each file's line is in the log before the next file is converted, so that ending the run
// there loses none.
void TestWod2csv::progressLineIsOutBeforeTheNextFile() {
    Workspace ws;
    const QByteArray longFile = WodFileOfFrames(std::vector<std::uint8_t>(129, 1), 5999, 300);
    QStringList inputs;
    for (int i = 0; i < 3; ++i) {
        inputs << QString("long%1.wod").arg(i);
        QVERIFY(WriteFile(ws.Path(inputs.last()), longFile));
    }
    QProcess process;
    process.setWorkingDirectory(ws.Folder());
    // Output to a file is normally held back in a buffer until that is full or the program ends.
    // The first line is in the log in time only if the program flushes it after the file.
    process.setStandardOutputFile(ws.Path("log"));
    process.start(Wod2csvPath(), QStringList{"--calibration", "cal.csv"} + inputs);
    QVERIFY(process.waitForStarted(kProcessTimeoutMs));

    // Waits until long0.csv is there and a different export is being written; the last argument
    // keeps the finished one from being taken for it. That is the moment when the first line must
    // already be out.
    const bool writing = testwait::WaitUntil(
        [&] {
            return process.state() != QProcess::Running ||
                   (QFile::exists(ws.Path("long0.csv")) &&
                    wodtest::ExportInProgress(ws.Folder(), process.processId(),
                                              ws.Path("long0.csv")));
        },
        kProcessTimeoutMs, {{ws.Folder()}, kExportLookMs});
    QVERIFY2(writing && process.state() == QProcess::Running,
             "the second export was not seen being written");
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(kProcessTimeoutMs));
    // Only the start is compared, since the second file may have been finished, and its line
    // written, between the last look and the signal.
    QVERIFY(ReadFile(ws.Path("log")).startsWith("long0.wod -> long0.csv (5999 frames)\n"));
}

// Runs the tests with a QCoreApplication, which is enough for QProcess and needs no display.
QTEST_GUILESS_MAIN(TestWod2csv)
#include "test_wod2csv.moc"
