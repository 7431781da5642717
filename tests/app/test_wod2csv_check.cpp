// wod2csv --check: the excursions of the inputs read as one timeline, its exit statuses, the
// options that do not go with it, and the excursions --report adds.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTest>

namespace {

using wod2csvtest::Finish;
using wod2csvtest::kStart;
using wod2csvtest::Result;
using wod2csvtest::Workspace;
using wodtest::FolderEntries;
using wodtest::WodFile;
using wodtest::WriteFile;

// Alpha (1 + 0.5 C): warning outside 100 ... 300, critical outside 10 ... 400. Beta
// (-2 + 0.25 C): warning below 0. Channel 3 has none.
constexpr char kLimits[] = "# test limits\n1,10,100,300,400,Alpha\n2;;0;;\n";

// Runs wod2csv in the workspace in the C locale with XDG_CONFIG_HOME inside it, so that no
// limits file of the machine is found.
Result RunIn(const Workspace& ws, const QStringList& args) {
    QProcess process;
    // `setProcessEnvironment` replaces the whole environment, so the copy starts from that of the
    // test run and changes two variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("XDG_CONFIG_HOME", ws.Path("config"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(ws.Folder());
    process.start(wod2csvtest::Wod2csvPath(), args);
    return Finish(process);
}

// The timeline of the check:
//   a.wod  channels 1, 2 at 0 s and 60 s: Alpha 151 then 351 (warning), Beta 0.5 then -1
//          (warning)
//   b.wod  channels 1, 2 at 120 s and 180 s: Alpha 451 (critical: the run of a.wod's last frame
//          goes on across the file border), then 151
//   c.wod  channel 1 at 180 s, Alpha 2501: a duplicate of b's frame, dropped with its value
//   d.wod  channel 1 at 600 s, after a gap, and 660 s: Alpha 99 twice (warning)
void WriteCheckInputs(const Workspace& ws) {
    // Each inner list is one frame of raw values in channel order. Alpha reads 1 + 0.5 × 300 = 151
    // and then 351, Beta reads -2 + 0.25 × 10 = 0.5 and then -1.
    WriteFile(ws.Path("a.wod"), WodFile(kStart, kStart + 60, 60, {1, 2}, {{300, 10}, {700, 4}}));
    // Alpha's 900 becomes 451, above the critical 400, and its 300 becomes 151 again. Beta's 20
    // becomes 3, which ends its warning.
    WriteFile(ws.Path("b.wod"),
              WodFile(kStart + 120, kStart + 180, 60, {1, 2}, {{900, 20}, {300, 20}}));
    WriteFile(ws.Path("c.wod"), WodFile(kStart + 180, kStart + 180, 60, {1}, {{5000}}));
    // 196 becomes 99, one below the warning bound of 100 and far above the critical 10. The equal
    // values also show which time is given for a tied extreme.
    WriteFile(ws.Path("d.wod"), WodFile(kStart + 600, kStart + 660, 60, {1}, {{196}, {196}}));
    WriteFile(ws.Path("lim.csv"), kLimits);
}

// The files are in time order here; another test gives them in reverse.
const QStringList kCheckInputs{"a.wod", "b.wod", "c.wod", "d.wod"};

constexpr char kHeader[] = "Channel\tName\tLevel\tFrom\tTo\tFrames\tExtreme\tAt\tBound\tFile\n";

}  // namespace

// The tests share the inputs of `WriteCheckInputs`, written anew into a workspace for each test or
// row, and run the program through `RunIn`, which hides the limits of the machine. Tests of the
// table compare it from `kHeader` on, tabs included.
class TestWod2csvCheck : public QObject {
    Q_OBJECT

private slots:
    void checkListsTheExcursionsOfTheTimeline();
    void checkKeepsTheDuplicateOfTheFileGivenFirst();
    void checkPortable();
    void checkQuiet();
    void exitStatuses_data();
    void exitStatuses();
    void optionsThatDoNotGoWithIt_data();
    void optionsThatDoNotGoWithIt();
    void defaultLimitsFromTheConfigFolder();
    void controlCharactersInNamesAreQuoted();
    void reportAddsTheFilesExcursions();
};

