// The checks that tell a file that decodes from a WOD file: each finding on a small file made for
// it, plausible files (the samples among them) giving none, and the decode and the pure read
// finding the same.

#include "decoding/file_checks.h"

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"
#include "recording_view.h"
#include "wod_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace wod;
using Frames = std::vector<std::vector<std::uint16_t>>;
using Kind = FileCheck::Kind;

// QTest columns and QFETCH pass their values through Qt's metatype system, so this list type has
// to be declared to it. The macro specialises a Qt template and must stand at global scope, ahead
// of the first use.
Q_DECLARE_METATYPE(std::vector<wod::FileCheck::Kind>)

namespace {

constexpr std::uint32_t kStart = 1259932255;  // 2009-12-04 13:10:55

// With two bytes a sample these are 18 bytes of frames. At an interval of 60 the three frames span
// 120, so kStart + 120 is the end time that fits them exactly.
const Frames kThree{{300, 2, 3}, {4, 5, 6}, {7, 8, 9}};

// Keeps order and duplicates, so comparing the result also pins the order in which the checks
// report.
std::vector<Kind> KindsOf(const std::vector<FileCheck>& checks) {
    std::vector<Kind> kinds;
    for (const FileCheck& check : checks) kinds.push_back(check.What);
    return kinds;
}

QStringList TextsOf(const std::vector<FileCheck>& checks) {
    QStringList texts;
    for (const FileCheck& check : checks) texts << check.Text;
    return texts;
}

// 32 channels numbered by the printable bytes " " .. "?", times and interval of printable bytes,
// samples "AA": a file whose every byte is printable and whose header holds nothing odd.
QByteArray PrintableWod(int frames) {
    // The 32 numbers are all different, so no repeat is reported, and the count byte is itself
    // 0x20, a space.
    std::vector<std::uint8_t> channels;
    for (std::uint8_t c = 0x20; c < 0x40; ++c) channels.push_back(c);
    // The numbers are stored low byte first, so the file begins "DCBA", "HGFE", "ij". The end is
    // above the start and the interval is not 0, which leaves the text finding alone. The size is
    // 11 + 32 + 64 bytes per frame: 171 for two frames, 555 for eight.
    return wodtest::WodFile(0x41424344, 0x45464748, 0x6A69, channels,
                            Frames(std::size_t(frames), std::vector<std::uint16_t>(32, 0x4141)));
}

std::vector<FileCheck> ReadChecks(const QByteArray& bytes) {
    const WodReadResult read = ParseWodBytes(bytes);
    // QVERIFY returns without a value and so cannot be used in a function that returns one. A
    // fixture that does not parse ends the whole test program instead.
    if (!read.Ok()) qFatal("the fixture does not read: error %d", read.Failure->Number());
    return CheckWodFile(FactsOf(*read.Data, bytes));
}

}  // namespace

