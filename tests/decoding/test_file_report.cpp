/*
 * Checks the plain-text report on a decoded WOD file, line by line and as a whole, by building
 * small files in memory and decoding them for real. A test writes its bytes to a temporary folder,
 * DecodeWodFile fills the tables behind Telemetry(), and GatherFileReport turns those tables, plus
 * the state of the export on disk, into a FileReport. Those tables are shared by the whole
 * process, so init resets them, along with the default locale and the calibration file, before
 * each test. The last tests cover failed decodes, a missing or unwritable export, and the tables
 * themselves.
 */
#include "decoding/file_report.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "recording_view.h"
#include "wod_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace wod;
using wodtest::RecordingView;
using Frames = std::vector<std::vector<std::uint16_t>>;

namespace {

// The expected texts below are worked out from this time in UTC, so changing it means changing
// them too. With a 60 second interval the third frame falls at kStart + 120, which is 13:12:55.
constexpr std::uint32_t kStart = 1259932255;  // 2009-12-04 13:10:55

// Lets a test look up one line by its label. Lines that share a label overwrite one another and
// the last wins, so this does not suit the repeated "Check" lines; their test reads the whole text
// instead.
std::map<QString, QString> LinesByLabel(const FileReport& report) {
    std::map<QString, QString> lines;
    for (const FileReportLine& line : FileReportLines(report)) lines[line.Label] = line.Text;
    return lines;
}

}  // namespace

// Qt Test runs the private slots as tests: a slot named with the suffix _data supplies rows to the
// slot it is named after, and init runs again before each row. No row can therefore see the tables
// or files of the row before it.
class TestFileReport : public QObject {
    Q_OBJECT

private:
    // Replaced in init. Destroying the old QTemporaryDir removes its folder, so the input,
    // calibration and export of one test are gone before the next one decodes.
    std::unique_ptr<QTemporaryDir> dir_;
    QString input_;

    // Runs the whole path once: write the input, decode it, gather the report. The view only
    // serves the decoder, since the report is read from the shared tables. The input name stays
    // the same, so a second call in one test replaces both the file and the tables of the first.
    FileReport DecodeAndReport(const QByteArray& bytes) {
        wodtest::WriteFile(input_, bytes);
        RecordingView view;
        DecodeWodFile(input_, view);
        return GatherFileReport(Telemetry());
    }

private slots:
    void init() {
        // Needed because the tables outlive a test; beforeAnyDecode relies on finding them as if
        // nothing had been decoded.
        ResetTelemetry();
        // Fixes the date format to the form "4 Dec 2009 13:10:55" whatever the machine's settings,
        // and undoes the German locale that datesInTheDefaultLocale leaves behind.
        QLocale::setDefault(QLocale::c());
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        input_ = dir_->filePath("orbit.wod");
        const QString calibration = dir_->filePath("TaviCoef.csv");
        SetCalibrationFilePath(calibration);
        // Only channels 1, 2 and 26 get a calibration, so any other number in a test's channel
        // list, such as 5, 7 or 0, must be reported as uncalibrated.
        QVERIFY(wodtest::WriteFile(
            calibration, (QStringList{wodtest::LinearCalibrationLine(1, "Battery", 1, 0.5),
                                      wodtest::LinearCalibrationLine(2, "Solar", 0, 1),
                                      wodtest::LinearCalibrationLine(26, "Temp", -10, 2)}
                              .join("\r\n") +
                          "\r\n")
                             .toUtf8()));
    }

