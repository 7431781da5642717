// wod2csv --merge and --portable end to end: the built program run on files made in the test.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using wod2csvtest::ErrorLines;
using wod2csvtest::kStart;
using wod2csvtest::Result;
using wod2csvtest::Run;
using wod2csvtest::Workspace;
using wodtest::FolderEntries;
using wodtest::ReadFile;
using wodtest::WodFile;
using wodtest::WodHeader;
using wodtest::WriteFile;

// The files of one merge: every rule of the timeline meets one of them.
//   a.wod   channels 1, 2; frames at 0 s and 60 s
//   b.wod   channels 2, 1, 2 (2 twice: its first column counts); frames at 60 s (the same
//           samples as a's: a duplicate) and 120 s
//   c.wod   channel 1; a frame at 60 s whose sample differs from a's (a conflict)
//   d.wod   channel 3, which the calibration does not name; a frame at 600 s, after a gap
//   zero.wod  interval 0: skipped with a note
void WriteMergeInputs(const Workspace& ws) {
    // The expected rows below fix the scales: Alpha is half the sample plus 1, Beta a quarter of
    // it less 2. So a's first frame {300, 10} reads 151.000 and 0.500, and its second {600, 20}
    // reads 301.000 and 3.000.
    WriteFile(ws.Path("a.wod"), WodFile(kStart, kStart + 60, 60, {1, 2}, {{300, 10}, {600, 20}}));
    // Samples stand in the order of the channel list, so {20, 600, 99} is Beta 20, Alpha 600 and a
    // second channel 2 that must be ignored. Were 99 taken instead of 20, Beta would read 22.750,
    // and the frame would conflict with a's.
    WriteFile(ws.Path("b.wod"),
              WodFile(kStart + 60, kStart + 120, 60, {2, 1, 2}, {{20, 600, 99}, {30, 900, 7}}));
    // One step away from a's 600 is enough for a conflict, and 601 would show as 301.500, so the
    // expected text tells which frame was kept at 60 s.
    WriteFile(ws.Path("c.wod"), WodFile(kStart + 60, kStart + 60, 60, {1}, {{601}}));
    // The frame before it in time is b's at 120 s, so 480 s pass where the files have one frame
    // every 60 s: the one gap of the summary.
    WriteFile(ws.Path("d.wod"), WodFile(kStart + 600, kStart + 600, 60, {3}, {{5}}));
    // The file does hold two frames. It is the interval that rules them out, since both would fall
    // on the start time.
    WriteFile(ws.Path("zero.wod"), WodFile(kStart, kStart, 0, {1}, {{1}, {2}}));
}

// The order matters: names go on the command line as they stand here, and where two files have a
// frame at the same time the one named first keeps it. The names are relative because the program
// runs in the workspace folder, and its messages repeat them as given.
const QStringList kMergeInputs{"a.wod", "b.wod", "c.wod", "d.wod", "zero.wod"};

// Each row ends in a comma, so three channels give four commas. The third channel has no name in
// the calibration: its heading is empty and its sample 5 is written as 0.000. A channel without a
// sample at that time leaves its field empty, which keeps it apart from a real zero.
const char kMergedExport[] =
    "Time,Alpha,Beta,,\r\n"
    "4 Dec 2009 13:10:55,151.000,0.500,,\r\n"
    "4 Dec 2009 13:11:55,301.000,3.000,,\r\n"
    "4 Dec 2009 13:12:55,451.000,5.500,,\r\n"
    "4 Dec 2009 13:20:55,,,0.000,\r\n";

// The same four frames, but with ISO times in UTC, units in the headings, "ch 3" for the channel
// without a name, and no comma at the end of a row.
const char kMergedPortable[] =
    "Time,Alpha [U1],Beta [U2],ch 3\r\n"
    "2009-12-04T13:10:55Z,151.000,0.500,\r\n"
    "2009-12-04T13:11:55Z,301.000,3.000,\r\n"
    "2009-12-04T13:12:55Z,451.000,5.500,\r\n"
    "2009-12-04T13:20:55Z,,,0.000\r\n";

// This is a note and not an error: a merge that skips only this file still ends with exit code 0.
const char kZeroIntervalNote[] =
    "wod2csv: zero.wod: interval 0: its frames have no distinct times, so it was skipped\n";

// The inputs hold 2 + 2 + 1 + 1 = 6 frames, and each is either kept or a duplicate: 4 + 2. A
// conflict is counted within the duplicates, so c's frame at 60 s adds to both numbers while b's
// adds only to the duplicates.
const char kMergeSummary[] = "4 files, 4 frames, 2 duplicates, 1 conflicts, 1 gaps, 1 skipped\n";

// The counts are of frames read, not of frames kept: b.wod shows 2 although its first is dropped
// as a duplicate. The skipped zero.wod has no line.
QString MergeLines() {
    return "a.wod: 2 frames\nb.wod: 2 frames\nc.wod: 1 frames\nd.wod: 1 frames\n";
}

// The interpreter that has numpy and pandas, when this machine has it.
const char kPython[] = "/usr/bin/python3";

