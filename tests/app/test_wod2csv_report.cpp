// wod2csv --report: the file report of each input, and no file written.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"

#include <QTest>

namespace {

using wod2csvtest::ErrorLines;
using wod2csvtest::kOpenFolder;
using wod2csvtest::kStart;
using wod2csvtest::MakeFolder;
using wod2csvtest::Result;
using wod2csvtest::Run;
using wod2csvtest::TwoFrameFile;
using wod2csvtest::Workspace;
using wodtest::FolderEntries;
using wodtest::WodHeader;
using wodtest::WriteFile;

}  // namespace

// Runs the built wod2csv with --report on files made for each test and compares its output, error
// text and exit status with what is expected. Every test builds its inputs in its own Workspace,
// starts the program through Run, and checks that it finished before looking at the Result. Two
// tests also list the folder, since a report must leave no file behind. QtTest finds the private
// slots through the meta-object and runs each as a test of its own.
class TestWod2csvReport : public QObject {
    Q_OBJECT

private slots:
    void reportPrintsABlockPerFileAndWritesNothing();
    void reportNeedsTheCalibration();
    void reportFollowsTheLocale();
    void reportChecksWhatIsNoWodFile();
};

void TestWod2csvReport::reportPrintsABlockPerFileAndWritesNothing() {
    Workspace ws;
    QVERIFY(MakeFolder(ws.Path("arch"), kOpenFolder));
    // Two frames and 3 bytes of a third; channel 3 has no calibration record.
    QVERIFY(WriteFile(
        ws.Path("arch/a.wod"),
        wodtest::WodFile(kStart, kStart + 120, 60, {1, 3}, {{300, 1}, {600, 2}}) + "abc"));
    // Five bytes end inside the header, so the decode of this file fails while a.wod beside it
    // still decodes.
    QVERIFY(WriteFile(ws.Path("arch/cut.wod"), WodHeader(kStart, kStart, 60, 2).left(5)));
    // Taken after the inputs are written and before the run, so that any entry the program adds
    // shows up in the last comparison.
    const QStringList before = FolderEntries(ws.Path("arch"));
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "--report", "arch"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // The sizes add up: 24 bytes are 13 before the frames, 2 frames of 2 channels at 2 bytes each
    // (8), and the 3 of "abc". The header spans 120 seconds at 60 a frame, which implies 120 / 60
    // + 1 = 3 frames; the second and last decoded one is at 60 seconds, hence the header's end 60
    // seconds later.
    QCOMPARE(r.Out, QString("File: arch/a.wod\n"
                            "Size: 24 bytes\n"
                            "Decode: complete\n"
                            "Start time: header 4 Dec 2009 13:10:55 UTC, first frame 4 Dec 2009 "
                            "13:10:55 UTC\n"
                            "End time: header 4 Dec 2009 13:12:55 UTC, last frame 4 Dec 2009 "
                            "13:11:55 UTC (the header's 60 seconds later)\n"
                            "Interval: 60 seconds\n"
                            "Channels: 2\n"
                            "Frames: 2 decoded; the header implies 3\n"
                            "Left over: 3 bytes after the last whole frame of 4 bytes: a partial "
                            "frame, dropped\n"
                            "Frame times: no gaps or repeats\n"
                            "Without calibration: 1 channel: 03 (3)\n"
                            "Export: not written: --report writes no file\n"
                            "\n"
                            "File: arch/cut.wod\n"
                            "Size: 5 bytes\n"
                            "Decode: ended early: Error # 9, Subscript out of range\n"
                            "Export: not written: the decode ended early\n"));
    // The failed file is told twice, in its own block on standard output and here as an error, and
    // it alone makes the exit status 1.
    QCOMPARE(r.Err, ErrorLines("arch/cut.wod", 9, "Subscript out of range"));
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(FolderEntries(ws.Path("arch")), before);
}

void TestWod2csvReport::reportNeedsTheCalibration() {
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("a.wod"), TwoFrameFile()));
    // The input itself is good, so the absent none.csv is the only cause of failure; the empty
    // output shows that no block is printed before the calibration is read.
    const Result r = Run(ws.Folder(), {"--calibration", "none.csv", "--report", "a.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.Err, ErrorLines("none.csv", 53, "File not found"));
    QCOMPARE(r.ExitCode, 1);
}

// The report's dates are the window's: in the user's locale.
void TestWod2csvReport::reportFollowsTheLocale() {
    Workspace ws;
    QVERIFY(WriteFile(ws.Path("a.wod"), TwoFrameFile()));
    const Result r =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--report", "a.wod"}, false, "de_DE.UTF-8");
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 0);
    QVERIFY2(r.Out.contains("Start time: header 04.12.2009 13:10:55 UTC, first frame 04.12.2009 "
                            "13:10:55 UTC\n"),
             qPrintable(r.Out));
    // The test writes only a.wod; cal.csv comes with the Workspace.
    QCOMPARE(FolderEntries(ws.Folder()), (QStringList{"a.wod", "cal.csv"}));
}

// A text given by mistake decodes; its block ends with what makes it no WOD file.
void TestWod2csvReport::reportChecksWhatIsNoWodFile() {
    Workspace ws;
    QByteArray text;
    // Twelve lines give 618 bytes (9 of 51 and 3 of 53), more than the 256 that the text check
    // quotes from.
    for (int n = 1; n <= 12; ++n)
        text += QString("EPS0%1,%1,Battery,0,1,0,0,0,0,V,0,0,Battery voltage\r\n").arg(n).toUtf8();
    QVERIFY(WriteFile(ws.Path("coef.csv"), text));
    QVERIFY(WriteFile(ws.Path("a.wod"), TwoFrameFile()));
    const Result r =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--report", "coef.csv", "a.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    // Check lines are remarks, not failures: the file decoded, so the status stays 0.
    QCOMPARE(r.ExitCode, 0);
    // A blank line separates the blocks. Splitting on it also takes the line end off the first
    // block, which the endsWith below relies on.
    const QStringList blocks = r.Out.split("\n\n");
    QCOMPARE(blocks.size(), 2);
    QStringList checks;
    for (const QString& line : blocks[0].split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("Check: ")) checks << line;
    QCOMPARE(checks.size(), 4);
    QVERIFY2(checks[0].startsWith("Check: the end time, "), qPrintable(checks[0]));
    QVERIFY2(checks[3].startsWith("Check: its first 256 bytes read as text: \"EPS01,1,Battery"),
             qPrintable(checks[3]));
    // Joining the lines again proves that they stand together, in order, with nothing after them.
    QVERIFY2(blocks[0].endsWith(checks.join('\n')), qPrintable(blocks[0]));
    QVERIFY2(!blocks[1].contains("Check"), qPrintable(blocks[1]));
}

// No GUI application is needed, as the tests only start a program and read files. The moc include
// follows because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestWod2csvReport)
#include "test_wod2csv_report.moc"
