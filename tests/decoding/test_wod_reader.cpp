// The pure readers against the open command: the same file gives the same header, channel list,
// frames and failure number, and the same calibration bytes the same records.

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"
#include "recording_view.h"
#include "wod_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace wod;
using Frames = std::vector<std::vector<std::uint16_t>>;

namespace {

// Gives n consecutive channel numbers from first on, so Channels(129) is 1 to 129, ending at the
// highest number the rows below expect to be accepted.
std::vector<std::uint8_t> Channels(int n, int first = 1) {
    std::vector<std::uint8_t> channels;
    for (int i = 0; i < n; ++i) channels.push_back(std::uint8_t(first + i));
    return channels;
}

// Samples that differ from frame to frame and column to column.
QByteArray NoisyFile(std::uint32_t start, std::uint16_t interval,
                     const std::vector<std::uint8_t>& channels, int frames) {
    Frames rows;
    // The fixed seed makes each run build the same bytes, so a failing row can be repeated.
    std::uint32_t seed = 12345;
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint16_t> row;
        for (std::size_t j = 0; j < channels.size(); ++j) {
            // Unsigned arithmetic wraps at 32 bits by definition. The sample comes from the upper
            // half because the low bits of such a generator repeat after short cycles.
            seed = seed * 1103515245u + 12345u;
            row.push_back(std::uint16_t(seed >> 16));
        }
        rows.push_back(row);
    }
    // The end time is start plus frames times interval, modulo 2^32: 3 frames of 60 from
    // 1259932255 end at 1259932435.
    return wodtest::WodFile(start, start + std::uint32_t(frames) * interval, interval, channels,
                            rows);
}

// The number of the error box the decode showed with the input as subject, 0 for none.
int DecodeErrorNumber(const wodtest::RecordingView& view, const QString& input) {
    for (const QString& text : view.Errors) {
        if (!text.startsWith("The following error with " + input + " occured")) continue;
        // "Error # " is 8 characters long, so the number starts at at + 8 and runs to the line
        // break: "Error # 53\r\n" gives a length of 2 and the result 53.
        const qsizetype at = text.indexOf("Error # ");
        return text.mid(at + 8, text.indexOf("\r\n", at) - at - 8).toInt();
    }
    return 0;
}

bool SameRecord(const CoefRecord& a, const CoefRecord& b) {
    // Compares the bits and not the values: 0.0 and -0.0 count as different, and a NaN equals one
    // with the same bits. The two ways of reading must therefore agree to the last digit.
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.Id == b.Id && a.Number == b.Number && a.Name == b.Name && same(a.A0, b.A0) &&
           same(a.A1, b.A1) && same(a.A2, b.A2) && same(a.A3, b.A3) && same(a.A4, b.A4) &&
           same(a.A5, b.A5) && a.Unit == b.Unit && same(a.Aux1, b.Aux1) && same(a.Aux2, b.Aux2) &&
           a.Description == b.Description;
}

}  // namespace

// Qt Test runs init and cleanup around each data row, so a row starts from reset tables, a new
// folder and a fresh calibration file, and rows don't depend on their order.
class TestWodReader : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString input_;
    QString calibration_;