// When the interpreter is missing the process never starts and waitForFinished gives false, so
// that case needs no check of its own. The exit code means something only after a normal exit,
// hence the order of the conditions.
bool PandasPresent() {
    QProcess python;
    python.start(kPython, {"-c", "import pandas"});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

}  // namespace

// Qt Test finds the private slots by name and runs each X_data before X, then X once for each row
// of the table. Each run makes its own Workspace, so no test sees the files of another. A failed
// QVERIFY or QCOMPARE returns from the slot at once, so whatever must be undone is held by a scope
// guard.
class TestWod2csvMerge : public QObject {
    Q_OBJECT

private slots:
    void mergesByTime_data();
    void mergesByTime();
    void mergeOfOneFileIsItsExport_data();
    void mergeOfOneFileIsItsExport();
    void failedFileIsSkippedAndTheRestMerge();
    void mergeKeepsTheOrderGiven_data();
    void mergeKeepsTheOrderGiven();
    void mergeNeverReplacesAnInput_data();
    void mergeNeverReplacesAnInput();
    void mergeIntoWhatIsNotAFile_data();
    void mergeIntoWhatIsNotAFile();
    void mergeToStandardOutput_data();
    void mergeToStandardOutput();
    void mergeToStandardOutputNeverReplacesAnInput();
    void stoppedReaderEndsTheRunQuietly_data();
    void stoppedReaderEndsTheRunQuietly();
    void nothingToMerge_data();
    void nothingToMerge();
    void calibrationFailureIsToldOnce();
    void portableExportOfEachFile();
    void portableLabelsAreUnique();
    void portableIsTheSameInEveryLocale_data();
    void portableIsTheSameInEveryLocale();
    void pandasReadsThePortableForm();
    void walkKeepsThePathBytes();
};

void TestWod2csvMerge::mergesByTime_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("the export's own form") << QStringList{} << QByteArray(kMergedExport);
    QTest::newRow("portable") << QStringList{"--portable"} << QByteArray(kMergedPortable);
}

void TestWod2csvMerge::mergesByTime() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    Workspace ws;
    WriteMergeInputs(ws);
    const Result r =
        Run(ws.Folder(),
            QStringList{"--calibration", "cal.csv", "--merge", "all.csv"} + options + kMergeInputs);
    // This comes first because the output and exit code of a run that did not end would only give
    // misleading failures.
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, MergeLines());
    // The note comes while the inputs are handled and the summary closes the run. Both go to
    // standard error, which leaves standard output to the lines per file.
    QCOMPARE(r.Err, QString(kZeroIntervalNote) + kMergeSummary);
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("all.csv")), expected);
    // No export per file.
    QCOMPARE(FolderEntries(ws.Folder()),
             (QStringList{"a.wod", "all.csv", "b.wod", "c.wod", "cal.csv", "d.wod", "zero.wod"}));
}

void TestWod2csvMerge::mergeOfOneFileIsItsExport_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US.UTF-8";
    QTest::newRow("de_DE") << "de_DE.UTF-8";
}

// Without --portable the timeline is written as the export is, in the user's locale: one file
// merged alone (its channels in ascending order) gives its export byte for byte.
void TestWod2csvMerge::mergeOfOneFileIsItsExport() {
    QFETCH(QString, locale);
    Workspace ws;
    // The samples include 0 and 65535, the two ends of a 16-bit value, so that small and large
    // numbers are both formatted in each locale.
    WriteFile(ws.Path("a.wod"),
              WodFile(kStart, kStart + 120, 60, {1, 2}, {{300, 10}, {0, 65535}, {7, 1}}));
    // Without --merge the program writes a.csv beside the input. The merge that follows writes
    // only m.csv, so a.csv still holds the plain export when the two are compared.
    const Result exported = Run(ws.Folder(), {"--calibration", "cal.csv", "a.wod"}, false, locale);
    QCOMPARE(exported.ExitCode, 0);
    const Result merged =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--merge", "m.csv", "a.wod"}, false, locale);
    QCOMPARE(merged.ExitCode, 0);
    const QByteArray expected = ReadFile(ws.Path("a.csv"));
    // One heading and three frames make four lines. Without this check two missing or empty files
    // would compare as equal.
    QVERIFY(expected.count("\r\n") == 4);
    QCOMPARE(ReadFile(ws.Path("m.csv")), expected);
}

void TestWod2csvMerge::failedFileIsSkippedAndTheRestMerge() {
    Workspace ws;
    WriteMergeInputs(ws);
    // Five bytes are less than a header, so reading the file fails before any frame is reached.
    WriteFile(ws.Path("cut.wod"), WodHeader(kStart, kStart, 60, 2).left(5));
    // With -q the lines per file go away, but errors, notes and the summary stay. The two bad
    // files come first, to show that an early failure does not stop the inputs after it.
    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--merge", "all.csv",
                                                  "-q", "cut.wod", "missing.wod"} +
                                          kMergeInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString());
    // The messages follow the order of the inputs. The summary's 3 skipped are the two failures
    // and zero.wod.
    QCOMPARE(r.Err, ErrorLines("cut.wod", 9, "Subscript out of range") +
                        ErrorLines("missing.wod", 53, "File not found") + kZeroIntervalNote +
                        "4 files, 4 frames, 2 duplicates, 1 conflicts, 1 gaps, 3 skipped\n");
    // The exit code tells of the failed files even though the timeline was written in full.
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("all.csv")), QByteArray(kMergedExport));
}