void TestWod2csvCheck::checkListsTheExcursionsOfTheTimeline() {
    Workspace ws;
    WriteCheckInputs(ws);
    // Taken when all inputs are in place, so the comparison at the end shows that `--check` leaves
    // no file behind.
    const QStringList before = FolderEntries(ws.Folder());
    const Result r =
        RunIn(ws, QStringList{"--calibration", "cal.csv", "--check", "--limits", "lim.csv"} +
                      kCheckInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    // Alpha is at 351 at 60 s and 451 at 120 s. That is one excursion of 2 frames, named after the
    // worst level reached and the bound of that level, 400, and listed under the file where it
    // began. For `d.wod` the extreme of 99 occurs twice and the earlier time is given.
    QCOMPARE(r.Out, QString(kHeader) +
                        "1\tAlpha\tcritical\t4 Dec 2009 13:11:55\t4 Dec 2009 13:12:55\t2\t451.000\t"
                        "4 Dec 2009 13:12:55\t400.000\ta.wod\n"
                        "2\tBeta\twarning\t4 Dec 2009 13:11:55\t4 Dec 2009 13:11:55\t1\t-1.000\t"
                        "4 Dec 2009 13:11:55\t0.000\ta.wod\n"
                        "1\tAlpha\twarning\t4 Dec 2009 13:20:55\t4 Dec 2009 13:21:55\t2\t99.000\t"
                        "4 Dec 2009 13:20:55\t100.000\td.wod\n");
    // All 4 files count as read, but the duplicate frame of `c.wod` does not: 2 frames from
    // `a.wod`, 2 from `b.wod` and 2 from `d.wod` make 6.
    QCOMPARE(r.Err,
             QString("4 files, 6 frames, 3 excursions (2 warning, 1 critical), 0 skipped\n"));
    QCOMPARE(r.ExitCode, 4);
    QCOMPARE(FolderEntries(ws.Folder()), before);
}

// Given in the reverse order, c.wod comes before b.wod: its frame at 180 s is the one kept
// though b.wod is read first, and the run of a.wod's last frame reaches it.
void TestWod2csvCheck::checkKeepsTheDuplicateOfTheFileGivenFirst() {
    Workspace ws;
    WriteCheckInputs(ws);
    const Result r = RunIn(ws, {"--calibration", "cal.csv", "--check", "--limits", "lim.csv",
                                "d.wod", "c.wod", "b.wod", "a.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The frame kept at 180 s now has Alpha at 2501 in place of 151. The critical run therefore
    // goes on for a third frame, up to 13:13:55, and its extreme moves there. Beta's line is
    // unchanged, as it was back within its limits at 120 s.
    QCOMPARE(r.Out, QString(kHeader) +
                        "1\tAlpha\tcritical\t4 Dec 2009 13:11:55\t4 Dec 2009 13:13:55\t3\t"
                        "2501.000\t4 Dec 2009 13:13:55\t400.000\ta.wod\n"
                        "2\tBeta\twarning\t4 Dec 2009 13:11:55\t4 Dec 2009 13:11:55\t1\t-1.000\t"
                        "4 Dec 2009 13:11:55\t0.000\ta.wod\n"
                        "1\tAlpha\twarning\t4 Dec 2009 13:20:55\t4 Dec 2009 13:21:55\t2\t99.000\t"
                        "4 Dec 2009 13:20:55\t100.000\td.wod\n");
    // The total is again 6 frames, but now `c.wod` gives one and `b.wod` loses its second.
    QCOMPARE(r.Err,
             QString("4 files, 6 frames, 3 excursions (2 warning, 1 critical), 0 skipped\n"));
    QCOMPARE(r.ExitCode, 4);
}

void TestWod2csvCheck::checkPortable() {
    Workspace ws;
    WriteCheckInputs(ws);
    const Result r = RunIn(ws, {"--check", "--portable", "--calibration", "cal.csv", "--limits",
                                "lim.csv", "-j", "2", "d.wod"});
    // `--portable` changes the way times are written, to ISO 8601 in UTC, while the values and the
    // tabs stay as they are. `-j` is accepted together with `--check`.
    QCOMPARE(r.Out, QString(kHeader) +
                        "1\tAlpha\twarning\t2009-12-04T13:20:55Z\t2009-12-04T13:21:55Z\t2\t99.000\t"
                        "2009-12-04T13:20:55Z\t100.000\td.wod\n");
    // 3 stands for warnings without a critical excursion.
    QCOMPARE(r.ExitCode, 3);
}

void TestWod2csvCheck::checkQuiet() {
    Workspace ws;
    WriteCheckInputs(ws);
    const Result r = RunIn(ws, QStringList{"-q", "--check", "--calibration", "cal.csv",
                                           "--limits=lim.csv", "missing.wod"} +
                                   kCheckInputs);
    // With `-q` the table goes altogether, its heading too, so the exit code and the counts carry
    // the result.
    QCOMPARE(r.Out, QString());
    // The missing file is counted as skipped and not among the 4 files read. Its own error comes
    // before the counts, so only the end is compared.
    QVERIFY(r.Err.endsWith("4 files, 6 frames, 3 excursions (2 warning, 1 critical), 1 skipped\n"));
    QCOMPARE(r.ExitCode, 4);
}

void TestWod2csvCheck::exitStatuses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Tells whether the table's heading is expected: it is printed once the check has been carried
    // out, even with no excursion to list, but not when the limits or the calibration cannot be
    // read.
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("err");
    QTest::newRow("within limits") << QStringList{"b2.wod"} << 0 << true
                                   << "1 files, 1 frames, 0 excursions (0 warning, 0 critical), "
                                      "0 skipped\n";
    QTest::newRow("warnings only") << QStringList{"d.wod"} << 3 << true
                                   << "1 files, 2 frames, 1 excursions (1 warning, 0 critical), "
                                      "0 skipped\n";
    // An excursion decides the exit code before an error does: 4 for a critical one, 3 for
    // warnings. The 1 for a skipped file appears only when no excursion was found.
    QTest::newRow("a critical one wins over an error")
        << QStringList{"b.wod", "cut.wod"} << 4 << true
        << "The following error with cut.wod occured: \nError # 9\nSubscript out of range\n"
           "1 files, 2 frames, 1 excursions (0 warning, 1 critical), 1 skipped\n";
    // The one frame of `zero.wod` has Alpha at 451, which would be critical. The result stays a
    // warning with code 3, so values of a skipped file are not judged.
    QTest::newRow("a warning one wins over an error")
        << QStringList{"d.wod", "zero.wod"} << 3 << true
        << "wod2csv: zero.wod: interval 0: its frames have no distinct times, so it was "
           "skipped\n1 files, 2 frames, 1 excursions (1 warning, 0 critical), 1 skipped\n";
    QTest::newRow("a file skipped and no excursion")
        << QStringList{"b2.wod", "zero.wod"} << 1 << true
        << "wod2csv: zero.wod: interval 0: its frames have no distinct times, so it was "
           "skipped\n1 files, 1 frames, 0 excursions (0 warning, 0 critical), 1 skipped\n";
    QTest::newRow("a file missing and no excursion")
        << QStringList{"b2.wod", "none.wod"} << 1 << true
        << "The following error with none.wod occured: \nError # 53\nFile not found\n"
           "1 files, 1 frames, 0 excursions (0 warning, 0 critical), 1 skipped\n";
    // Nothing to read is no error: the note and a line of zeros come with exit code 0.
    QTest::newRow("a folder of no readable frames")
        << QStringList{"empty"} << 0 << true
        << "wod2csv: empty: no file ending in \".wod\" (-r walks its subfolders)\n"
           "0 files, 0 frames, 0 excursions (0 warning, 0 critical), 0 skipped\n";
    QTest::newRow("limits out of order")
        << QStringList{"--limits", "bad.csv", "d.wod"} << 1 << false
        << "wod2csv: bad.csv: line 2: warning high 5 is above critical high 4\n";
    QTest::newRow("limits missing") << QStringList{"--limits", "none.csv", "d.wod"} << 1 << false
                                    << "wod2csv: none.csv: Error # 53: File not found\n";
    QTest::newRow("the calibration missing")
        << QStringList{"--calibration", "none.csv", "d.wod"} << 1 << false
        << "The following error with none.csv occured: \nError # 53\nFile not found\n";
}

void TestWod2csvCheck::exitStatuses() {
    QFETCH(QStringList, args);
    QFETCH(bool, header);
    Workspace ws;
    WriteCheckInputs(ws);
    // A single frame with Alpha at 151, inside both pairs of limits.
    QVERIFY(WriteFile(ws.Path("b2.wod"), WodFile(kStart + 180, kStart + 180, 60, {1}, {{300}})));
    // Five bytes are less than the header, so reading it fails.
    QVERIFY(WriteFile(ws.Path("cut.wod"), wodtest::WodHeader(kStart, kStart, 60, 2).left(5)));
    QVERIFY(WriteFile(ws.Path("zero.wod"), WodFile(kStart, kStart, 0, {1}, {{900}})));
    QVERIFY(WriteFile(ws.Path("bad.csv"), "1,0,1,2,3\n2,1,2,5,4\n"));
    QVERIFY(QDir(ws.Folder()).mkdir("empty"));
    // A row that names its own limits or calibration gives it in place of the test's: each may
    // be given once.
    QStringList all{"--check"};
    if (!args.contains("--calibration"))
        all << "--calibration"
            << "cal.csv";
    if (!args.contains("--limits"))
        all << "--limits"
            << "lim.csv";
    all += args;
    const Result r = RunIn(ws, all);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out.startsWith(kHeader), header);
    // `QTEST` compares with the column of that name in the current row, which is why `err` and
    // `exitCode` are not fetched above.
    QTEST(r.Err, "err");
    QTEST(r.ExitCode, "exitCode");
}

void TestWod2csvCheck::optionsThatDoNotGoWithIt_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // One message serves all five options, in whichever order they stand with `--check`.
    const QString check =
        "wod2csv: --check writes no file: --merge, --summary, --report, -o and --no-clobber do "
        "not go with it\n";
    const QString limits = "wod2csv: --limits goes with --check and --report only\n";
    QTest::newRow("--merge") << QStringList{"--check", "--merge", "out.csv"} << check;
    QTest::newRow("--summary") << QStringList{"--summary", "s.csv", "--check"} << check;
    QTest::newRow("--report") << QStringList{"--report", "--check"} << check;
    QTest::newRow("-o") << QStringList{"--check", "-o", "."} << check;
    QTest::newRow("--no-clobber") << QStringList{"--no-clobber", "--check"} << check;
    QTest::newRow("--limits alone") << QStringList{"--limits", "lim.csv"} << limits;
    QTest::newRow("--limits with --merge")
        << QStringList{"--merge", "out.csv", "--limits", "lim.csv"} << limits;
    // An equals sign with nothing after it counts as a missing value, not as a file with an empty
    // name.
    QTest::newRow("--limits without its file")
        << QStringList{"--check", "--limits="} << "wod2csv: --limits needs a file\n";
}

