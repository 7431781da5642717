// wod2csv --summary end to end: the built program run on files made in the test.

#include "tests/app/wod2csv_run.h"
#include "tests/decoding/wod_fixtures.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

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

// The files of one summary, given in this order (Alpha = 1 + 0.5 C, Beta = -2 + 0.25 C):
//   late.wod   channels 1, 2; frames at 600 s and 660 s: Alpha 151, 301; Beta 0.5, 3
//   empty.wod  channel 1, no frame; its header starts at 300 s
//   early.wod  channel 2; frames at 0, 60 and 120 s: Beta -1, 0, 2 (mean 1/3)
//   tie.wod    channels 1, 2, 1 (1 twice: its first column counts); one frame at 0 s, the time
//              of early.wod: Alpha 2, Beta 0
//   zero.wod   interval 0: skipped with the merge's note
//   three.wod  channel 3, which the calibration does not name; one frame at 900 s
// Rows by the first frame's time, early before tie (the order given), empty by its header.
void WriteSummaryInputs(const Workspace& ws) {
    WriteFile(ws.Path("late.wod"),
              WodFile(kStart + 600, kStart + 660, 60, {1, 2}, {{300, 10}, {600, 20}}));
    WriteFile(ws.Path("empty.wod"), WodFile(kStart + 300, kStart + 300, 60, {1}, {}));
    WriteFile(ws.Path("early.wod"), WodFile(kStart, kStart + 120, 60, {2}, {{4}, {8}, {16}}));
    WriteFile(ws.Path("tie.wod"), WodFile(kStart, kStart, 60, {1, 2, 1}, {{2, 8, 100}}));
    WriteFile(ws.Path("zero.wod"), WodFile(kStart, kStart, 0, {1}, {{1}, {2}}));
    WriteFile(ws.Path("three.wod"), WodFile(kStart + 900, kStart + 900, 60, {3}, {{5}}));
}

const QStringList kSummaryInputs{"late.wod", "empty.wod", "early.wod",
                                 "tie.wod",  "zero.wod",  "three.wod"};

const char kSummary[] =
    "File,Start,End,Frames,Alpha min,Alpha mean,Alpha max,Beta min,Beta mean,Beta max,"
    " min, mean, max,\r\n"
    "early.wod,4 Dec 2009 13:10:55,4 Dec 2009 13:12:55,3,,,,-1.000,0.333,2.000,,,,\r\n"
    "tie.wod,4 Dec 2009 13:10:55,4 Dec 2009 13:10:55,1,2.000,2.000,2.000,0.000,0.000,0.000,,,,"
    "\r\n"
    "empty.wod,,,0,,,,,,,,,,\r\n"
    "late.wod,4 Dec 2009 13:20:55,4 Dec 2009 13:21:55,2,151.000,226.000,301.000,0.500,1.750,"
    "3.000,,,,\r\n"
    "three.wod,4 Dec 2009 13:25:55,4 Dec 2009 13:25:55,1,,,,,,,0.000,0.000,0.000,\r\n";

const char kSummaryPortable[] =
    "File,Start,End,Frames,Alpha [U1] min,Alpha [U1] mean,Alpha [U1] max,Beta [U2] min,"
    "Beta [U2] mean,Beta [U2] max,ch 3 min,ch 3 mean,ch 3 max\r\n"
    "early.wod,2009-12-04T13:10:55Z,2009-12-04T13:12:55Z,3,,,,-1.000,0.333,2.000,,,\r\n"
    "tie.wod,2009-12-04T13:10:55Z,2009-12-04T13:10:55Z,1,2.000,2.000,2.000,0.000,0.000,0.000,,,"
    "\r\n"
    "empty.wod,,,0,,,,,,,,,\r\n"
    "late.wod,2009-12-04T13:20:55Z,2009-12-04T13:21:55Z,2,151.000,226.000,301.000,0.500,1.750,"
    "3.000,,,\r\n"
    "three.wod,2009-12-04T13:25:55Z,2009-12-04T13:25:55Z,1,,,,,,,0.000,0.000,0.000\r\n";

const char kZeroIntervalNote[] =
    "wod2csv: zero.wod: interval 0: its frames have no distinct times, so it was skipped\n";

const char kSummaryLines[] =
    "late.wod: 2 frames\nempty.wod: 0 frames\nearly.wod: 3 frames\ntie.wod: 1 frames\n"
    "three.wod: 1 frames\n";

// The fields of a CSV line without its line end, quotes taken off.
QStringList CsvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
            field += c;
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u',' && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