void TestWod2csvMerge::mergeKeepsTheOrderGiven_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("timeline");

    // Given against their time order: the lines follow the order given, and so does the frame
    // kept at 60 s (c's, whose Alpha differs from a's and b's: two conflicts).
    const QStringList backwards{"d.wod", "c.wod", "b.wod", "a.wod", "zero.wod"};
    const QString backwardsOut =
        "d.wod: 1 frames\nc.wod: 1 frames\nb.wod: 2 frames\na.wod: 2 frames\n";
    const QString backwardsErr =
        QString(kZeroIntervalNote) +
        "4 files, 4 frames, 2 duplicates, 2 conflicts, 1 gaps, 1 skipped\n";
    // At 60 s c's frame is kept whole: it has only channel 1, so Beta stays empty although b and a
    // both have a sample for it. A duplicate is dropped and never fills the fields that the kept
    // frame lacks. The rows are in time order whatever the order of the inputs.
    QTest::newRow("given backwards") << backwards << false << backwardsOut << backwardsErr << 0
                                     << QByteArray(
                                            "Time,Alpha,Beta,,\r\n"
                                            "4 Dec 2009 13:10:55,151.000,0.500,,\r\n"
                                            "4 Dec 2009 13:11:55,301.500,,,\r\n"
                                            "4 Dec 2009 13:12:55,451.000,5.500,,\r\n"
                                            "4 Dec 2009 13:20:55,,,0.000,\r\n");
    QTest::newRow("given backwards, portable")
        << backwards << true << backwardsOut << backwardsErr << 0
        << QByteArray(
               "Time,Alpha [U1],Beta [U2],ch 3\r\n"
               "2009-12-04T13:10:55Z,151.000,0.500,\r\n"
               "2009-12-04T13:11:55Z,301.500,,\r\n"
               "2009-12-04T13:12:55Z,451.000,5.500,\r\n"
               "2009-12-04T13:20:55Z,,,0.000\r\n");
    // e (channel 2 every 240 s) starts within b and ends at d's frame: it is read before b and
    // a although it starts later, and keeps the frames it shares with them.
    const QStringList overlapping{"cut.wod", "e.wod", "b.wod", "a.wod", "d.wod"};
    const QString overlappingOut =
        "e.wod: 3 frames\nb.wod: 2 frames\na.wod: 2 frames\nd.wod: 1 frames\n";
    // The files hold 3 + 2 + 2 + 1 = 8 frames, of which 5 are kept. The duplicates are b's at 120
    // s, a's at 60 s and d's at 600 s; only b's conflicts, with 30 against e's 31. The steps of
    // 240 s from 120 s to 360 s and on to 600 s are no gaps, because they match e's own interval.
    const QString overlappingErr =
        ErrorLines("cut.wod", 9, "Subscript out of range") +
        "4 files, 5 frames, 3 duplicates, 1 conflicts, 0 gaps, 1 skipped\n";
    // The column for channel 3 is there although its only frame, d's, was dropped: the columns
    // come from the channels of the files read, not from the frames kept.
    QTest::newRow("overlapping, a file that fails first")
        << overlapping << false << overlappingOut << overlappingErr << 1
        << QByteArray(
               "Time,Alpha,Beta,,\r\n"
               "4 Dec 2009 13:10:55,151.000,0.500,,\r\n"
               "4 Dec 2009 13:11:55,301.000,3.000,,\r\n"
               "4 Dec 2009 13:12:55,,5.750,,\r\n"
               "4 Dec 2009 13:16:55,,0.000,,\r\n"
               "4 Dec 2009 13:20:55,,0.250,,\r\n");
    QTest::newRow("overlapping, a file that fails first, portable")
        << overlapping << true << overlappingOut << overlappingErr << 1
        << QByteArray(
               "Time,Alpha [U1],Beta [U2],ch 3\r\n"
               "2009-12-04T13:10:55Z,151.000,0.500,\r\n"
               "2009-12-04T13:11:55Z,301.000,3.000,\r\n"
               "2009-12-04T13:12:55Z,,5.750,\r\n"
               "2009-12-04T13:16:55Z,,0.000,\r\n"
               "2009-12-04T13:20:55Z,,0.250,\r\n");
    // The same frames in the other order: d's frame is e's duplicate without a conflict (no
    // channel in common), and c's is kept at 60 s.
    QTest::newRow("a duplicate with no channel in common")
        << QStringList{"e.wod", "d.wod", "c.wod"} << false
        << "e.wod: 3 frames\nd.wod: 1 frames\nc.wod: 1 frames\n"
        << "3 files, 4 frames, 1 duplicates, 0 conflicts, 0 gaps, 0 skipped\n"
        << 0
        << QByteArray(
               "Time,Alpha,Beta,,\r\n"
               "4 Dec 2009 13:11:55,301.500,,,\r\n"
               "4 Dec 2009 13:12:55,,5.750,,\r\n"
               "4 Dec 2009 13:16:55,,0.000,,\r\n"
               "4 Dec 2009 13:20:55,,0.250,,\r\n");
}

