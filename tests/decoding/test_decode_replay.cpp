// The decode reads through ParseWodBytes() and takes its steps again from what that read. It
// must leave the tables, the calls on the view and the export exactly as the decode that parsed
// the bytes itself as it went (the oracle), from tables an earlier file left behind.

#include "decode_comparison.h"
#include "wod_fixtures.h"

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

using namespace wod;
using Frames = std::vector<std::vector<std::uint16_t>>;

namespace {

// Numbers run upward from first, so Channels(129) ends at 129, the highest number a calibration
// record here has, and Channels(130) goes one beyond it. The cast to one byte would wrap past 255.
std::vector<std::uint8_t> Channels(int n, int first = 1) {
    std::vector<std::uint8_t> channels;
    for (int i = 0; i < n; ++i) channels.push_back(std::uint8_t(first + i));
    return channels;
}

// Tables an earlier decode might have left: every entry holds something a decode that forgot
// to write it would show.
std::unique_ptr<TelemetryTables> LeftOverTables() {
    // The loops below start at 1, as the tables are counted from 1, and run to the last entry,
    // beyond what a short file reaches. That way an entry a decode should have left alone is
    // compared too.
    auto t = std::make_unique<TelemetryTables>();
    t->Header = {111, 222, 33, 44};
    // The remainder keeps the numbers between 0 and 49, so entry 50 holds 0 and entry 51 holds 1
    // again.
    for (int j = 1; j <= kMaxChannels; ++j) t->ChannelList[j] = std::int16_t(j % 50);
    // The product is cut to a byte: entry 37 gives 259 and holds 3.
    for (int v = 1; v <= kByteBufferSize; ++v) t->ByteBuffer[v] = std::uint8_t(v * 7);
    for (int k = 1; k <= kFrameSlots; ++k) {
        // A negative time cannot be mistaken for one of the frame times built from the start times
        // below, other than the overflowing ones.
        t->FrameTable[k].Time = -k;
        for (int j = 1; j <= kMaxChannels; ++j) {
            // The value tells its own place: row 12, column 34 holds 12.034, so a stale one in a
            // failure can be traced to its slot.
            t->FrameTable[k].Values[j] = k + j / 1000.0;
            // The product wraps at 65536: row 600, column 120 gives 72000 and holds 6464.
            t->RawTable[k][j] = std::uint16_t(k * j);
        }
    }
    t->FrameCounter = 17;
    t->DecodedPath = QStringLiteral("earlier.wod");
    t->FramesComplete = true;
    // Records the calibration file does not hold convert with what they kept.
    t->CoefTable[77].Name = QStringLiteral("Kept");
    // With these a raw 100 converts to 3 + 25 = 28, and the tiny fifth-order term makes a
    // difference in the last digits if that term is left out or summed in another order.
    t->CoefTable[77].A0 = 3;
    t->CoefTable[77].A1 = 0.25;
    t->CoefTable[77].A5 = 1e-22;
    t->CoefTable[1].A0 = 100;  // replaced by a load of the file
    return t;
}

// Channel 3 has the full polynomial and 129 is the last channel. Channels 77 and 78 are left out
// on purpose, since the rows that use them need a channel without a record in the file. The broken
// calibration further down keeps the first three lines, so their order matters.
const QStringList kCalibration{
    wodtest::LinearCalibrationLine(1, "Battery", 1, 0.5),
    wodtest::LinearCalibrationLine(2, "Solar", 0, 1),
    wodtest::CalibrationLine("ID3", "3", "Fifth",
                             {"144.17", "-1.0e-2", "4.5e-7", "-1.2e-11", "1.7e-16", "-9.9e-22"}),
    wodtest::LinearCalibrationLine(26, "Temp", -10, 2),
    wodtest::LinearCalibrationLine(129, "Last", -5, 0.25)};

}  // namespace