    // The rows draw the line between an empty record and a used one: an identifier, a name or a
    // nonzero coefficient counts as content, while a unit, a description and Aux1 do not.
    void emptyCalibration_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing written") << "" << true;
        QTest::newRow("unit and description alone") << "unit" << true;
        QTest::newRow("negative zero coefficient") << "-0" << true;
        QTest::newRow("identifier") << "id" << false;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("A0") << "a0" << false;
        QTest::newRow("A5") << "a5" << false;
    }
    void emptyCalibration() {
        QFETCH(QString, field);
        QFETCH(bool, empty);
        CoefRecord rec;
        if (field == "unit") {
            rec.Unit = "V";
            rec.Description = "about";
            rec.Aux1 = 3;
        }
        // Negative zero compares equal to 0.0 though its bits differ, so this row would fail if
        // the records were compared bytewise.
        if (field == "-0") rec.A2 = -0.0;
        if (field == "id") rec.Id = "X";
        if (field == "name") rec.Name = "X";
        // Tiny but not zero: a test against zero with a tolerance would wrongly call this record
        // empty.
        if (field == "a0") rec.A0 = 1e-300;
        if (field == "a5") rec.A5 = -1;
        QCOMPARE(IsEmptyCalibration(rec), empty);
    }

    void facts_data() {
        QTest::addColumn<QByteArray>("wod");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        const Frames three{{300, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        // The consistent file most rows start from: three frames at 0, 60 and 120 seconds, with
        // the header's end on the last one. The implied count is (end - start) / interval + 1,
        // here 120 / 60 + 1 = 3.
        const QByteArray exact = wodtest::WodFile(kStart, kStart + 120, 60, {1, 2, 26}, three);

        QTest::newRow("count as the header implies") << exact << "Frames"
                                                     << "3 decoded, as the header implies";
        // 600 / 60 + 1 = 11 frames implied against 3 present. The decoded count comes from the
        // bytes in the file, not from the header.
        QTest::newRow("count the header implies differs")
            << wodtest::WodFile(kStart, kStart + 600, 60, {1, 2, 26}, three) << "Frames"
            << "3 decoded; the header implies 11";
        QTest::newRow("interval 0: no count")
            << wodtest::WodFile(kStart, kStart + 600, 0, {1, 2, 26}, three) << "Frames"
            << "3 decoded; the header implies no count: its interval is 0";
        QTest::newRow("end before start: no count")
            << wodtest::WodFile(kStart, kStart - 60, 60, {1, 2, 26}, three) << "Frames"
            << "3 decoded; the header implies no count: its end time is before its start time";
        // 90 / 60 is 1.5, so no count is given rather than a rounded one.
        QTest::newRow("span not whole intervals: no count")
            << wodtest::WodFile(kStart, kStart + 90, 60, {1, 2, 26}, three) << "Frames"
            << "3 decoded; the header implies no count: (end - start) / interval is not whole";
        // The + 1 in the formula matters here: a span of 0 still implies one frame.
        QTest::newRow("one frame at start == end")
            << wodtest::WodFile(kStart, kStart, 60, {1, 2, 26}, Frames{{1, 2, 3}}) << "Frames"
            << "1 decoded, as the header implies";

        QTest::newRow("nothing left over") << exact << "Left over"
                                           << "none";
        // A frame takes two bytes per channel, so 3 channels make 6 bytes. This row also pins the
        // singular "1 byte".
        QTest::newRow("one byte left over")
            << exact + QByteArray(1, '\x7F') << "Left over"
            << "1 byte after the last whole frame of 6 bytes: a partial frame, dropped";
        // With N = 3 channels, 5 bytes is the longest possible remainder; a sixth would complete a
        // fourth frame.
        QTest::newRow("2N - 1 bytes left over")
            << exact + QByteArray(5, '\x7F') << "Left over"
            << "5 bytes after the last whole frame of 6 bytes: a partial frame, dropped";

        QTest::newRow("regular frame times") << exact << "Frame times"
                                             << "no gaps or repeats";
        // With interval 0 all three frames fall at kStart. Frames 2 and 3 each repeat the one
        // before, which gives 2 repeats, the first at frame 2; frames count from 1.
        QTest::newRow("interval 0 repeats every time")
            << wodtest::WodFile(kStart, kStart, 0, {1, 2, 26}, three) << "Frame times"
            << "2 frames repeat the time of the frame before (first at frame 2)";
        QTest::newRow("one frame, nothing to compare")
            << wodtest::WodFile(kStart, kStart, 0, {1}, Frames{{1}}) << "Frame times"
            << "no gaps or repeats";

        QTest::newRow("end time is the last frame's")
            << exact << "End time"
            << "header 4 Dec 2009 13:12:55 UTC, last frame 4 Dec 2009 13:12:55 UTC "
               "(the same)";
        QTest::newRow("end time a frame later")
            << wodtest::WodFile(kStart, kStart + 180, 60, {1, 2, 26}, three) << "End time"
            << "header 4 Dec 2009 13:13:55 UTC, last frame 4 Dec 2009 13:12:55 UTC (the header's "
               "60 "
               "seconds later)";
        // The last frame is at kStart + 120 and the header ends at kStart + 119, so the difference
        // is 1 second, in the singular. The span is no whole number of intervals, yet the end
        // times are still compared.
        QTest::newRow("end time earlier")
            << wodtest::WodFile(kStart, kStart + 119, 60, {1, 2, 26}, three) << "End time"
            << "header 4 Dec 2009 13:12:54 UTC, last frame 4 Dec 2009 13:12:55 UTC (the header's 1 "
               "second earlier)";
        QTest::newRow("start time") << exact << "Start time"
                                    << "header 4 Dec 2009 13:10:55 UTC, first frame 4 Dec 2009 "
                                       "13:10:55 UTC";

        // A header and channel list with nothing after them still decode successfully. The
        // header's facts are reported, and "no frames" stands where a first or last frame time
        // would be.
        const QByteArray noFrames = wodtest::WodFile(kStart, kStart + 120, 60, {1, 2, 26}, {});
        QTest::newRow("no frames: start") << noFrames << "Start time"
                                          << "header 4 Dec 2009 13:10:55 UTC, no frames";
        QTest::newRow("no frames: end") << noFrames << "End time"
                                        << "header 4 Dec 2009 13:12:55 UTC, no frames";
        QTest::newRow("no frames: count") << noFrames << "Frames"
                                          << "0 decoded; the header implies 3";

        QTest::newRow("every channel calibrated") << exact << "Without calibration"
                                                  << "none";
        // Channels 1 and 26 have calibrations. Of 7, 5, 7, 5 each number is named once, at its
        // first place in the list, so 07 comes before 05 although 5 is smaller.
        QTest::newRow("uncalibrated channels once each, in list order")
            << wodtest::WodFile(kStart, kStart + 60, 60, {1, 7, 5, 7, 26, 5},
                                Frames{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}})
            << "Without calibration"
            << "2 channels: 07 (7), 05 (5)";
        QTest::newRow("channel 0 uncalibrated")
            << wodtest::WodFile(kStart, kStart, 60, {0}, Frames{{1}}) << "Without calibration"
            << "1 channel: 00 (0)";

        // 11 bytes of header, 3 of channel list and 3 frames of 6 bytes: 11 + 3 + 18 = 32.
        QTest::newRow("size") << exact << "Size"
                              << "32 bytes";
        QTest::newRow("interval") << exact << "Interval"
                                  << "60 seconds";
        QTest::newRow("channels") << exact << "Channels"
                                  << "3";
        QTest::newRow("decode complete") << exact << "Decode"
                                         << "complete";
    }
    // Each row must decode without failure, even those with an odd header: a contradictory time or
    // interval is something to report, not an error.
    void facts() {
        QFETCH(QByteArray, wod);
        QFETCH(QString, label);
        QFETCH(QString, text);
        const FileReport report = DecodeAndReport(wod);
        QVERIFY(!report.Failure);
        QVERIFY(report.FramesRead);
        const std::map<QString, QString> lines = LinesByLabel(report);
        // Checked before at(), which would throw on a missing label and hide which one it was.
        QVERIFY2(lines.count(label), qPrintable(label));
        QCOMPARE(lines.at(label), text);
    }

    // Fixes the order and wording of the lines together, which the single-line rows cannot. The
    // header ends at +120 but the second and last frame is at +60, hence 60 seconds later and 3
    // frames implied. The size is 14 + 12 + 4 = 30 bytes.
    void wholeTextOfAGoodFile() {
        const QByteArray bytes =
            wodtest::WodFile(kStart, kStart + 120, 60, {1, 2, 5}, Frames{{300, 2, 3}, {4, 5, 6}});
        const FileReport report = DecodeAndReport(bytes + QByteArray(4, '\0'));
        const QString exported = dir_->filePath("orbit.csv");
        const qint64 exportBytes = QFileInfo(exported).size();
        // QFileInfo gives size 0 for a file that does not exist, so without this line a missing
        // export could match a report of 0 bytes.
        QVERIFY(exportBytes > 0);
        QCOMPARE(report.ExportBytes, exportBytes);
        QCOMPARE(
            FileReportText(report),
            QString(
                "File: %1\n"
                "Size: 30 bytes\n"
                "Decode: complete\n"
                "Start time: header 4 Dec 2009 13:10:55 UTC, first frame 4 Dec 2009 13:10:55 UTC\n"
                "End time: header 4 Dec 2009 13:12:55 UTC, last frame 4 Dec 2009 13:11:55 UTC "
                "(the header's 60 seconds later)\n"
                "Interval: 60 seconds\n"
                "Channels: 3\n"
                "Frames: 2 decoded; the header implies 3\n"
                "Left over: 4 bytes after the last whole frame of 6 bytes: a partial "
                "frame, dropped\n"
                "Frame times: no gaps or repeats\n"
                "Without calibration: 1 channel: 05 (5)\n"
                "Export: %2, %3 bytes\n")
                .arg(input_, exported)
                .arg(exportBytes));
    }

    // The findings come last, one "Check" line each, after the facts they explain.
    void checksOfAFileThatIsNoWodFile() {
        // One file that breaks four rules at once: the end lies before the start, two frames share
        // interval 0, one byte is left over (14 + 12 + 1 = 27), and channel 1 is listed twice.
        const FileReport report = DecodeAndReport(
            wodtest::WodFile(kStart, kStart - 60, 0, {1, 2, 1}, Frames{{1, 2, 3}, {4, 5, 6}}) +
            "a");
        QCOMPARE(report.Checks.size(), std::size_t(4));
        QStringList lines = FileReportText(report).split('\n');
        // The text ends with a newline, so split leaves an empty last item. It has to go before
        // the last five lines, the export and the four checks, are counted from the end.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.mid(lines.size() - 5),
                 (QStringList{"Export: " + dir_->filePath("orbit.csv") + ", " +
                                  QString::number(report.ExportBytes) + " bytes",
                              "Check: the end time, 4 Dec 2009 13:09:55 UTC, is before the start "
                              "time, 4 Dec 2009 13:10:55 UTC",
                              "Check: the interval is 0 with 2 frames: all of them have the same "
                              "time",
                              "Check: the size, 27 bytes, is not the header and channel list (14 "
                              "bytes) and whole frames of 6 bytes: 1 byte left over",
                              "Check: channel numbers repeat in the list: 01 (1) 2 times"}));
        // A file that ends before the header's end was cut off, not made up.
        QVERIFY(
            DecodeAndReport(
                wodtest::WodFile(kStart, kStart + 600, 60, {1, 2}, Frames{{1, 2}, {3, 4}}) + "abc")
                .Checks.empty());
    }

    // The report is gathered a second time from unchanged tables. The export is looked up on disk
    // at that moment, so its line follows what is there now rather than what the decode wrote.
    void exportGoneSinceTheDecode() {
        DecodeAndReport(wodtest::WodFileOfFrames({1}, 2));
        QVERIFY(QFile::remove(dir_->filePath("orbit.csv")));
        const FileReport report = GatherFileReport(Telemetry());
        QCOMPARE(LinesByLabel(report).at("Export"),
                 dir_->filePath("orbit.csv") + ", no longer there");
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");
        // Each expected text is the entire report: after a failure only the file, size, decode and
        // export lines remain. The %1 in the first is filled in by the test, since the folder
        // differs on each run.
        QTest::newRow("file not found")
            << "missing"
            << QStringList{"File: %1", "Size: not read",
                           "Decode: ended early: Error # 53, File not found",
                           "Export: not written: the decode ended early"};
        QTest::newRow("shorter than its header")
            << "short"
            << QStringList{"File: %1", "Size: 5 bytes",
                           "Decode: ended early: Error # 9, Subscript out of range",
                           "Export: not written: the decode ended early"};
        // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold. The 11-byte
        // header and its one channel byte are all present, so the size is known and only the time
        // fails.
        QTest::newRow("start time overflows")
            << "overflow"
            << QStringList{"File: %1", "Size: 12 bytes", "Decode: ended early: Error # 6, Overflow",
                           "Export: not written: the decode ended early"};
    }
    void failures() {
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);
        // A good file first: a failed decode must not report what the tables still hold of it.
        DecodeAndReport(wodtest::WodFileOfFrames({1, 2}, 4));
        if (kind == "missing") {
            // Decoded directly here because DecodeAndReport would write the file again and it
            // would no longer be missing.
            QVERIFY(QFile::remove(input_));
            RecordingView view;
            DecodeWodFile(input_, view);
        } else if (kind == "short") {
            DecodeAndReport(QByteArray(5, '\1'));
        } else {
            DecodeAndReport(wodtest::WodHeader(0x80000000u, 0, 1, 1) + QByteArray(1, '\1'));
        }
        const FileReport report = GatherFileReport(Telemetry());
        QVERIFY(!report.FramesRead);
        expected[0] = expected[0].arg(input_);
        QCOMPARE(FileReportText(report), expected.join('\n') + '\n');
    }

    void exportThatCannotBeWritten() {
        // A folder with the export's name stands in its way, so the file cannot be created there.
        QVERIFY(QDir(dir_->path()).mkdir("orbit.csv"));
        const FileReport report = DecodeAndReport(wodtest::WodFileOfFrames({1, 2}, 4));
        QVERIFY(report.FramesRead);
        // An empty path marks that no export exists, even though FramesRead is true; the two are
        // independent.
        QVERIFY(report.ExportPath.isEmpty());
        const std::map<QString, QString> lines = LinesByLabel(report);
        // The decode itself ended well; only its export could not be written.
        QCOMPARE(lines.at("Decode"), "complete");
        // WodFileOfFrames puts the header's end one interval after the last frame, which is why 4
        // frames go with 5 implied below.
        QCOMPARE(lines.at("Export"), "not written: Path/File access error (Error # 75)");
        // The frames were all read, so their facts stand.
        QCOMPARE(lines.at("Frames"), "4 decoded; the header implies 5");
    }

    void beforeAnyDecode() {
        QCOMPARE(FileReportText(GatherFileReport(Telemetry())), "File: none decoded yet\n");
    }

    void datesInTheDefaultLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const FileReport report = DecodeAndReport(wodtest::WodFileOfFrames({1}, 1, 0, kStart, 60));
        QCOMPARE(LinesByLabel(report).at("Start time"),
                 "header " + GeneralDateTimeText(UnixToDate(kStart)) + " UTC, first frame " +
                     GeneralDateTimeText(UnixToDate(kStart)) + " UTC");
        // The comparison above builds its expected text with GeneralDateTimeText, so it would also
        // pass if that function ignored the locale. This line makes sure that the German form is
        // really used.
        QVERIFY(LinesByLabel(report).at("Start time").contains("04.12.2009"));
    }

    // The samples 0 and 65535 are the ends of the 16-bit unsigned range, so a signed or narrowed
    // copy would show up here.
    void decoderKeepsTheRawSamples() {
        const Frames frames{{300, 0, 65535}, {4, 5, 6}};
        DecodeAndReport(wodtest::WodFile(kStart, kStart + 60, 60, {1, 2, 26}, frames));
        const TelemetryTables& t = Telemetry();
        QVERIFY(t.FramesComplete);
        // The tables count frames and channels from 1 while the test's vectors count from 0, hence
        // the - 1 on both indexes.
        for (int k = 1; k <= 2; ++k)
            for (int j = 1; j <= 3; ++j)
                QCOMPARE(t.RawTable[k][j], frames[std::size_t(k - 1)][std::size_t(j - 1)]);
        // The raw value 300 is kept beside its converted one: converting it again with the same
        // coefficients must give exactly what the decoder stored.
        QCOMPARE(t.FrameTable[1].Values[1], ConvertSample(t.CoefTable[1], 300));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// file.
QTEST_GUILESS_MAIN(TestFileReport)
#include "test_file_report.moc"