void TestWod2csvMerge::mergeKeepsTheOrderGiven() {
    QFETCH(QStringList, inputs);
    QFETCH(bool, portable);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, timeline);
    Workspace ws;
    WriteMergeInputs(ws);
    // Both extra files are made for every row of the table but read only where the row names them.
    WriteFile(ws.Path("cut.wod"), WodHeader(kStart, kStart, 60, 2).left(5));
    // Three frames at 120 s, 360 s and 600 s. Their samples 31, 8 and 9 give Beta 5.750, 0.000 and
    // 0.250, so the 0.000 at 360 s is a real reading and not an empty field.
    WriteFile(ws.Path("e.wod"), WodFile(kStart + 120, kStart + 600, 240, {2}, {{31}, {8}, {9}}));
    QStringList options{"--calibration", "cal.csv", "--merge", "all.csv"};
    if (portable) options << "--portable";
    const Result r = Run(ws.Folder(), options + inputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, out);
    QCOMPARE(r.Err, err);
    QCOMPARE(r.ExitCode, exitCode);
    QCOMPARE(ReadFile(ws.Path("all.csv")), timeline);
}

void TestWod2csvMerge::mergeNeverReplacesAnInput_data() {
    QTest::addColumn<QString>("out");
    QTest::newRow("the input itself") << "a.wod";
    QTest::newRow("spelt another way") << "sub/../b.wod";
    QTest::newRow("through a link") << "link.csv";
}

void TestWod2csvMerge::mergeNeverReplacesAnInput() {
    QFETCH(QString, out);
    Workspace ws;
    WriteMergeInputs(ws);
    // The folder has to exist for "sub/../b.wod" to resolve to b.wod.
    QVERIFY(QDir(ws.Folder()).mkdir("sub"));
    // The link's target is relative, so it is looked up from the folder of the link and leads to
    // the c.wod beside it.
    QVERIFY(QFile::link("c.wod", ws.Path("link.csv")));
    const QByteArray a = ReadFile(ws.Path("a.wod"));
    const QByteArray b = ReadFile(ws.Path("b.wod"));
    const QByteArray c = ReadFile(ws.Path("c.wod"));
    // Taken after the folder and the link are made, so that the later comparison shows only what
    // the program left behind, such as a partly written file.
    const QStringList before = FolderEntries(ws.Folder());
    const Result r =
        Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--merge", out} + kMergeInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("not written: it would replace the input"), qPrintable(r.Err));
    // No line per file: the run is refused before it reports any input.
    QCOMPARE(r.Out, QString());
    QCOMPARE(FolderEntries(ws.Folder()), before);
    QCOMPARE(ReadFile(ws.Path("a.wod")), a);
    QCOMPARE(ReadFile(ws.Path("b.wod")), b);
    QCOMPARE(ReadFile(ws.Path("c.wod")), c);
}

void TestWod2csvMerge::mergeIntoWhatIsNotAFile_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("made");  // what the test makes at out first
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<int>("number");      // the error shown for out; 0: none
    QTest::addColumn<QString>("result");  // the file that holds the timeline; empty: none

    // A character device or a FIFO is written through, as cp and sort -o do.
    QTest::newRow("/dev/null") << "/dev/null"
                               << "" << false << 0 << "";
    QTest::newRow("/dev/null as a user") << "/dev/null"
                                         << "" << true << 0 << "";
    QTest::newRow("/dev/full") << "/dev/full"
                               << "" << false << 57 << "";
    QTest::newRow("a FIFO") << "f.csv"
                            << "fifo" << false << 0 << "got.csv";
    // A link stays; the file it leads to is replaced.
    QTest::newRow("a link to a file") << "link.csv"
                                      << "link" << false << 0 << "elsewhere/t.csv";
    // Refused before any input is read.
    QTest::newRow("a folder") << "sub"
                              << "folder" << false << 75 << "";
    QTest::newRow("a socket") << "s.csv"
                              << "socket" << false << 75 << "";
    QTest::newRow("a block device") << "blk.csv"
                                    << "block" << false << 75 << "";
    QTest::newRow("a planted link") << "shared/x.csv"
                                    << "planted" << false << 75 << "";
}