QStringList CsvLines(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split("\r\n");
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

class TestWod2csvSummary : public QObject {
    Q_OBJECT

private slots:
    void summaryRowPerFile_data();
    void summaryRowPerFile();
    void fieldsAreTheExportsTexts_data();
    void fieldsAreTheExportsTexts();
    void portableLabelsAsThePortableExport();
    void everyOrderOfPolynomial();
    void extremesAreThoseOfTheExport();
    void failedFilesGiveNoRow_data();
    void failedFilesGiveNoRow();
    void foldersAreWalked();
    void summaryNeverReplacesAnInput_data();
    void summaryNeverReplacesAnInput();
    void optionsThatDoNotGoWithIt_data();
    void optionsThatDoNotGoWithIt();
};

void TestWod2csvSummary::summaryRowPerFile_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("the export's own form") << QStringList{} << QByteArray(kSummary);
    QTest::newRow("portable") << QStringList{"--portable"} << QByteArray(kSummaryPortable);
    QTest::newRow("-j 3") << QStringList{"-j", "3"} << QByteArray(kSummary);
    QTest::newRow("portable, -j 8 (more jobs than files)")
        << QStringList{"--portable", "-j8"} << QByteArray(kSummaryPortable);
}

// Hand-computed minimum, mean and maximum of every channel; the order, the union of channels,
// the file without frames, the skipped one and the exit status that tells of it.
void TestWod2csvSummary::summaryRowPerFile() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    Workspace ws;
    WriteSummaryInputs(ws);
    const Result r =
        Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--summary", "summary.csv"} +
                             options + kSummaryInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString(kSummaryLines));
    QCOMPARE(r.Err, QString(kZeroIntervalNote) + "5 files, 7 frames, 1 skipped\n");
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("summary.csv")), expected);
    // No export per file, no file left beside the summary.
    QCOMPARE(FolderEntries(ws.Folder()),
             (QStringList{"cal.csv", "early.wod", "empty.wod", "late.wod", "summary.csv",
                          "three.wod", "tie.wod", "zero.wod"}));

    // Without the skipped file: exit 0. An orbit received twice (the same frames in two files)
    // gives two rows: nothing is taken as a duplicate.
    QVERIFY(QFile::copy(ws.Path("late.wod"), ws.Path("again.wod")));
    const Result again =
        Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--summary", "summary.csv", "-q"} +
                             options + QStringList{"late.wod", "early.wod", "again.wod"});
    QVERIFY2(again.Finished, "wod2csv did not end");
    QCOMPARE(again.Out, QString());
    QCOMPARE(again.Err, QString("3 files, 7 frames, 0 skipped\n"));
    QCOMPARE(again.ExitCode, 0);
    const QStringList lines = CsvLines(ReadFile(ws.Path("summary.csv")));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].startsWith("early.wod,"), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith("late.wod,"), qPrintable(lines[2]));
    QCOMPARE(lines[3], "again" + lines[2].mid(4));
}

void TestWod2csvSummary::fieldsAreTheExportsTexts_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US.UTF-8";
    QTest::newRow("de_DE") << "de_DE.UTF-8";
}

// Without --portable, times and numbers are written as the file's export writes them, in the
// user's locale: for a file of one frame every minimum, mean and maximum is the export's value.
void TestWod2csvSummary::fieldsAreTheExportsTexts() {
    QFETCH(QString, locale);
    Workspace ws;
    WriteFile(ws.Path("one.wod"), WodFile(kStart, kStart, 60, {2, 1}, {{65535, 12345}}));
    const Result exported =
        Run(ws.Folder(), {"--calibration", "cal.csv", "one.wod"}, false, locale);
    QCOMPARE(exported.ExitCode, 0);
    const Result summarized = Run(
        ws.Folder(), {"--calibration", "cal.csv", "--summary", "s.csv", "one.wod"}, false, locale);
    QCOMPARE(summarized.ExitCode, 0);
    const QStringList exportLines = CsvLines(ReadFile(ws.Path("one.csv")));
    const QStringList summaryLines = CsvLines(ReadFile(ws.Path("s.csv")));
    QCOMPARE(exportLines.size(), 2);
    QCOMPARE(summaryLines.size(), 2);
    // Time, Beta, Alpha (the file's order), and the comma after the last field.
    const QStringList frame = CsvFields(exportLines[1]);
    QCOMPARE(frame.size(), 4);
    QVERIFY2(frame[1].contains("16") && frame[1].contains("381"), qPrintable(frame[1]));
    // File, Start, End, Frames, Alpha min/mean/max, Beta min/mean/max, and the last comma.
    QCOMPARE(CsvFields(summaryLines[1]),
             (QStringList{"one.wod", frame[0], frame[0], "1", frame[2], frame[2], frame[2],
                          frame[1], frame[1], frame[1], ""}));
}

