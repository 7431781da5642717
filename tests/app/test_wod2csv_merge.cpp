// wod2csv --merge and --portable end to end: the built program run on files made in the test.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdint>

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
    WriteFile(ws.Path("a.wod"), WodFile(kStart, kStart + 60, 60, {1, 2}, {{300, 10}, {600, 20}}));
    WriteFile(ws.Path("b.wod"),
              WodFile(kStart + 60, kStart + 120, 60, {2, 1, 2}, {{20, 600, 99}, {30, 900, 7}}));
    WriteFile(ws.Path("c.wod"), WodFile(kStart + 60, kStart + 60, 60, {1}, {{601}}));
    WriteFile(ws.Path("d.wod"), WodFile(kStart + 600, kStart + 600, 60, {3}, {{5}}));
    WriteFile(ws.Path("zero.wod"), WodFile(kStart, kStart, 0, {1}, {{1}, {2}}));
}

const QStringList kMergeInputs{"a.wod", "b.wod", "c.wod", "d.wod", "zero.wod"};

const char kMergedExport[] =
    "Time,Alpha,Beta,,\r\n"
    "4 Dec 2009 13:10:55,151.000,0.500,,\r\n"
    "4 Dec 2009 13:11:55,301.000,3.000,,\r\n"
    "4 Dec 2009 13:12:55,451.000,5.500,,\r\n"
    "4 Dec 2009 13:20:55,,,0.000,\r\n";

const char kMergedPortable[] =
    "Time,Alpha [U1],Beta [U2],ch 3\r\n"
    "2009-12-04T13:10:55Z,151.000,0.500,\r\n"
    "2009-12-04T13:11:55Z,301.000,3.000,\r\n"
    "2009-12-04T13:12:55Z,451.000,5.500,\r\n"
    "2009-12-04T13:20:55Z,,,0.000\r\n";

const char kZeroIntervalNote[] =
    "wod2csv: zero.wod: interval 0: its frames have no distinct times, so it was skipped\n";

const char kMergeSummary[] = "4 files, 4 frames, 2 duplicates, 1 conflicts, 1 gaps, 1 skipped\n";

QString MergeLines() {
    return "a.wod: 2 frames\nb.wod: 2 frames\nc.wod: 1 frames\nd.wod: 1 frames\n";
}

// The interpreter that has numpy and pandas, when this machine has it.
const char kPython[] = "/usr/bin/python3";

bool PandasPresent() {
    QProcess python;
    python.start(kPython, {"-c", "import pandas"});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

}  // namespace

class TestWod2csvMerge : public QObject {
    Q_OBJECT

private slots:
    void mergesByTime_data();
    void mergesByTime();
    void mergeOfOneFileIsItsExport_data();
    void mergeOfOneFileIsItsExport();
    void failedFileIsSkippedAndTheRestMerge();
    void mergeNeverReplacesAnInput_data();
    void mergeNeverReplacesAnInput();
    void calibrationFailureIsToldOnce();
    void portableExportOfEachFile();
    void portableLabelsAreUnique();
    void portableIsTheSameInEveryLocale_data();
    void portableIsTheSameInEveryLocale();
    void pandasReadsThePortableForm();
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
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.out, MergeLines());
    QCOMPARE(r.err, QString(kZeroIntervalNote) + kMergeSummary);
    QCOMPARE(r.exitCode, 0);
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
    WriteFile(ws.Path("a.wod"),
              WodFile(kStart, kStart + 120, 60, {1, 2}, {{300, 10}, {0, 65535}, {7, 1}}));
    const Result exported = Run(ws.Folder(), {"--calibration", "cal.csv", "a.wod"}, false, locale);
    QCOMPARE(exported.exitCode, 0);
    const Result merged =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--merge", "m.csv", "a.wod"}, false, locale);
    QCOMPARE(merged.exitCode, 0);
    const QByteArray expected = ReadFile(ws.Path("a.csv"));
    QVERIFY(expected.count("\r\n") == 4);
    QCOMPARE(ReadFile(ws.Path("m.csv")), expected);
}