class TestFileChecks : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    // Runs before every data row, so each row starts with fresh telemetry, a folder of its own and
    // a calibration file in it.
    void init() {
        ResetTelemetry();
        // The expected texts hold English month names and plain digits; the machine's own locale
        // must not alter them.
        QLocale::setDefault(QLocale::c());
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        const QString calibration = dir_->filePath("TaviCoef.csv");
        SetCalibrationFilePath(calibration);
        QVERIFY(wodtest::WriteFile(
            calibration, (wodtest::LinearCalibrationLine(1, "Battery", 0, 1) + "\r\n").toUtf8()));
    }
    // The calibration path is process-wide and points into the folder, so it is cleared before the
    // folder is deleted.
    void cleanup() {
        SetCalibrationFilePath(QString());
        dir_.reset();
    }

    // An empty list of kinds means the file must pass without a finding. An empty text means the
    // wording is not compared for that row.
    void findings_data() {
        QTest::addColumn<QByteArray>("wod");
        QTest::addColumn<std::vector<Kind>>("kinds");
        QTest::addColumn<QString>("text");  // of the first finding

        const QByteArray exact = wodtest::WodFile(kStart, kStart + 120, 60, {1, 2, 26}, kThree);
        QTest::newRow("good file") << exact << std::vector<Kind>{} << "";
        QTest::newRow("good file without frames")
            << wodtest::WodFile(kStart, kStart, 60, {1, 2, 26}, {}) << std::vector<Kind>{} << "";
        // The times imply 180 / 60 + 1 = 4 frames and three are there, so the 3 spare bytes count
        // as the start of the fourth, not as a wrong size.
        QTest::newRow("cut off inside its last frame")
            << wodtest::WodFile(kStart, kStart + 180, 60, {1, 2, 26}, kThree) + "abc"
            << std::vector<Kind>{} << "";
        // Here the times imply 101 frames. One spare byte after the third is still a cut-off file,
        // however many frames are lacking.
        QTest::newRow("cut off frames before its end")
            << wodtest::WodFile(kStart, kStart + 6000, 60, {1, 2, 26}, kThree) + "a"
            << std::vector<Kind>{} << "";
        QTest::newRow("end time equal to the start")
            << wodtest::WodFile(kStart, kStart, 60, {1}, Frames{{1}}) << std::vector<Kind>{} << "";
        QTest::newRow("interval 0 without frames")
            << wodtest::WodFile(kStart, kStart, 0, {1, 2}, {}) << std::vector<Kind>{} << "";

        // Only the end time is off: the 32 bytes are still 14 of header and channel list plus
        // three whole frames of 6, so no size finding joins it.
        QTest::newRow("end before start")
            << wodtest::WodFile(kStart, kStart - 60, 60, {1, 2, 26}, kThree)
            << std::vector<Kind>{Kind::EndBeforeStart}
            << "the end time, 4 Dec 2009 13:09:55 UTC, is before the start time, 4 Dec 2009 "
               "13:10:55 UTC";
        QTest::newRow("interval 0 with frames")
            << wodtest::WodFile(kStart, kStart, 0, {1, 2, 26}, kThree)
            << std::vector<Kind>{Kind::ZeroInterval}
            << "the interval is 0 with 3 frames: all of them have the same time";
        QTest::newRow("interval 0 with one frame")
            << wodtest::WodFile(kStart, kStart, 0, {1}, Frames{{1}})
            << std::vector<Kind>{Kind::ZeroInterval} << "the interval is 0 with 1 frame";
        // 120 / 60 + 1 = 3 frames are implied and all three are present. The extra byte cannot
        // belong to a cut-off frame, so it is reported.
        QTest::newRow("a byte after every frame the header implies")
            << exact + "a" << std::vector<Kind>{Kind::Size}
            << "the size, 33 bytes, is not the header and channel list (14 bytes) and whole "
               "frames of 6 bytes: 1 byte left over";
        // 90 is not a multiple of 60, so the times give no frame count that could explain the rest
        // as a cut. 37 - 14 = 23 bytes make three frames of 6 with 5 left over.
        QTest::newRow("bytes left over, no count implied")
            << wodtest::WodFile(kStart, kStart + 90, 60, {1, 2, 26}, kThree) + "abcde"
            << std::vector<Kind>{Kind::Size}
            << "the size, 37 bytes, is not the header and channel list (14 bytes) and whole "
               "frames of 6 bytes: 5 bytes left over";
        // Each number is given in hex and decimal with its count. Channel 2 occurs once and is
        // left out.
        QTest::newRow("repeated channel numbers")
            << wodtest::WodFile(kStart, kStart, 60, {1, 26, 1, 2, 1, 26}, {})
            << std::vector<Kind>{Kind::RepeatedChannels}
            << "channel numbers repeat in the list: 01 (1) 3 times, 1A (26) 2 times";
        // Eight numbers repeat; the text names six and sums up the other two, which bounds its
        // length.
        QTest::newRow("many repeated channel numbers")
            << wodtest::WodFile(kStart, kStart, 60,
                                {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, {})
            << std::vector<Kind>{Kind::RepeatedChannels}
            << "channel numbers repeat in the list: 01 (1) 2 times, 02 (2) 2 times, 03 (3) 2 "
               "times, 04 (4) 2 times, 05 (5) 2 times, 06 (6) 2 times and 2 more";
        // The file is shorter than the 256 bytes looked at, so the text says "all its". The quote
        // is 40 characters long, then an ellipsis.
        QTest::newRow("all of it printable")
            << PrintableWod(2) << std::vector<Kind>{Kind::Text}
            << "all its 171 bytes read as text: \"DCBAHGFEij  !\"#$%&'()*+,-./0123456789:;<"
               "\u2026\"";
        QTest::newRow("its first bytes printable")
            << PrintableWod(8) << std::vector<Kind>{Kind::Text}
            << "its first 256 bytes read as text: \"DCBAHGFEij  !\"#$%&'()*+,-./0123456789:;<"
               "\u2026\"";
        // Line breaks and tabs still count as text. The quote ends at the first line break, after
        // 20 characters, and has no ellipsis. Bytes 20 and 30 lie in the channel list, where 10
        // and 9 are new numbers and so cause no repeat.
        QByteArray lines = PrintableWod(8);
        lines[20] = '\n';
        lines[30] = '\t';
        lines[60] = '\r';
        QTest::newRow("lines of text") << lines << std::vector<Kind>{Kind::Text}
                                       << "its first 256 bytes read as text: \"DCBAHGFEij  !\"#$%&"
                                          "'(\"";
        // Bytes 255 and 256 are the two sides of the limit: the last byte looked at and the first
        // one ignored. Both fall among the samples, so the header stays as it was.
        QByteArray control = PrintableWod(8);
        control[255] = '\x1B';
        QTest::newRow("a control byte among the first") << control << std::vector<Kind>{} << "";
        control = PrintableWod(8);
        control[256] = '\x1B';
        QTest::newRow("a control byte after the first")
            << control << std::vector<Kind>{Kind::Text} << "";
    }
    void findings() {
        QFETCH(QByteArray, wod);
        QFETCH(std::vector<Kind>, kinds);
        QFETCH(QString, text);
        const std::vector<FileCheck> read = ReadChecks(wod);
        QCOMPARE(KindsOf(read), kinds);
        // The kinds have matched by now, or QCOMPARE would have returned, so a non-empty expected
        // list means that front() exists.
        if (!kinds.empty() && !text.isEmpty()) QCOMPARE(read.front().Text, text);

        // The decode of the same bytes finds the same.
        const QString path = dir_->filePath("orbit.wod");
        QVERIFY(wodtest::WriteFile(path, wod));
        wodtest::RecordingView view;
        DecodeWodFile(path, view);
        // An incomplete decode yields no findings at all, so without this check the rows that
        // expect none could pass for the wrong reason.
        QVERIFY(Telemetry().FramesComplete);
        QCOMPARE(TextsOf(CheckDecodedFile(Telemetry())), TextsOf(read));
    }

    void everyFindingOfAText() {
        // Calibration lines opened as a WOD file: the times are the bytes "EPS0" and "1,1,", the
        // interval "Ba", the channel count "t".
        QByteArray text;
        // Twelve lines take the text beyond 256 bytes, so the finding speaks of its first bytes
        // and not of all of them.
        for (int n = 1; n <= 12; ++n) {
            text +=
                wodtest::CalibrationLine(QString("EPS0%1").arg(n), QString::number(n), "Battery",
                                         {"0", "1", "0", "0", "0", "0"}, "V", "Battery voltage")
                    .toUtf8() +
                "\r\n";
        }
        // Read low byte first, "1,1," is less than "EPS0" because its highest byte is ',' (0x2C)
        // against '0' (0x30): the end comes before the start. "Ba" is not 0, so the interval gives
        // no finding.
        const std::vector<FileCheck> checks = ReadChecks(text);
        QCOMPARE(KindsOf(checks), (std::vector<Kind>{Kind::EndBeforeStart, Kind::Size,
                                                     Kind::RepeatedChannels, Kind::Text}));
        QCOMPARE(checks.back().Text,
                 QString("its first 256 bytes read as text: \"EPS01,1,Battery,0,1,0,0,0,0,V,0,0,"
                         "Batter\u2026\""));
        // The message has a heading and then one line per finding, in the order of the checks,
        // each with its first letter made a capital. The rest of each text is taken over
        // unchanged.
        const QStringList lines{"This may not be a WOD file:", "The" + checks[0].Text.mid(3),
                                "The" + checks[1].Text.mid(3), "Channel" + checks[2].Text.mid(7),
                                "Its" + checks[3].Text.mid(3)};
        QCOMPARE(CheckFileMessage(checks), lines.join('\n'));
    }

    // No sample trips a check, the cut-off one included; the calibration sample trips them all
    // but the interval's.
    void samples_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::vector<Kind>>("kinds");
        const std::vector<Kind> none;
        QTest::newRow("one orbit") << "vexal-2009-12-04.wod" << none;
        QTest::newRow("largest") << "vexal-2009-12-05-long.wod" << none;
        QTest::newRow("cut off") << "vexal-2009-12-06-truncated.wod" << none;
        QTest::newRow("calibration") << "TaviCoef.csv"
                                     << std::vector<Kind>{Kind::EndBeforeStart, Kind::Size,
                                                          Kind::RepeatedChannels, Kind::Text};
    }
    void samples() {
        QFETCH(QString, name);
        QFETCH(std::vector<Kind>, kinds);
        const QByteArray bytes = wodtest::ReadFile(QDir(VEXAL_SAMPLES_DIR).filePath(name));
        // Stops at a sample that could not be read, as ReadChecks would end the whole program on
        // bytes that do not parse.
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(KindsOf(ReadChecks(bytes)), kinds);
    }

    // The file has an end before its start and lists a channel twice, both findings in a complete
    // decode. The empty result therefore shows that the missing completeness alone holds them
    // back.
    void noFindingsWithoutEveryFrame() {
        const QString path = dir_->filePath("orbit.wod");
        // Channel 200 is beyond the calibration table: the decode ends early.
        QVERIFY(wodtest::WriteFile(path, wodtest::WodFile(kStart, kStart - 60, 0, {200, 200}, {})));
        wodtest::RecordingView view;
        DecodeWodFile(path, view);
        QVERIFY(!Telemetry().FramesComplete);
        QVERIFY(CheckDecodedFile(Telemetry()).empty());
    }
};

QTEST_GUILESS_MAIN(TestFileChecks)
#include "test_file_checks.moc"