// With --portable the labels are those of the portable export, " (ch N)" included.
void TestWod2csvSummary::portableLabelsAsThePortableExport() {
    Workspace ws;
    const auto line = [](int channel, const QString& name, const QString& unit, const QString& a0) {
        return wodtest::CalibrationLine("ID", QString::number(channel), name,
                                        {a0, "1", "0", "0", "0", "0"}, unit);
    };
    WriteFile(ws.Path("labels.csv"),
              (QStringList{line(1, "Temp", "degC", "1"), line(7, "Temp", "degC", "2"),
                           line(2, "a \"b\"", "", "-0.0004")}
                   .join("\r\n") +
               "\r\n")
                  .toUtf8());
    WriteFile(ws.Path("x.wod"), WodFile(kStart, kStart + 60, 60, {7, 2}, {{0, 0}, {3, 0}}));
    WriteFile(ws.Path("y.wod"), WodFile(kStart + 60, kStart + 60, 60, {1}, {{10}}));
    const Result r = Run(ws.Folder(), {"--calibration", "labels.csv", "--summary", "s.csv",
                                       "--portable", "-q", "x.wod", "y.wod"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Err, QString("2 files, 3 frames, 0 skipped\n"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("s.csv")),
             QByteArray("File,Start,End,Frames,"
                        "Temp [degC] (ch 1) min,Temp [degC] (ch 1) mean,Temp [degC] (ch 1) max,"
                        "\"a \"\"b\"\" min\",\"a \"\"b\"\" mean\",\"a \"\"b\"\" max\","
                        "Temp [degC] (ch 7) min,Temp [degC] (ch 7) mean,Temp [degC] (ch 7) max\r\n"
                        "x.wod,2009-12-04T13:10:55Z,2009-12-04T13:11:55Z,2,,,,"
                        "0.000,0.000,0.000,2.000,3.500,5.000\r\n"
                        "y.wod,2009-12-04T13:11:55Z,2009-12-04T13:11:55Z,1,11.000,11.000,11.000,"
                        ",,,,,\r\n"));
}

// Linear, cubic and fifth-order channels side by side, an odd number of cubic ones, a channel
// listed twice and frames that take every channel's minimum and maximum at different frames:
// each channel's minimum, mean and maximum are its own. Coefficients of a power of two and
// small raw samples keep every value and sum exact, so the test works them out in any order.
void TestWod2csvSummary::everyOrderOfPolynomial() {
    struct Channel {
        int Number;
        std::array<double, 6> A;
        std::uint16_t Limit;  // raw samples from 0 below it
    };
    const std::vector<Channel> channels{
        {1, {1, 0.5, 0, 0, 0, 0}, 65535},
        {2, {-3, 0.25, 0.125, 0.0078125, 0, 0}, 1024},
        {3, {7, -1, 0.5, 0.25, 0.0009765625, -0.00006103515625}, 256},
        {4, {100, -0.25, 0, 0, 0, 0}, 65535},
        {5, {0, 0, 0, 0.03125, 0, 0}, 2048},
        {6, {-0.5, 0, 0, 0, 0, 0.0000152587890625}, 256},
        {7, {2, 2, 0, 0, 0, 0}, 4096},
    };
    Workspace ws;
    QStringList lines;
    for (const Channel& c : channels) {
        QStringList a;
        for (const double x : c.A) a << QString::number(x, 'g', 17);
        lines << wodtest::CalibrationLine("ID", QString::number(c.Number),
                                          "C" + QString::number(c.Number), a, "U");
    }
    QVERIFY(WriteFile(ws.Path("poly.csv"), (lines.join("\r\n") + "\r\n").toUtf8()));
    // The list: 5, 1, 2, 3, 4, 2 (again: its first column counts), 6, 7.
    const std::vector<std::uint8_t> list{5, 1, 2, 3, 4, 2, 6, 7};
    const auto of = [&](int number) {
        for (const Channel& c : channels)
            if (c.Number == number) return c;
        return channels.front();
    };
    std::vector<std::vector<std::uint16_t>> frames;
    std::uint32_t state = 12345;
    for (int f = 0; f < 37; ++f) {
        std::vector<std::uint16_t> frame;
        for (std::size_t j = 0; j < list.size(); ++j) {
            state = state * 1103515245u + 12345u;
            frame.push_back(std::uint16_t((state >> 8) % of(list[j]).Limit));
        }
        frames.push_back(frame);
    }
    QVERIFY(WriteFile(ws.Path("p.wod"), WodFile(kStart, kStart + 36 * 60, 60, list, frames)));
    const Result r = Run(ws.Folder(), {"--calibration", "poly.csv", "--summary", "s.csv",
                                       "--portable", "-q", "p.wod"});
    QCOMPARE(r.ExitCode, 0);
    const QStringList table = CsvLines(ReadFile(ws.Path("s.csv")));
    QCOMPARE(table.size(), 2);
    QStringList expected{"p.wod", "2009-12-04T13:10:55Z", "2009-12-04T13:46:55Z", "37"};
    for (const Channel& c : channels) {  // ascending number
        std::size_t column = 0;
        while (list[column] != c.Number) ++column;
        double min = 0, max = 0, sum = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const double x = frames[f][column];
            const double v = c.A[0] + c.A[1] * x + c.A[2] * x * x + c.A[3] * x * x * x +
                             c.A[4] * x * x * x * x + c.A[5] * x * x * x * x * x;
            min = f == 0 || v < min ? v : min;
            max = f == 0 || v > max ? v : max;
            sum += v;
        }
        QVERIFY(min != max);
        expected << QString::number(min, 'f', 3) << QString::number(sum / 37, 'f', 3)
                 << QString::number(max, 'f', 3);
    }
    QCOMPARE(CsvFields(table[1]), expected);
}