void TestWod2csvMerge::mergeIntoWhatIsNotAFile() {
    QFETCH(QString, out);
    QFETCH(QString, made);
    QFETCH(bool, unprivileged);
    QFETCH(int, number);
    QFETCH(QString, result);
    // Only root can start the program as another user or give a link to another owner.
    if ((unprivileged || made == "planted") && ::geteuid() != 0) QSKIP("needs root");
    Workspace ws;
    WriteMergeInputs(ws);
    // Device paths are used as they are, the others lie in the workspace. The system calls below
    // take the encoded bytes and not a QString.
    const QByteArray path = QFile::encodeName(out.startsWith('/') ? out : ws.Path(out));
    int socketFd = -1;
    // The socket stays open while the program runs. The guard closes it on every way out,
    // including a failed check or a skip.
    const auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0) ::close(socketFd);
    });
    if (made == "fifo") QVERIFY(::mkfifo(path.constData(), 0644) == 0);
    if (made == "folder") QVERIFY(QDir(ws.Folder()).mkdir(out));
    if (made == "socket") {
        QVERIFY(wodtest::MakeSpecialFile(ws.Path(out), wodtest::SpecialFile::Socket, socketFd));
    }
    // Making a device node needs a privilege that root may lack in a container, so a failure here
    // skips the row instead of failing it.
    if (made == "block" && ::mknod(path.constData(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
        QSKIP("no block device can be made here");
    }
    // Both rows lead to the same earlier file, and what differs is the link. The plain one lies in
    // the workspace itself; the planted one lies in a folder that is sticky and writable by
    // everyone, and belongs to another user.
    if (made == "link" || made == "planted") {
        QVERIFY(QDir(ws.Folder()).mkpath("elsewhere"));
        QVERIFY(QDir(ws.Folder()).mkpath("shared"));
        QVERIFY(::chmod(QFile::encodeName(ws.Path("shared")).constData(), 01777) == 0);
        QVERIFY(WriteFile(ws.Path("elsewhere/t.csv"), "earlier\r\n"));
        // Relative targets count from the link's own folder, so the link in shared/ has to go up
        // one level first.
        QVERIFY(QFile::link(made == "link" ? "elsewhere/t.csv" : "../elsewhere/t.csv", path));
        // lchown changes the owner of the link itself; chown would follow it and change t.csv.
        if (made == "planted") QVERIFY(::lchown(path.constData(), 54321, 54321) == 0);
    }
    // lstat does not follow links, so for the link rows this records the link and not the file it
    // leads to.
    struct stat before {};
    QCOMPARE(::lstat(path.constData(), &before), 0);

    // The line is used in a shell command and also split at spaces, so none of the names may
    // contain one.
    const QString merge = "--calibration cal.csv --merge " + out + " " + kMergeInputs.join(' ');
    Result r;
    // Opening a FIFO for writing waits for a reader, so cat is started in the background first.
    // The script keeps the program's exit status, waits until cat has written all of got.csv, and
    // only then ends with that status; otherwise the test could read a file that is not yet
    // complete.
    if (made == "fifo") {
        r = wod2csvtest::RunShell(ws.Folder(), "cat " + out + " >got.csv & \"$W\" " + merge +
                                                   "; status=$?; wait; exit $status");
    } else {
        r = Run(ws.Folder(), merge.split(' '), unprivileged);
    }
    QVERIFY2(r.Finished, "wod2csv did not end");
    // A refusal gives this one error alone: no note on zero.wod and no summary, which shows that
    // the inputs were not read.
    if (number == 75) {
        QCOMPARE(r.Out, QString());
        QCOMPARE(r.Err, ErrorLines(out, 75, "Path/File access error"));
    } else if (number != 0) {
        QCOMPARE(r.Err, QString(kZeroIntervalNote) + ErrorLines(out, number, "Device I/O error") +
                            kMergeSummary);
    } else {
        QCOMPARE(r.Out, MergeLines());
        QCOMPARE(r.Err, QString(kZeroIntervalNote) + kMergeSummary);
    }
    QCOMPARE(r.ExitCode, number == 0 ? 0 : 1);
    // What was there is what it was.
    struct stat after {};
    // The same type and inode mean that the device, FIFO, socket, folder or link was not replaced
    // by a new file of the same name.
    QCOMPARE(::lstat(path.constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    QCOMPARE(after.st_ino, before.st_ino);
    // For the link row this is t.csv in the other folder, which held "earlier" before: the file
    // was replaced through the link while the link's inode stayed.
    if (!result.isEmpty()) QCOMPARE(ReadFile(ws.Path(result)), QByteArray(kMergedExport));
    if (made == "planted")
        QCOMPARE(ReadFile(ws.Path("elsewhere/t.csv")), QByteArray("earlier\r\n"));
}

void TestWod2csvMerge::mergeToStandardOutput_data() {
    QTest::addColumn<QStringList>("merge");
    QTest::addColumn<bool>("toFile");  // a file named "-" instead
    QTest::newRow("-") << QStringList{"--merge", "-"} << false;
    QTest::newRow("--merge=-") << QStringList{"--merge=-"} << false;
    QTest::newRow("/dev/stdout") << QStringList{"--merge", "/dev/stdout"} << false;
    // Only the bare "-" has the special meaning; with a folder in front it is an ordinary name.
    QTest::newRow("./- is a file") << QStringList{"--merge", "./-"} << true;
}

// "-" is standard output: the timeline alone goes there, without the lines per input.
void TestWod2csvMerge::mergeToStandardOutput() {
    QFETCH(QStringList, merge);
    QFETCH(bool, toFile);
    Workspace ws;
    WriteMergeInputs(ws);
    const Result r =
        Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + merge + kMergeInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Err, QString(kZeroIntervalNote) + kMergeSummary);
    QCOMPARE(r.ExitCode, 0);
    if (toFile) {
        QCOMPARE(r.Out, MergeLines());
        QCOMPARE(ReadFile(ws.Path("-")), QByteArray(kMergedExport));
    } else {
        // The exact comparison also proves that no line per file is mixed into the timeline. The
        // note and the summary stay on standard error, where they cannot spoil it.
        QCOMPARE(r.Out, QString(kMergedExport));
        QVERIFY(!QFile::exists(ws.Path("-")));
    }
}

void TestWod2csvMerge::mergeToStandardOutputNeverReplacesAnInput() {
    Workspace ws;
    WriteMergeInputs(ws);
    const QByteArray b = ReadFile(ws.Path("b.wod"));
    // The redirection appends, because a plain > would have the shell empty b.wod before the
    // program starts. Standard output is then the input file itself under no name the program was
    // given, and it must still be recognised.
    const Result r = wod2csvtest::RunShell(ws.Folder(), "\"$W\" --calibration cal.csv --merge - " +
                                                            kMergeInputs.join(' ') + " >>b.wod");
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Err, QString("wod2csv: -: not written: it would replace the input b.wod\n"));
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("b.wod")), b);
}