void TestWod2csvCheck::optionsThatDoNotGoWithIt() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Workspace ws;
    WriteCheckInputs(ws);
    const QStringList before = FolderEntries(ws.Folder());
    // The input is valid, so the combination of options is the only thing to object to.
    const Result r = RunIn(ws, args + QStringList{"a.wod"});
    QCOMPARE(r.ExitCode, 2);
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.Err, message + "Try 'wod2csv --help' for more information.\n");
    QCOMPARE(FolderEntries(ws.Folder()), before);
}

void TestWod2csvCheck::defaultLimitsFromTheConfigFolder() {
    Workspace ws;
    WriteCheckInputs(ws);
    // No default file: an error for --check, since there is nothing to check against.
    Result r = RunIn(ws, {"--check", "--calibration", "cal.csv", "d.wod"});
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(r.Out, QString());
    QVERIFY2(r.Err.startsWith("wod2csv: no limits to check: give --limits FILE, or put "
                              "WodLimits.csv in "),
             qPrintable(r.Err));
    // The message names the places searched, and the last one must be the folder given by
    // `XDG_CONFIG_HOME`. What stands before it is left open.
    QVERIFY(r.Err.endsWith(" or " + ws.Path("config") + "/Vexal\n"));

    QVERIFY(QDir(ws.Folder()).mkpath("config/Vexal"));
    QVERIFY(WriteFile(ws.Path("config/Vexal/WodLimits.csv"), kLimits));
    r = RunIn(ws, {"--check", "--calibration", "cal.csv", "d.wod"});
    QCOMPARE(r.ExitCode, 3);
    // Two line ends are the heading and the one excursion of `d.wod`, so the default file was
    // found and used.
    QCOMPARE(r.Out.count('\n'), 2);

    // A bad default file: said so, no limits used.
    QVERIFY(WriteFile(ws.Path("config/Vexal/WodLimits.csv"), "1,0,1,2,3\n1,0,1,2,3\n"));
    r = RunIn(ws, {"--check", "--calibration", "cal.csv", "d.wod"});
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(r.Err, "wod2csv: " + ws.Path("config/Vexal/WodLimits.csv") +
                        ": line 2: channel 1 is given twice (first on line 1)\n");
    // ... and changes nothing of a conversion.
    r = RunIn(ws, {"--calibration", "cal.csv", "d.wod"});
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(r.Err, QString());
}