// A file that fails to read is told as the merge tells it and gives no row; the rest are
// summarized. A calibration that fails is told once and writes nothing; so does an output that
// cannot be written.
// Many channels of several orders in one file, in the file's order and shuffled, a channel
// listed twice among them: each channel's minimum and maximum are the least and the greatest of
// its values in the file's portable export (rounding to three decimals keeps the order), so no
// channel's summary is another's or made with another's coefficients.
void TestWod2csvSummary::extremesAreThoseOfTheExport() {
    Workspace ws;
    // Channels 1 to 8 of orders 1 to 3, 9 to 11 of order 5 (six coefficients, or C^5 alone).
    QStringList lines;
    for (int number = 1; number <= 11; ++number) {
        const double n = number;
        QStringList a{QString::number(n - 6), QString::number(0.01 * n), "0", "0", "0", "0"};
        if (number % 3 == 0) a[2] = QString::number(-1e-6 * n, 'g', 17);
        if (number % 4 == 0) a[3] = QString::number(2e-11 * n, 'g', 17);
        if (number >= 9) {
            a = QStringList{QString::number(n), "-0.0101",
                            "4.5e-07",          "-1.2e-11",
                            "1.7e-16",          QString::number(-1e-21 * (n - 8), 'g', 17)};
        }
        if (number == 11) a = QStringList{"3", "0", "0", "0", "0", "1.5e-22"};
        lines << wodtest::CalibrationLine("ID", QString::number(number),
                                          "C" + QString::number(number), a, "U");
    }
    QVERIFY(WriteFile(ws.Path("many.csv"), (lines.join("\r\n") + "\r\n").toUtf8()));
    const std::vector<std::vector<std::uint8_t>> lists{
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2},
        {9, 1, 2, 10, 3, 4, 4, 5, 11, 6, 7, 8},
    };
    std::uint32_t state = 2024;
    QStringList names;
    for (std::size_t f = 0; f < lists.size(); ++f) {
        std::vector<std::vector<std::uint16_t>> frames(53);
        for (std::vector<std::uint16_t>& frame : frames) {
            for (std::size_t c = 0; c < lists[f].size(); ++c) {
                state = state * 1103515245u + 12345u;
                frame.push_back(std::uint16_t(state >> 16));
            }
        }
        const QString name = QString("f%1.wod").arg(f);
        QVERIFY(WriteFile(ws.Path(name),
                          WodFile(kStart + 3600 * std::uint32_t(f), kStart, 60, lists[f], frames)));
        names << name;
    }
    const Result exported =
        Run(ws.Folder(), QStringList{"--calibration", "many.csv", "--portable", "-q"} + names);
    QCOMPARE(exported.ExitCode, 0);
    const Result summarized = Run(
        ws.Folder(),
        QStringList{"--calibration", "many.csv", "--summary", "s.csv", "--portable", "-q"} + names);
    QCOMPARE(summarized.ExitCode, 0);
    const QStringList table = CsvLines(ReadFile(ws.Path("s.csv")));
    QCOMPARE(table.size(), 3);
    const QStringList header = CsvFields(table[0]);
    for (qsizetype f = 0; f < names.size(); ++f) {
        const QStringList row = CsvFields(table[1 + f]);
        QCOMPARE(row[0], names[f]);
        const QStringList exportLines = CsvLines(ReadFile(ws.Path(QString("f%1.csv").arg(f))));
        QCOMPARE(exportLines.size(), 54);
        const QStringList labels = CsvFields(exportLines[0]);
        for (qsizetype column = 1; column < labels.size(); ++column) {
            // A channel listed twice is left out: the export's two columns of it are not its
            // first column's alone.
            const std::vector<std::uint8_t>& list = lists[std::size_t(f)];
            if (std::count(list.begin(), list.end(), list[std::size_t(column - 1)]) > 1) continue;
            QString least, greatest;
            for (qsizetype line = 1; line < exportLines.size(); ++line) {
                const QString value = CsvFields(exportLines[line])[column];
                if (least.isEmpty() || value.toDouble() < least.toDouble()) least = value;
                if (greatest.isEmpty() || value.toDouble() > greatest.toDouble()) greatest = value;
            }
            const QString& label = labels[column];
            const qsizetype at = header.indexOf(label + " min");
            QVERIFY2(at > 0, qPrintable(label));
            QCOMPARE(header[at + 2], label + " max");
            QCOMPARE(row[at], least);
            QCOMPARE(row[at + 2], greatest);
        }
    }
}