// The same list of files goes through the comparison under several settings; a row passes when the
// comparison returns no differences. A new file added to AddFiles() is thereby tested with the
// reloaded, the standing and the broken calibration.
class TestDecodeReplay : public QObject {
    Q_OBJECT

private:
    // Replaced by init() before a test row; destroying the old one removes its folder with the
    // calibration and export in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // The starting state handed to a comparison. It is built once, so a test must not change it or
    // later rows would start from something else.
    std::unique_ptr<TelemetryTables> before_;
    // Working space for a second set of tables, kept between rows so that it is allocated once.
    std::unique_ptr<TelemetryTables> scratch_;

    // A failed QVERIFY returns from this helper alone: the row is marked as failed, but the caller
    // goes on.
    void WriteCalibration(const QByteArray& text) {
        QVERIFY(wodtest::WriteFile(dir_->filePath("TaviCoef.csv"), text));
    }

    // The differences come back as text, one entry each, and are joined into the failure message,
    // so a failing row names the entries that differ.
    void Compare(const QByteArray& bytes, const wodtest::DecodeSetting& setting) {
        const QStringList found = wodtest::CompareWithOracle(dir_->filePath("orbit.bin"), bytes,
                                                             setting, *before_, *scratch_);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }

    // Every file the decoder tests build, good and malformed.
    static void AddFiles() {
        // The column name has to match the QFETCH in the three tests that share these rows.
        QTest::addColumn<QByteArray>("bytes");
        const auto row = [](const char* name, const QByteArray& bytes) {
            QTest::newRow(name) << bytes;
        };
        row("three channels, two frames", wodtest::WodFile(1259932255, 1259932375, 60, {1, 2, 26},
                                                           Frames{{300, 2, 3}, {4, 5, 6}}));
        // The two bytes 2C 01 make 0x012C, that is 300; read high byte first they would make
        // 11265.
        row("low byte first", wodtest::WodHeader(0, 0, 1, 1) + '\x01' + QByteArray("\x2C\x01", 2));
        // Every byte differs from its neighbours, so a swapped or shifted field shows: the start
        // time is 0x04030201, the end time 0x08070605 and the interval 0x0A09, followed by one
        // channel, number 1.
        row("header fields little-endian",
            QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x01\x01", 12));
        // A frame of three channels takes six bytes, so 0 to 5 extra bytes cover every length a
        // cut last frame can have.
        for (int extra = 0; extra <= 5; ++extra) {
            QTest::addRow("N=3 K=4 +%d", extra)
                << wodtest::WodFileOfFrames({1, 2, 3}, 4, 7) + QByteArray(extra, '\x05');
        }
        row("N=1 K=0 +1", wodtest::WodFileOfFrames({1}, 0, 7) + '\x05');
        // A frame of 129 channels takes 258 bytes, so this tail is one byte short of a third
        // frame.
        row("N=129 K=2 +257", wodtest::WodFileOfFrames(Channels(129), 2, 7) + QByteArray(257, 'x'));
        // With 6000 slots in the frame table, 5999 frames still leave one for the read past the
        // end; the rows with 6000 and 6002 frames do not.
        row("N=129 K=5999", wodtest::WodFileOfFrames(Channels(129), 5999, 40000));
        row("N=1 K=5999 +1", wodtest::WodFileOfFrames({3}, 5999, 65535) + '\x05');
        row("header and channel list only",
            wodtest::WodFile(1259932255, 1259932255, 60, {1, 2}, {}));
        row("channel without calibration", wodtest::WodFileOfFrames({77, 78}, 2, 1234));
        row("repeated channel", wodtest::WodFile(0, 0, 1, {3, 3, 1}, Frames{{1, 2, 3}, {9, 8, 7}}));
        row("interval 0", wodtest::WodFileOfFrames({1, 3}, 3, 500, 1000, 0));
        row("empty file", QByteArray());
        // The length is given because the text holds zero bytes; without it the array would end at
        // the first one.
        row("truncated header", QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x3C", 9));
        row("truncated channel list", wodtest::WodHeader(0, 0, 1, 2) + '\x01');
        row("truncated channel list, number above 129", wodtest::WodHeader(0, 0, 1, 3) + '\xC8');
        row("6000 frames", wodtest::WodFileOfFrames({1}, 6000, 0, 0, 1));
        row("6002 frames of two channels", wodtest::WodFileOfFrames({1, 3}, 6002, 9, 0, 1));
        row("start time top byte 0x80", wodtest::WodFileOfFrames({1}, 1, 0, 0x80000000u));
        row("end time top byte 0x80", wodtest::WodFile(5, 0x80000000u, 1, {1}, Frames{{1}}));
        // The start is 255 below the largest signed 32-bit value, so the first frame's time fits
        // and the second, 65535 later, does not.
        row("frame time overflows",
            wodtest::WodFile(0x7FFFFF00u, 0, 0xFFFF, {1}, Frames{{1}, {2}}));
        // The second frame falls exactly on the largest signed 32-bit value. Only the time of the
        // slot after it overflows, and the single extra byte is part of a third frame.
        row("frame time overflows in the slot past the end",
            wodtest::WodFile(0x7FFFFFFFu - 60, 0, 60, {1, 3}, Frames(2, {77, 78})) + '\x01');
        // Frame 11 is at the start plus 600, the largest value that fits, so frame 12 of the 50 is
        // the first to overflow.
        row("frame time overflows mid-file",
            wodtest::WodFile(0x7FFFFFFFu - 600, 0, 60, {1}, Frames(50, {5})));
        row("channel above 129", wodtest::WodFileOfFrames({1, 130}, 1));
        row("channel above 129 after a quintic one",
            wodtest::WodFile(0, 0, 1, {3, 1, 200, 2}, Frames{{100, 200, 300, 400}, {1, 2, 3, 4}}));
        row("channel above 129, list only", wodtest::WodFile(0, 0, 1, {1, 255}, {}));
        row("130 channels", wodtest::WodFileOfFrames(Channels(130), 1));
        row("255 channels, cut inside the list",
            wodtest::WodHeader(0, 0, 1, 255) + QByteArray(50, 1));
        // Without channels a frame has no bytes, so the length of the file cannot tell how many
        // frames it holds.
        row("no channels", wodtest::WodHeader(0, 0, 1, 0));
        row("no channels, interval 0", wodtest::WodHeader(7, 7, 0, 0) + QByteArray(3, 1));
        row("no channels, time overflows", wodtest::WodHeader(0x7FFFFF00u, 0, 0xFFFF, 0));
    }

private slots:
    void initTestCase() {
        before_ = LeftOverTables();
        scratch_ = std::make_unique<TelemetryTables>();
    }

    // Runs before each row. The tables and the locale are shared by the whole process, so both are
    // put back here, and the calibration path is pointed into the new folder.
    void init() {
        ResetTelemetry();
        QLocale::setDefault(QLocale::c());
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        SetCalibrationFilePath(dir_->filePath("TaviCoef.csv"));
        WriteCalibration((kCalibration.join("\r\n") + "\r\n").toUtf8());
    }

    // The calibration loaded again by the decode.
    void sameAsOracle_data() { AddFiles(); }
    void sameAsOracle() {
        QFETCH(QByteArray, bytes);
        Compare(bytes, {});
    }

    // The calibration of the run as it stands (wod2csv), captions that do not read their
    // records.
    void sameAsOracleWithoutReload_data() { AddFiles(); }
    void sameAsOracleWithoutReload() {
        QFETCH(QByteArray, bytes);
        wodtest::DecodeSetting setting;
        setting.Options.ReloadsCalibration = false;
        setting.ReadCaptions = false;
        Compare(bytes, setting);
    }

    // A calibration that fails part way: the records before the failure are written, the decode
    // goes on with them and skips the export.
    void sameAsOracleWithBrokenCalibration_data() { AddFiles(); }
    void sameAsOracleWithBrokenCalibration() {
        QFETCH(QByteArray, bytes);
        // Overwrites the file init() wrote. The records of channels 26 and 129 are now missing,
        // and the last line has too few fields for a record.
        WriteCalibration((kCalibration.mid(0, 3).join("\r\n") + "\r\nC9,9,short\r\n").toUtf8());
        Compare(bytes, {});
    }

    // What follows the frames: the export and the completion steps, failing or not.
    void sameAsOracleAfterTheFrames_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("calibrationFailedBefore");
        QTest::addColumn<bool>("failingExport");
        QTest::addColumn<bool>("finishesWithoutExport");
        QTest::addColumn<bool>("failingFinish");
        const QByteArray files[] = {wodtest::WodFile(1259932255, 1259932375, 60, {1, 2, 26},
                                                     Frames{{300, 2, 3}, {4, 5, 6}}),
                                    wodtest::WodFile(1259932255, 1259932255, 60, {1, 2}, {}),
                                    wodtest::WodFileOfFrames({77, 3}, 3, 999)};
        int index = 0;
        for (const QByteArray& bytes : files) {
            // The four bits give all 16 combinations for a file; flags 5, for example, is a
            // calibration that failed before together with a finish without export.
            for (int flags = 0; flags < 16; ++flags) {
                QTest::addRow("file %d, flags %d", index, flags)
                    << bytes << bool(flags & 1) << bool(flags & 2) << bool(flags & 4)
                    << bool(flags & 8);
            }
            ++index;
        }
    }
    void sameAsOracleAfterTheFrames() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, calibrationFailedBefore);
        QFETCH(bool, failingExport);
        QFETCH(bool, finishesWithoutExport);
        QFETCH(bool, failingFinish);
        wodtest::DecodeSetting setting;
        setting.Options.CalibrationFailedBefore = calibrationFailedBefore;
        setting.Options.FinishesWithoutExport = finishesWithoutExport;
        setting.FailingExport = failingExport;
        setting.FailingFinish = failingFinish;
        Compare(bytes, setting);
    }

    // The comparison itself finds a decode that writes one value otherwise, or shows one call
    // more: it is no comparison that always agrees.
    void comparisonSeesADifference() {
        const QByteArray bytes = wodtest::WodFileOfFrames({1, 2}, 3, 10);
        const int slotCount = wodtest::SlotsTouched(bytes);
        // The destination comes first: the left-over tables go into the live ones before the
        // decode, and the result is then copied out to scratch_.
        wodtest::CopyDecodedPart(Telemetry(), *before_, slotCount);
        wodtest::DecodeRun first = wodtest::RunDecode(&DecodeWodBytes, "a.wod", bytes, {});
        wodtest::CopyDecodedPart(*scratch_, Telemetry(), slotCount);
        QVERIFY(wodtest::TableDifferences(*scratch_, Telemetry(), slotCount).isEmpty());
        Telemetry().FrameTable[3].Values[2] = -0.0;
        // Byte 500 lies far behind this file's 25 bytes, so the comparison has to look beyond what
        // was read.
        Telemetry().ByteBuffer[500] ^= 1;
        QCOMPARE(wodtest::TableDifferences(*scratch_, Telemetry(), slotCount),
                 (QStringList{"ByteBuffer[500]", "FrameTable[3].Values"}));
        wodtest::DecodeSetting failing;
        failing.FailingFinish = true;
        const wodtest::DecodeRun second =
            wodtest::RunDecode(&DecodeWodBytes, "a.wod", bytes, failing);
        // The failing finish may add one call at the end; the calls before it have to be the same,
        // in the same order.
        QCOMPARE(second.Calls.mid(0, first.Calls.size()), first.Calls);
        QCOMPARE(second.Calls.size(), first.Calls.size() + 1);
    }
};

QTEST_GUILESS_MAIN(TestDecodeReplay)
#include "test_decode_replay.moc"