void TestWod2csvMerge::stoppedReaderEndsTheRunQuietly_data() {
    QTest::addColumn<QString>("script");
    // PIPESTATUS holds the status of each part of the pipeline, and its first entry is the
    // program's; $? would give that of head. Messages go to a file so that they can be checked
    // apart from the echoed status.
    const QString merge =
        "\"$W\" --calibration cal.csv --merge %1 long.wod 2>err | head -c 100 "
        ">/dev/null; echo \"${PIPESTATUS[0]}\"";
    QTest::newRow("-") << merge.arg("-");
    // A signal ignored by a trap stays ignored in the programs the shell starts. A write to the
    // closed pipe then fails with an error instead of ending the process, unless the program
    // itself restores the signal.
    QTest::newRow("-, SIGPIPE ignored") << "trap '' PIPE; " + merge.arg("-");
    QTest::newRow("/dev/stdout") << merge.arg("/dev/stdout");
    QTest::newRow("/dev/stdout, SIGPIPE ignored") << "trap '' PIPE; " + merge.arg("/dev/stdout");
}

// A reader that stops early (| head) ends the run as it ends cat: by SIGPIPE, without a word,
// whether the run was started with SIGPIPE ignored or not.
void TestWod2csvMerge::stoppedReaderEndsTheRunQuietly() {
    QFETCH(QString, script);
    Workspace ws;
    // Far more than a pipe holds.
    QVERIFY(WriteFile(ws.Path("long.wod"), wodtest::WodFileOfFrames({1, 2}, 5999)));
    // PIPESTATUS is a feature of bash, so the script is not left to the default shell.
    const Result r = wod2csvtest::RunShell(ws.Folder(), script, "bash");
    QVERIFY2(r.Finished, "wod2csv did not end");
    // A shell reports a process ended by a signal as 128 plus the signal's number, and SIGPIPE is
    // 13.
    QCOMPARE(r.Out, QString("141\n"));
    QCOMPARE(ReadFile(ws.Path("err")), QByteArray());
    QCOMPARE(FolderEntries(ws.Folder()), (QStringList{"cal.csv", "err", "long.wod"}));
}

void TestWod2csvMerge::nothingToMerge_data() {
    QTest::addColumn<bool>("earlier");  // a timeline is there before
    QTest::newRow("none before") << false;
    QTest::newRow("an earlier timeline stays") << true;
}

// Inputs of which none could be merged give no timeline at all, and an error.
void TestWod2csvMerge::nothingToMerge() {
    QFETCH(bool, earlier);
    Workspace ws;
    WriteMergeInputs(ws);
    WriteFile(ws.Path("cut.wod"), WodHeader(kStart, kStart, 60, 2).left(5));
    if (earlier) WriteFile(ws.Path("all.csv"), "earlier\r\n");
    const QStringList before = FolderEntries(ws.Folder());
    // One input fails and the other is skipped with a note, so both ways to leave a file out are
    // present. The good inputs lie in the folder but are not named.
    const Result r =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--merge", "all.csv", "cut.wod", "zero.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.Err, ErrorLines("cut.wod", 9, "Subscript out of range") + kZeroIntervalNote +
                        "wod2csv: nothing to merge\n"
                        "0 files, 0 frames, 0 duplicates, 0 conflicts, 0 gaps, 2 skipped\n");
    QCOMPARE(r.ExitCode, 1);
    // Where no timeline was there before, the same list of names also means that no all.csv was
    // made.
    QCOMPARE(FolderEntries(ws.Folder()), before);
    if (earlier) QCOMPARE(ReadFile(ws.Path("all.csv")), QByteArray("earlier\r\n"));
}