void TestWod2csvMerge::failedFileIsSkippedAndTheRestMerge() {
    Workspace ws;
    WriteMergeInputs(ws);
    WriteFile(ws.Path("cut.wod"), WodHeader(kStart, kStart, 60, 2).left(5));
    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--merge", "all.csv",
                                                  "-q", "cut.wod", "missing.wod"} +
                                          kMergeInputs);
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, ErrorLines("cut.wod", 9, "Subscript out of range") +
                        ErrorLines("missing.wod", 53, "File not found") + kZeroIntervalNote +
                        "4 files, 4 frames, 2 duplicates, 1 conflicts, 1 gaps, 3 skipped\n");
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(ReadFile(ws.Path("all.csv")), QByteArray(kMergedExport));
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
    QVERIFY(QDir(ws.Folder()).mkdir("sub"));
    QVERIFY(QFile::link("c.wod", ws.Path("link.csv")));
    const QByteArray a = ReadFile(ws.Path("a.wod"));
    const QByteArray b = ReadFile(ws.Path("b.wod"));
    const QByteArray c = ReadFile(ws.Path("c.wod"));
    const QStringList before = FolderEntries(ws.Folder());
    const Result r =
        Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--merge", out} + kMergeInputs);
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("not written: it would replace the input"), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(FolderEntries(ws.Folder()), before);
    QCOMPARE(ReadFile(ws.Path("a.wod")), a);
    QCOMPARE(ReadFile(ws.Path("b.wod")), b);
    QCOMPARE(ReadFile(ws.Path("c.wod")), c);
}

void TestWod2csvMerge::calibrationFailureIsToldOnce() {
    Workspace ws;
    WriteMergeInputs(ws);
    WriteFile(ws.Path("all.csv"), "earlier\r\n");
    const Result r = Run(
        ws.Folder(), QStringList{"--calibration", "none.csv", "--merge", "all.csv"} + kMergeInputs);
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, ErrorLines("none.csv", 53, "File not found"));
    QCOMPARE(r.out, QString());
    QCOMPARE(ReadFile(ws.Path("all.csv")), QByteArray("earlier\r\n"));
}

void TestWod2csvMerge::portableExportOfEachFile() {
    Workspace ws;
    WriteFile(ws.Path("a.wod"), WodFile(kStart, kStart + 60, 60, {1, 2}, {{300, 10}, {600, 20}}));
    WriteFile(ws.Path("b.wod"), WodFile(kStart, kStart, 60, {2, 3}, {{4, 5}}));
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "--portable", "a.wod", "b.wod"});
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString("a.wod -> a.csv (2 frames)\nb.wod -> b.csv (1 frames)\n"));
    QCOMPARE(r.err, QString("converted 2, failed 0, skipped 0\n"));
    QCOMPARE(ReadFile(ws.Path("a.csv")), QByteArray("Time,Alpha [U1],Beta [U2]\r\n"
                                                    "2009-12-04T13:10:55Z,151.000,0.500\r\n"
                                                    "2009-12-04T13:11:55Z,301.000,3.000\r\n"));
    QCOMPARE(ReadFile(ws.Path("b.csv")),
             QByteArray("Time,Beta [U2],ch 3\r\n2009-12-04T13:10:55Z,-1.000,0.000\r\n"));
}

// Labels that would repeat, a label "Time", a unit left empty, a name that needs quotes, and a
// value that rounds to zero from below.
void TestWod2csvMerge::portableLabelsAreUnique() {
    Workspace ws;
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
    WriteFile(ws.Path("x.wod"),
              WodFile(kStart, kStart, 60, {1, 7, 2, 3, 4, 9}, {{0, 0, 0, 0, 0, 0}}));
    const Result r = Run(ws.Folder(), {"--calibration", "labels.csv", "--portable", "x.wod"});
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(ReadFile(ws.Path("x.csv")),
             QByteArray("Time,Temp [degC] (ch 1),Temp [degC] (ch 7),Time (ch 2),\"a \"\"b\"\"\","
                        "Volt,ch 9\r\n"
                        "2009-12-04T13:10:55Z,1.000,2.000,0.000,3.000,4.000,0.000\r\n"));
}

void TestWod2csvMerge::portableIsTheSameInEveryLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en_US") << "en_US.UTF-8";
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
    QVERIFY2(r.finished, "wod2csv did not end");
    QCOMPARE(r.exitCode, 0);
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
    QCOMPARE(r.exitCode, 0);
    QProcess python;
    python.setWorkingDirectory(ws.Folder());
    python.start(kPython, {"-c",
                           "import pandas as pd\n"
                           "f = pd.read_csv('all.csv', parse_dates=['Time'])\n"
                           "assert pd.api.types.is_datetime64_any_dtype(f['Time']), f.dtypes\n"
                           "assert all(str(t) == 'float64' for t in f.dtypes[1:]), f.dtypes\n"
                           "print(list(f.columns))\n"
                           "print(f['Time'].iloc[0].isoformat(), f['Time'].iloc[-1].isoformat())\n"
                           "print(f.iloc[2, 1], f.iloc[2, 2], int(f.isna().sum().sum()))\n"});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(python.readAllStandardError()), QString());
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()),
             QString("['Time', 'Alpha [U1]', 'Beta [U2]', 'ch 3']\n"
                     "2009-12-04T13:10:55+00:00 2009-12-04T13:20:55+00:00\n"
                     "451.0 5.5 5\n"));
}

QTEST_GUILESS_MAIN(TestWod2csvMerge)
#include "test_wod2csv_merge.moc"