private slots:
    void init() {
        // The tables are global. readTouchesNoTables relies on this reset to find them blank, and
        // calibrationSameAsLoad on finding no records of an earlier row.
        ResetTelemetry();
        QLocale::setDefault(QLocale::c());
        // Replacing the pointer destroys the previous QTemporaryDir, which removes that folder
        // with its files.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        input_ = dir_->filePath("orbit.bin");
        calibration_ = dir_->filePath("TaviCoef.csv");
        SetCalibrationFilePath(calibration_);
        QStringList lines;
        for (int c = 0; c <= 129; ++c) {
            // The first coefficient is the channel number, so a value converted with another
            // channel's record differs. The fourth is nonzero for even channels and the fifth for
            // multiples of 3: channel 6 has both, channel 1 neither.
            lines << wodtest::CalibrationLine("ID" + QString::number(c), QString::number(c),
                                              "Ch" + QString::number(c),
                                              {QString::number(c), "0.5", "1e-6",
                                               c % 2 ? "0" : "1e-12", c % 3 ? "0" : "1e-19", "0"});
        }
        QVERIFY(wodtest::WriteFile(calibration_, (lines.join("\r\n") + "\r\n").toUtf8()));
    }
    // Runs after a failed row too, so the global path doesn't keep pointing into a folder that is
    // about to go.
    void cleanup() { SetCalibrationFilePath(QString()); }

    void sameAsOpenCommand_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        QTest::newRow("three frames") << NoisyFile(1259932255, 60, {1, 2, 26}, 3) << 0;
        QTest::newRow("no frames") << NoisyFile(1259932255, 60, {1, 2}, 0) << 0;
        // Covers both ends of the accepted channel range and a repeated channel, which must stay
        // two separate columns.
        QTest::newRow("channel 0 and 129, one twice")
            << NoisyFile(1259932255, 30, {0, 129, 5, 5}, 20) << 0;
        // A frame of three channels takes 6 bytes, so 1 to 5 extra bytes never make a fifth frame.
        // They must be dropped without an error.
        for (int extra = 1; extra <= 5; ++extra) {
            QTest::addRow("cut frame +%d", extra)
                << NoisyFile(1259932255, 60, {1, 2, 3}, 4) + QByteArray(extra, '\x7F') << 0;
        }
        // The read past the last whole frame takes a slot as well: 5999 frames use slot 6000, the
        // last one there is, while 6000 frames need slot 6001 and fail.
        QTest::newRow("5999 frames") << NoisyFile(1000, 1, {1}, 5999) << 0;
        QTest::newRow("6000 frames") << NoisyFile(1000, 1, {1}, 6000) << 9;
        QTest::newRow("129 channels") << NoisyFile(1000, 1, Channels(129), 3) << 0;
        // Byte 10 of the header is the channel count. It goes from 129 to 130 while the list in
        // the file keeps its 129 entries.
        QTest::newRow("130 channels")
            << NoisyFile(1000, 1, Channels(129), 3).replace(10, 1, "\x82") << 9;
        QTest::newRow("channel 130") << NoisyFile(1000, 1, {1, 130}, 3) << 9;
        QTest::newRow("no channels") << wodtest::WodHeader(1000, 2000, 10, 0) << 9;
        // Slot k has the time start + (k - 1) * interval. The start lies 255 below the signed
        // 32-bit limit, so slot 6, at +300, overflows long before the slots run out.
        QTest::newRow("no channels, time overflows")
            << wodtest::WodHeader(0x7FFFFF00u, 0, 60, 0) << 6;
        // Seven bytes end inside the end time, so the interval and the channel count are absent.
        QTest::newRow("header cut") << wodtest::WodHeader(1000, 2000, 10, 2).left(7) << 9;
        QTest::newRow("list cut") << wodtest::WodHeader(1000, 2000, 10, 3) + "\x01\x02" << 9;
        QTest::newRow("empty") << QByteArray() << 9;
        QTest::newRow("start time overflows") << NoisyFile(0x80000000u, 60, {1}, 2) << 6;
        // Byte 7 is the top byte of the little-endian end time: 1120 becomes 0x80000460, beyond
        // the signed 32-bit range.
        QTest::newRow("end time overflows")
            << NoisyFile(1000, 60, {1}, 2).replace(7, 1, "\x80") << 6;
        // The slot of the read past the end: 3 whole frames, slot 4 overflows.
        QTest::newRow("slot past the end overflows")
            << NoisyFile(0x7FFFFFFFu - 3 * 60 + 1, 60, {1}, 3) << 6;
        // Slot 4, the read past the end, gets exactly 0x7FFFFFFF, the largest time that fits. One
        // second more is the row above.
        QTest::newRow("last slot fits") << NoisyFile(0x7FFFFFFFu - 3 * 60, 60, {1}, 3) << 0;
        QTest::newRow("interval 0") << NoisyFile(1000, 0, {1, 2}, 5) << 0;
    }
    void sameAsOpenCommand() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        QVERIFY(wodtest::WriteFile(input_, bytes));
        wodtest::RecordingView view;
        // Fills the global tables that serve as the expected values below. The pure read
        // afterwards leaves them alone, so the order keeps both results apart.
        DecodeWodFile(input_, view);
        QCOMPARE(DecodeErrorNumber(view, input_), error);

        const WodReadResult read = ReadWodFile(input_);
        QCOMPARE(read.Ok(), error == 0);
        if (error != 0) {
            QCOMPARE(read.Failure->Number(), error);
            // A failed row ends here, since the comparisons below need read.Data.
            return;
        }
        const WodFileData& data = *read.Data;
        const TelemetryTables& t = Telemetry();
        QCOMPARE(data.Header.StartTime, t.Header.StartTime);
        QCOMPARE(data.Header.EndTime, t.Header.EndTime);
        QCOMPARE(data.Header.Interval, t.Header.Interval);
        QCOMPARE(data.Header.ChannelCount, t.Header.ChannelCount);
        QCOMPARE(data.ChannelCount(), t.Header.ChannelCount);
        for (int j = 1; j <= data.ChannelCount(); ++j) {
            // Channels counts from 0, while the ChannelList of the tables counts from 1.
            QCOMPARE(int(data.Channels[std::size_t(j - 1)]), int(t.ChannelList[j]));
        }
        // The decode leaves its counter on the slot of the read past the end, one more than the
        // number of whole frames.
        QCOMPARE(data.FrameCount, t.FrameCounter - 1);
        // What remains after the 11-byte header, the channel list and the whole frames. For "cut
        // frame +5" that is 43 - 11 - 3 - 4 * 2 * 3 = 5.
        const std::size_t expectedDrop =
            data.ChannelCount() == 0
                ? 0
                : std::size_t(bytes.size()) - 11 - std::size_t(data.ChannelCount()) -
                      std::size_t(data.FrameCount) * 2 * std::size_t(data.ChannelCount());
        QCOMPARE(data.DroppedBytes, expectedDrop);

        const CalibrationRecords cal = ReadCalibrationFile(calibration_);
        QVERIFY(!cal.Failure);
        for (int k = 1; k <= data.FrameCount; ++k) {
            QCOMPARE(data.FrameTime(k), t.FrameTable[k].Time);
            for (int j = 1; j <= data.ChannelCount(); ++j) {
                const double value = ConvertSample((*cal.Table)[t.ChannelList[j]], data.Raw(k, j));
                // QCOMPARE on doubles allows a tiny relative difference, unlike the bitwise test
                // in SameRecord.
                QCOMPARE(value, t.FrameTable[k].Values[j]);
            }
        }
    }

    void readFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "missing.wod" << 53;
        // The path "." is the temporary folder itself: it exists but can't be read as a file, and
        // has its own number.
        QTest::newRow("folder") << "." << 75;
    }
    void readFailures() {
        QFETCH(QString, name);
        QFETCH(int, error);
        const WodReadResult read = ReadWodFile(dir_->filePath(name));
        QVERIFY(!read.Ok());
        QCOMPARE(read.Failure->Number(), error);
        QVERIFY(!read.Failure->Description().isEmpty());
    }

    // The pure read leaves the tables as they are.
    void readTouchesNoTables() {
        QVERIFY(wodtest::WriteFile(input_, NoisyFile(1259932255, 60, {1, 2}, 4)));
        QVERIFY(ReadWodFile(input_).Ok());
        QVERIFY(ReadCalibrationFile(calibration_).Table);
        QCOMPARE(Telemetry().FrameCounter, 0);
        QCOMPARE(Telemetry().Header.ChannelCount, 0);
        // The calibration file names channel 1 "Ch1", so a reader writing to the global table
        // would show here.
        QVERIFY(Telemetry().CoefTable[1].Name.isEmpty());
        QVERIFY(Telemetry().DecodedPath.isEmpty());
    }

    // Where a read stops and what it keeps for the decode to take its steps again: the slot of
    // the last read, the whole frames before it and the bytes that read gives.
    void readSteps_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<int>("channelsRead");
        QTest::addColumn<QByteArray>("slotBytes");
        const auto stop = [](WodReadStep step) { return int(step); };
        // Slot 4 finds 2 of its 4 bytes, and the rest of SlotBytes is filled with zeros. The
        // length is passed explicitly because a plain C string would end at the first zero byte.
        QTest::newRow("whole, 2 bytes past the last frame")
            << wodtest::WodFileOfFrames({1, 2}, 3, 7) + QByteArray("\x05\x06", 2)
            << stop(WodReadStep::Whole) << 4 << 0 << 3 << 2 << QByteArray("\x05\x06\0\0", 4);
        QTest::newRow("start time overflows")
            << wodtest::WodFileOfFrames({1}, 1, 0, 0x80000000u) << stop(WodReadStep::StartTime) << 0
            << 0 << 0 << 0 << QByteArray();
        QTest::newRow("end time overflows")
            << wodtest::WodFile(5, 0x80000000u, 1, {1}, Frames{{1}}) << stop(WodReadStep::EndTime)
            << 0 << 0 << 0 << 0 << QByteArray();
        // The list stops at entry 131 although the file has bytes for it, and the 130 channels
        // before it are kept.
        QTest::newRow("131 channels, 140 bytes of list")
            << wodtest::WodHeader(0, 0, 1, 131) + QByteArray(140, 1)
            << stop(WodReadStep::ChannelList) << 0 << 0 << 0 << 130 << QByteArray();
        // One of three list entries is present, yet the channel count stays 3, so the slot is 6
        // zero bytes. The stop is reported with slot 0.
        QTest::newRow("channel list cut short")
            << wodtest::WodHeader(0, 0, 1, 3) + '\x01' << stop(WodReadStep::FrameSlot) << 0 << 0
            << 0 << 3 << QByteArray(6, 0);
        // The list itself accepts channel 130. The stop comes only when column 3 of the first
        // frame is reached, with the bytes of the whole slot already taken.
        QTest::newRow("third column beyond the table")
            << wodtest::WodFile(0, 0, 1, {1, 2, 130}, Frames{{1, 2, 3}})
            << stop(WodReadStep::Channel) << 1 << 3 << 0 << 3
            << QByteArray("\x01\0\x02\0\x03\0", 6);
        // The start is 100 below the limit: slot 2 at +60 fits, slot 3 at +120 doesn't, so two of
        // the five frames are kept.
        QTest::newRow("time of slot 3 overflows")
            << wodtest::WodFile(0x7FFFFFFFu - 100, 0, 60, {1}, Frames(5, {0x0102}))
            << stop(WodReadStep::FrameSlot) << 3 << 0 << 2 << 1 << QByteArray("\x02\x01", 2);
        // With start 0 and interval 1 the times stay small, so it is the number of slots that ends
        // this read.
        QTest::newRow("6001 slots")
            << wodtest::WodFileOfFrames({1}, 6001, 0x0304, 0, 1) << stop(WodReadStep::FrameSlot)
            << 6001 << 0 << 6000 << 1 << QByteArray("\x04\x03", 2);
        // Frames without channels take no bytes, so the end of the data never stops the read. It
        // goes on until slot 6001.
        QTest::newRow("no channels")
            << wodtest::WodHeader(0, 0, 1, 0) << stop(WodReadStep::FrameSlot) << 6001 << 0 << 6000
            << 0 << QByteArray();
    }
    void readSteps() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, stop);
        QFETCH(int, slot);
        QFETCH(int, column);
        QFETCH(int, framesBefore);
        QFETCH(int, channelsRead);
        QFETCH(QByteArray, slotBytes);
        const WodReadResult read = ParseWodBytes(bytes, WodReadDepth::Steps);
        QVERIFY(read.Steps);
        const WodReadSteps& steps = *read.Steps;
        QCOMPARE(int(steps.Stop), stop);
        QCOMPARE(read.Ok(), steps.Stop == WodReadStep::Whole);
        QCOMPARE(steps.Slot, slot);
        QCOMPARE(steps.Column, column);
        // A successful read has its frames in Data, a stopped one keeps those before the stop in
        // Before.
        const WodFileData& file = read.Ok() ? *read.Data : steps.Before;
        QCOMPARE(file.FrameCount, framesBefore);
        QCOMPARE(file.Channels.size(), std::size_t(channelsRead));
        QCOMPARE(file.Samples.size(), std::size_t(framesBefore * channelsRead));
        for (int k = 1; k <= framesBefore; ++k) {
            for (int j = 1; j <= channelsRead; ++j) {
                // Offset of a sample: header, channel list, then two bytes per sample, frame by
                // frame. With 2 channels, frame 2 column 1 lies at 11 + 2 + 2 * 2 = 17.
                const qsizetype at = 11 + channelsRead + 2 * ((k - 1) * channelsRead + j - 1);
                // The bytes go through uint8_t because char may be signed, and a value from 0x80
                // up would then spill ones into the high byte.
                QCOMPARE(file.Raw(k, j),
                         std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8));
            }
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(steps.SlotBytes.data()),
                            qsizetype(steps.SlotBytes.size())),
                 slotBytes);
        // The header bytes are kept even when the start or end time is refused.
        for (std::size_t i = 0; i < steps.HeaderBytes.size(); ++i)
            QCOMPARE(steps.HeaderBytes[i],
                     std::uint8_t(i < std::size_t(bytes.size()) ? bytes[qsizetype(i)] : 0));
        // The plain read keeps nothing of it, and fails or succeeds alike.
        const WodReadResult plain = ParseWodBytes(bytes);
        QVERIFY(!plain.Steps);
        QCOMPARE(plain.Ok(), read.Ok());
        // 0 stands for no failure on both sides, so an empty optional is never read.
        QCOMPARE(plain.Failure.has_value() ? plain.Failure->Number() : 0,
                 read.Failure.has_value() ? read.Failure->Number() : 0);
    }

    void calibrationSameAsLoad_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        // One line ends in CRLF and the other in LF alone, and both must be accepted. The closing
        // break lets the rows below append a further line.
        const QString good = wodtest::LinearCalibrationLine(1, "Battery", 1, 0.5) + "\r\n" +
                             wodtest::LinearCalibrationLine(7, "Temp", -40, 0.02) + "\n";
        QTest::newRow("good") << good.toUtf8() << 0;
        QTest::newRow("later row wins")
            << (good + wodtest::LinearCalibrationLine(1, "Again", 2, 3)).toUtf8() << 0;
        // The line of commas after NOTES must raise no error, as reading ends before it.
        QTest::newRow("notes end it") << (good + "NOTES\r\n,,,").toUtf8() << 0;
        QTest::newRow("semicolons")
            << wodtest::CalibrationLine("B", "3", "Bus", {"1", "2", "0", "0", "0", "0"}, "V", "",
                                        u';')
                   .toUtf8()
            << 0;
        // 0xB0 is the degree sign in Windows-1252 but invalid alone in UTF-8. The literal is split
        // because "\xB0C" would be taken as one hex escape.
        QTest::newRow("windows-1252") << QByteArray(
                                             "T,2,Temp\xB0,0,1,0,0,0,0,\xB0"
                                             "C,0,0,x")
                                      << 0;
        QTest::newRow("empty") << QByteArray() << 62;
        // The mark doesn't count as content, so the result is the same as for an empty file.
        QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << 62;
        QTest::newRow("short line") << (good + "A,2,B\r\n").toUtf8() << 9;
        QTest::newRow("empty line") << (good + "\r\n\r\n").toUtf8() << 9;
        QTest::newRow("channel 130")
            << (good + wodtest::LinearCalibrationLine(130, "X", 0, 1)).toUtf8() << 9;
        // Fails at A2: the earlier fields of the record stay written.
        QTest::newRow("not a number part way")
            << (good + wodtest::CalibrationLine("P", "9", "Part", {"1", "2", "x", "0", "0", "0"}))
                   .toUtf8()
            << 13;
        // 1e999 exceeds the largest double, about 1.8e308, and must give a number other than that
        // for text that is no number.
        QTest::newRow("overflow") << (good + "Q,4,Q,1e999,0,0,0,0,0,V,0,0,d").toUtf8() << 6;
    }
    void calibrationSameAsLoad() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        QVERIFY(wodtest::WriteFile(calibration_, bytes));
        wodtest::RecordingView view;
        view.CheckCaptions = false;
        // Loads from the path set in init, so the row's bytes must have replaced the default file
        // by now.
        LoadCoefficients(view);
        QCOMPARE(view.Errors.size(), error == 0 ? 0 : 1);
        // The line break belongs to the search text: without it, error 6 would also match "Error #
        // 62".
        if (error != 0) QVERIFY(view.Errors[0].contains(QString("Error # %1\r\n").arg(error)));

        for (const CalibrationRecords& cal :
             {ParseCalibration(bytes), ReadCalibrationFile(calibration_)}) {
            QCOMPARE(cal.Failure ? cal.Failure->Number() : 0, error);
            // Runs for failed rows too: the records read before the failure must be equal in both
            // tables, and channels without a line must be equally blank.
            for (int c = 0; c <= kMaxChannelNumber; ++c) {
                QVERIFY2(SameRecord((*cal.Table)[c], Telemetry().CoefTable[c]),
                         qPrintable(QString("channel %1").arg(c)));
            }
        }
    }

    void calibrationFileMissing() {
        const CalibrationRecords cal = ReadCalibrationFile(dir_->filePath("none.csv"));
        QVERIFY(cal.Failure);
        QCOMPARE(cal.Failure->Number(), 53);
        // Even a failed open returns a table, with blank records, so it can be indexed without
        // checking Failure first.
        QVERIFY(cal.Table);
        QVERIFY((*cal.Table)[1].Name.isEmpty());
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include that follows is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWodReader)
#include "test_wod_reader.moc"