void TestWod2csvMerge::calibrationFailureIsToldOnce() {
    Workspace ws;
    WriteMergeInputs(ws);
    WriteFile(ws.Path("all.csv"), "earlier\r\n");
    // The calibration serves all five inputs, so its failure ends the run with a single error,
    // without a summary, and before the earlier timeline is touched.
    const Result r = Run(
        ws.Folder(), QStringList{"--calibration", "none.csv", "--merge", "all.csv"} + kMergeInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(r.Err, ErrorLines("none.csv", 53, "File not found"));
    QCOMPARE(r.Out, QString());
    QCOMPARE(ReadFile(ws.Path("all.csv")), QByteArray("earlier\r\n"));
}

void TestWod2csvMerge::portableExportOfEachFile() {
    Workspace ws;
    WriteFile(ws.Path("a.wod"), WodFile(kStart, kStart + 60, 60, {1, 2}, {{300, 10}, {600, 20}}));
    WriteFile(ws.Path("b.wod"), WodFile(kStart, kStart, 60, {2, 3}, {{4, 5}}));
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "--portable", "a.wod", "b.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(r.Out, QString("a.wod -> a.csv (2 frames)\nb.wod -> b.csv (1 frames)\n"));
    // Without --merge the summary counts files converted and not frames merged.
    QCOMPARE(r.Err, QString("converted 2, failed 0, skipped 0\n"));
    QCOMPARE(ReadFile(ws.Path("a.csv")), QByteArray("Time,Alpha [U1],Beta [U2]\r\n"
                                                    "2009-12-04T13:10:55Z,151.000,0.500\r\n"
                                                    "2009-12-04T13:11:55Z,301.000,3.000\r\n"));
    // Each file has only its own channels as columns. Sample 4 gives Beta 4 / 4 - 2 = -1.000, and
    // channel 3, which has no calibration, gives 0.000.
    QCOMPARE(ReadFile(ws.Path("b.csv")),
             QByteArray("Time,Beta [U2],ch 3\r\n2009-12-04T13:10:55Z,-1.000,0.000\r\n"));
}

// Labels that would repeat, a label "Time", a unit left empty, a name that needs quotes, and a
// value that rounds to zero from below.
void TestWod2csvMerge::portableLabelsAreUnique() {
    Workspace ws;
    // Builds one calibration line in which only the first coefficient, a0, differs from zero. The
    // samples below are all 0, so each channel's value is its a0, and the value in a column shows
    // which line it was taken from.
    const auto line = [](int channel, const QString& name, const QString& unit, const QString& a0) {
        return wodtest::CalibrationLine("ID", QString::number(channel), name,
                                        {a0, "0", "0", "0", "0", "0"}, unit);
    };
    WriteFile(ws.Path("labels.csv"),
              (QStringList{line(1, "Temp", "degC", "1"), line(7, "Temp", "degC", "2"),
                           line(2, "Time", "", "-0.0004"), line(3, "a \"b\"", "", "3"),
                           line(4, "Volt", "", "4")}
                   .join("\r\n") +
               "\r\n")
                  .toUtf8());
    // The columns keep this order of channels in the export of a single file. Channel 9 has no
    // calibration line, to show the "ch 9" form beside the real names.
    WriteFile(ws.Path("x.wod"),
              WodFile(kStart, kStart, 60, {1, 7, 2, 3, 4, 9}, {{0, 0, 0, 0, 0, 0}}));
    const Result r = Run(ws.Folder(), {"--calibration", "labels.csv", "--portable", "x.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // With a single input there is no closing summary, so standard error is empty.
    QCOMPARE(r.Err, QString());
    QCOMPARE(r.ExitCode, 0);
    // Both channels named Temp get their number, not just the second, and "Time" gets one because
    // it would repeat the first column. An empty unit leaves out the brackets. The quotes in the
    // name are doubled and the field quoted, as CSV asks. The -0.0004 rounds to 0.000 and not to
    // -0.000.
    QCOMPARE(ReadFile(ws.Path("x.csv")),
             QByteArray("Time,Temp [degC] (ch 1),Temp [degC] (ch 7),Time (ch 2),\"a \"\"b\"\"\","
                        "Volt,ch 9\r\n"
                        "2009-12-04T13:10:55Z,1.000,2.000,0.000,3.000,4.000,0.000\r\n"));
}

void TestWod2csvMerge::portableIsTheSameInEveryLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en_US") << "en_US.UTF-8";
    // German writes a comma as the decimal sign, which would split each value into two fields if
    // it reached this form.
    QTest::newRow("de_DE") << "de_DE.UTF-8";
}

void TestWod2csvMerge::portableIsTheSameInEveryLocale() {
    QFETCH(QString, locale);
    Workspace ws;
    WriteMergeInputs(ws);
    const Result r = Run(
        ws.Folder(),
        QStringList{"--calibration", "cal.csv", "--merge", "all.csv", "--portable"} + kMergeInputs,
        false, locale);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("all.csv")), QByteArray(kMergedPortable));
}