void TestWod2csvCheck::controlCharactersInNamesAreQuoted() {
    Workspace ws;
    WriteCheckInputs(ws);
    // The copy has the frames of `d.wod`, so the excursion is known and only the names in the
    // table differ.
    QVERIFY(WriteFile(ws.Path("tab\there.wod"), wodtest::ReadFile(ws.Path("d.wod"))));
    // The name holds a tab and a single quote, the two characters that the expected quoting treats
    // in different ways.
    QVERIFY(WriteFile(ws.Path("named.csv"),
                      (wodtest::LinearCalibrationLine(1, "Al\tpha's", 1, 0.5) + "\n").toUtf8()));
    const Result r = RunIn(
        ws, {"--check", "--calibration", "named.csv", "--limits", "lim.csv", "tab\there.wod"});
    // A raw tab in a name would add a column to the table, so such names are quoted as a shell
    // would take them: the tab becomes `$'\t'` and the quote `'\''`. The name shown is that of the
    // calibration file, not the "Alpha" of the limits file.
    QCOMPARE(r.Out, QString(kHeader) +
                        "1\t'Al'$'\\t''pha'\\''s'\twarning\t4 Dec 2009 13:20:55\t"
                        "4 Dec 2009 13:21:55\t2\t99.000\t4 Dec 2009 13:20:55\t100.000\t"
                        "'tab'$'\\t''here.wod'\n");
}