void TestWod2csvSummary::failedFilesGiveNoRow_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one at a time") << QStringList{};
    QTest::newRow("-j 3: the errors still in input order") << QStringList{"-j", "3"};
}

void TestWod2csvSummary::failedFilesGiveNoRow() {
    QFETCH(QStringList, options);
    Workspace ws;
    WriteSummaryInputs(ws);
    WriteFile(ws.Path("cut.wod"), WodHeader(kStart, kStart, 60, 2).left(5));
    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv", "--summary",
                                                  "summary.csv", "-q", "cut.wod", "missing.wod"} +
                                          options + kSummaryInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.Err, ErrorLines("cut.wod", 9, "Subscript out of range") +
                        ErrorLines("missing.wod", 53, "File not found") + kZeroIntervalNote +
                        "5 files, 7 frames, 3 skipped\n");
    QCOMPARE(r.ExitCode, 1);
    QCOMPARE(ReadFile(ws.Path("summary.csv")), QByteArray(kSummary));

    const Result calibration =
        Run(ws.Folder(),
            QStringList{"--calibration", "none.csv", "--summary", "other.csv"} + kSummaryInputs);
    QVERIFY2(calibration.Finished, "wod2csv did not end");
    QCOMPARE(calibration.ExitCode, 1);
    QCOMPARE(calibration.Err, ErrorLines("none.csv", 53, "File not found"));
    QCOMPARE(calibration.Out, QString());
    QVERIFY(!QFile::exists(ws.Path("other.csv")));

    // An output that cannot be written is told after the inputs, and nothing is left.
    const QStringList before = FolderEntries(ws.Folder());
    const Result unwritten =
        Run(ws.Folder(), {"--calibration", "cal.csv", "--summary", "none/s.csv", "-q", "late.wod"});
    QVERIFY2(unwritten.Finished, "wod2csv did not end");
    QCOMPARE(unwritten.ExitCode, 1);
    QCOMPARE(unwritten.Err, ErrorLines("none/s.csv", 75, "Path/File access error") +
                                "1 files, 2 frames, 0 skipped\n");
    QCOMPARE(FolderEntries(ws.Folder()), before);
}