// pandas with its default settings reads the times as datetimes and every channel as floats,
// the empty fields as NaN.
void TestWod2csvMerge::pandasReadsThePortableForm() {
    if (!PandasPresent()) QSKIP("no pandas for /usr/bin/python3");
    Workspace ws;
    WriteMergeInputs(ws);
    const Result r = Run(
        ws.Folder(),
        QStringList{"--calibration", "cal.csv", "--merge", "all.csv", "--portable"} + kMergeInputs);
    QCOMPARE(r.ExitCode, 0);
    QProcess python;
    python.setWorkingDirectory(ws.Folder());
    // The asserts fail with the column types as their message, and the prints give the headings,
    // the first and last time, two values of the third row and the number of empty fields.
    python.start(kPython, {"-c",
                           "import pandas as pd\n"
                           "f = pd.read_csv('all.csv', parse_dates=['Time'])\n"
                           "assert pd.api.types.is_datetime64_any_dtype(f['Time']), f.dtypes\n"
                           "assert all(str(t) == 'float64' for t in f.dtypes[1:]), f.dtypes\n"
                           "print(list(f.columns))\n"
                           "print(f['Time'].iloc[0].isoformat(), f['Time'].iloc[-1].isoformat())\n"
                           "print(f.iloc[2, 1], f.iloc[2, 2], int(f.isna().sum().sum()))\n"});
    QVERIFY(python.waitForFinished(60000));
    // Checked before the exit code, so that a failed assert shows Python's own message and not
    // just a number.
    QCOMPARE(QString::fromUtf8(python.readAllStandardError()), QString());
    QCOMPARE(python.exitCode(), 0);
    // The Z in the file becomes +00:00, so the times carry their zone. The third row holds 451.0
    // and 5.5. Five fields are empty: channel 3 in the first three rows, Alpha and Beta in the
    // last.
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()),
             QString("['Time', 'Alpha [U1]', 'Beta [U2]', 'ch 3']\n"
                     "2009-12-04T13:10:55+00:00 2009-12-04T13:20:55+00:00\n"
                     "451.0 5.5 5\n"));
}

// A walk keeps its paths packed as bytes: a folder and names that are not UTF-8, more names in
// one folder than are kept whole, are printed with their bytes and opened by them.
void TestWod2csvMerge::walkKeepsThePathBytes() {
    Workspace ws;
    const QByteArray root = QFile::encodeName(ws.Folder()) + '/';
    const QByteArray folder = "d\xe9\xff";
    // QTemporaryDir cannot remove names that are not valid text: they go by their bytes.
    const auto removed = qScopeGuard([&root, &folder] {
        std::error_code ignored;
        std::filesystem::remove_all(std::string((root + folder).constData()), ignored);
        std::filesystem::remove(std::string((root + "z\xe9.wod").constData()), ignored);
    });
    // Uses the system calls directly so that the name reaches the disk byte for byte, without a
    // conversion from text. O_EXCL makes it fail if the name is already there.
    const auto write = [&root](const QByteArray& name, const QByteArray& bytes) {
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written =
            fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
        if (fd >= 0) ::close(fd);
        return written;
    };
    QVERIFY(::mkdir((root + folder).constData(), 0755) == 0);
    QByteArray out;
    for (int i = 0; i < 20; ++i) {
        // Counting from 10 keeps every number at two digits, so that the order of the names is
        // also the order of the numbers and the expected lines can be built in the loop.
        const QByteArray name = folder + "/lat\xe9\xff-" + QByteArray::number(10 + i) + ".wod";
        QVERIFY(
            write(name, WodFile(kStart + 60 * i, kStart + 60 * i, 60, {1}, {{std::uint16_t(i)}})));
        out += name + ": 1 frames\n";
    }
    // Frame 21 follows the last of the folder by 60 s, so the whole timeline runs without a gap.
    // The name is outside the folder, so an input given directly is tested beside the walked ones.
    QVERIFY(write("z\xe9.wod", WodFile(kStart + 1200, kStart + 1200, 60, {1}, {{20}})));
    out += "z\xe9.wod: 1 frames\n";
    // The folder and the file come through the shell's glob, as their bytes.
    const Result r = wod2csvtest::RunShell(
        ws.Folder(), "exec \"$W\" --calibration cal.csv --merge all.csv -r d* z*");
    QVERIFY(r.Finished);
    // toLatin1 turns each character up to U+00FF into the one byte of that value, so this compares
    // the raw bytes of the names.
    QCOMPARE(r.Out.toLatin1(), out);
    QCOMPARE(r.Err, QString("21 files, 21 frames, 0 duplicates, 0 conflicts, 0 gaps, 0 skipped\n"));
    QCOMPARE(r.ExitCode, 0);
    const QByteArray timeline = ReadFile(ws.Path("all.csv"));
    // One heading and 21 frames.
    QCOMPARE(timeline.count('\n'), 22);
    // The last frame is 20 minutes after 13:10:55, and its sample 20 gives 20 / 2 + 1 = 11.000.
    QVERIFY(timeline.endsWith("4 Dec 2009 13:30:55,11.000,\r\n"));
}

// Makes a main without a GUI, so the tests run where there is no display. The class is declared in
// a source file and not in a header, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestWod2csvMerge)
#include "test_wod2csv_merge.moc"