void TestWod2csvCheck::reportAddsTheFilesExcursions() {
    Workspace ws;
    WriteCheckInputs(ws);
    const QString excursion =
        "Excursion: channel 1 Alpha: warning from 4 Dec 2009 13:20:55 to 4 Dec 2009 13:21:55, 2 "
        "frames, extreme 99.000 at 4 Dec 2009 13:20:55, bound 100.000\n";
    Result r = RunIn(
        ws, {"--report", "--calibration", "cal.csv", "--limits", "lim.csv", "d.wod", "b.wod"});
    // `--report` lists excursions without judging them: even the critical one of `b.wod` leaves
    // the exit code at 0, where `--check` would give 4.
    QCOMPARE(r.ExitCode, 0);
    // The excursions come right after the last line of the file's report, and a blank line parts
    // them from the next file.
    QVERIFY2(r.Out.contains("Export: not written: --report writes no file\n" + excursion + "\n"),
             qPrintable(r.Out));
    QVERIFY(r.Out.endsWith(
        "Excursion: channel 1 Alpha: critical from 4 Dec 2009 13:12:55 to 4 Dec 2009 13:12:55, 1 "
        "frames, extreme 451.000 at 4 Dec 2009 13:12:55, bound 400.000\n"));
    // One for each file, in its own report.
    QCOMPARE(r.Out.count("Excursion: "), 2);

    // Without limits nothing is added, and that is no error.
    r = RunIn(ws, {"--report", "--calibration", "cal.csv", "d.wod"});
    QCOMPARE(r.ExitCode, 0);
    QVERIFY(!r.Out.contains("Excursion: "));

    // A bad limits file is an error, and the reports still come.
    QVERIFY(WriteFile(ws.Path("bad.csv"), "1,0,x,2,3\n"));
    r = RunIn(ws, {"--report", "--calibration", "cal.csv", "--limits", "bad.csv", "d.wod"});
    QCOMPARE(r.ExitCode, 1);
    // The third field is the warning low, and the message gives the text that could not be read.
    QCOMPARE(r.Err, QString("wod2csv: bad.csv: line 1: warning low 'x' is not a number\n"));
    QVERIFY(r.Out.startsWith("File: d.wod\n"));
    QVERIFY(!r.Out.contains("Excursion: "));
}

QTEST_GUILESS_MAIN(TestWod2csvCheck)
#include "test_wod2csv_check.moc"