// A folder stands for its ".wod" files (with -r, its subfolders' too), each row naming the
// path as found.
void TestWod2csvSummary::foldersAreWalked() {
    Workspace ws;
    QVERIFY(QDir(ws.Folder()).mkpath("year/b"));
    WriteFile(ws.Path("year/a.wod"), WodFile(kStart + 60, kStart + 60, 60, {1}, {{2}}));
    WriteFile(ws.Path("year/b/c.WOD"), WodFile(kStart, kStart, 60, {2}, {{8}}));
    WriteFile(ws.Path("year/notes.txt"), "not a WOD file");
    const Result r = Run(ws.Folder(), {"--calibration", "cal.csv", "--summary", "s.csv",
                                       "--portable", "-r", "year"});
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.Out, QString("year/a.wod: 1 frames\nyear/b/c.WOD: 1 frames\n"));
    QCOMPARE(r.Err, QString("2 files, 2 frames, 0 skipped\n"));
    QCOMPARE(r.ExitCode, 0);
    QCOMPARE(ReadFile(ws.Path("s.csv")),
             QByteArray("File,Start,End,Frames,Alpha [U1] min,Alpha [U1] mean,Alpha [U1] max,"
                        "Beta [U2] min,Beta [U2] mean,Beta [U2] max\r\n"
                        "year/b/c.WOD,2009-12-04T13:10:55Z,2009-12-04T13:10:55Z,1,,,,"
                        "0.000,0.000,0.000\r\n"
                        "year/a.wod,2009-12-04T13:11:55Z,2009-12-04T13:11:55Z,1,2.000,2.000,2.000,"
                        ",,\r\n"));
}

void TestWod2csvSummary::summaryNeverReplacesAnInput_data() {
    QTest::addColumn<QString>("out");
    QTest::newRow("the input itself") << "late.wod";
    QTest::newRow("spelt another way") << "sub/../early.wod";
    QTest::newRow("through a link") << "link.csv";
}

void TestWod2csvSummary::summaryNeverReplacesAnInput() {
    QFETCH(QString, out);
    Workspace ws;
    WriteSummaryInputs(ws);
    QVERIFY(QDir(ws.Folder()).mkdir("sub"));
    QVERIFY(QFile::link("tie.wod", ws.Path("link.csv")));
    const QByteArray late = ReadFile(ws.Path("late.wod"));
    const QByteArray early = ReadFile(ws.Path("early.wod"));
    const QByteArray tie = ReadFile(ws.Path("tie.wod"));
    const QStringList before = FolderEntries(ws.Folder());
    const Result r = Run(
        ws.Folder(), QStringList{"--calibration", "cal.csv", "--summary", out} + kSummaryInputs);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains("not written: it would replace the input"), qPrintable(r.Err));
    QCOMPARE(r.Out, QString());
    QCOMPARE(FolderEntries(ws.Folder()), before);
    QCOMPARE(ReadFile(ws.Path("late.wod")), late);
    QCOMPARE(ReadFile(ws.Path("early.wod")), early);
    QCOMPARE(ReadFile(ws.Path("tie.wod")), tie);
}

void TestWod2csvSummary::optionsThatDoNotGoWithIt_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString notWith =
        "--summary writes one table: --merge, --report, -o and --no-clobber do not go with it";
    QTest::newRow("--merge") << QStringList{"--summary", "s.csv", "--merge", "m.csv", "late.wod"}
                             << notWith;
    QTest::newRow("--report") << QStringList{"--report", "--summary=s.csv", "late.wod"} << notWith;
    QTest::newRow("-o") << QStringList{"--summary", "s.csv", "-o", "out", "late.wod"} << notWith;
    QTest::newRow("--no-clobber") << QStringList{"--no-clobber", "--summary", "s.csv", "late.wod"}
                                  << notWith;
    QTest::newRow("no file") << QStringList{"late.wod", "--summary"}
                             << QString("--summary needs a file");
    QTest::newRow("an empty file name")
        << QStringList{"--summary=", "late.wod"} << QString("--summary needs a file");
    QTest::newRow("no input") << QStringList{"--summary", "s.csv"} << QString("no WOD file given");
}

void TestWod2csvSummary::optionsThatDoNotGoWithIt() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Workspace ws;
    WriteSummaryInputs(ws);
    QVERIFY(QDir(ws.Folder()).mkdir("out"));
    const QStringList before = FolderEntries(ws.Folder());
    const Result r = Run(ws.Folder(), QStringList{"--calibration", "cal.csv"} + args);
    QVERIFY2(r.Finished, "wod2csv did not end");
    QCOMPARE(r.ExitCode, 2);
    QCOMPARE(r.Out, QString());
    QCOMPARE(r.Err, "wod2csv: " + message + "\nTry 'wod2csv --help' for more information.\n");
    QCOMPARE(FolderEntries(ws.Folder()), before);
    QCOMPARE(FolderEntries(ws.Path("out")), QStringList());
}

QTEST_GUILESS_MAIN(TestWod2csvSummary)
#include "test_wod2csv_summary.moc"
