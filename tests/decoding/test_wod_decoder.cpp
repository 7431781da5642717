/*
 * Runs DecodeWodFile on files built in a temporary folder and checks the three things it leaves
 * behind: the calls made to the view, the tables behind Telemetry(), and the CSV export beside the
 * input. The tables belong to the whole process, so init resets them and writes a fresh
 * calibration before each test. Most tests pass their bytes to Decode, which writes the input,
 * runs the decoder and returns the recording view. Those that need an unusual input or a prepared
 * view call DecodeWodFile themselves. Tables are numbered from 1, and the frame counter ends one
 * above the number of whole frames.
 */
#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "recording_view.h"
#include "wod_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace wod;
using wodtest::RecordingView;
using Frames = std::vector<std::vector<std::uint16_t>>;

namespace {

// Builds the exact text of the error box. The spelling "occured" and the CR LF pairs are part of
// what is compared, so they have to stay as the decoder writes them.
QString ErrorText(const QString& path, int number, const char* description) {
    return QString("The following error with %1 occured: \r\nError # %2\r\n%3")
        .arg(path)
        .arg(number)
        .arg(description);
}

// Gives n consecutive channel numbers: Channels(10, 50) is 50 to 59. The numbers must fit in a
// byte.
std::vector<std::uint8_t> Channels(int n, int first = 1) {
    std::vector<std::uint8_t> channels;
    for (int i = 0; i < n; ++i) channels.push_back(std::uint8_t(first + i));
    return channels;
}

}  // namespace

class TestWodDecoder : public QObject {
    Q_OBJECT

private:
    // Replaced in init, which also deletes the folder of the test before with all its files.
    std::unique_ptr<QTemporaryDir> dir_;
    QString input_;
    // Where the decoder puts its export: the input's path with csv as the extension.
    QString export_;

    // Each line ends in CR LF, the last one too. A QVERIFY that fails here leaves only this
    // helper, not the test that called it.
    void WriteCalibration(const QStringList& lines) {
        QVERIFY(wodtest::WriteFile(dir_->filePath("TaviCoef.csv"),
                                   (lines.join("\r\n") + "\r\n").toUtf8()));
    }

    // Runs one decode from bytes to finished view. It does not reset the tables, so a second call
    // in the same test works on top of what the first one left.
    RecordingView Decode(const QByteArray& bytes) {
        wodtest::WriteFile(input_, bytes);
        RecordingView view;
        DecodeWodFile(input_, view);
        return view;
    }

    // A failed decode shows one box with the input's path, writes no export and leaves no
    // temporary file, and changes neither the input nor anything else in its folder.
    void VerifyFailure(const RecordingView& view, const QByteArray& input, int number,
                       const char* description) {
        QCOMPARE(view.Errors, QStringList{ErrorText(input_, number, description)});
        // An error and DecodeFinished exclude each other: the window must not be told of a
        // finished decode after the box.
        QCOMPARE(view.Finished, 0);
        QCOMPARE(wodtest::ReadFile(input_), input);
        QCOMPARE(wodtest::FolderEntries(dir_->path()), (QStringList{"TaviCoef.csv", "orbit.bin"}));
    }

private slots:
    // Runs before each test function and each data row. The folder has to exist before the paths
    // are made from it, and the calibration path has to be set before a decode reads it.
    void init() {
        ResetTelemetry();
        QLocale::setDefault(QLocale::c());
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        input_ = dir_->filePath("orbit.bin");
        export_ = dir_->filePath("orbit.csv");
        SetCalibrationFilePath(dir_->filePath("TaviCoef.csv"));
        // The last two arguments are offset and factor: a raw 300 on channel 1 gives 1 + 0.5 * 300
        // = 151, and a raw 3 on channel 26 gives -10 + 2 * 3 = -4. Tests that use other channels
        // rely on these being the only ones calibrated.
        WriteCalibration({wodtest::LinearCalibrationLine(1, "Battery", 1, 0.5),
                          wodtest::LinearCalibrationLine(2, "Solar", 0, 1),
                          wodtest::LinearCalibrationLine(26, "Temp", -10, 2)});
    }

    void viewCallOrder() {
        const QByteArray bytes = wodtest::WodFile(1259932255, 1259932375, 60, {1, 2, 26},
                                                  Frames{{300, 2, 3}, {4, 5, 6}});
        const RecordingView view = Decode(bytes);
        // The list text is shown again after each channel, with the numbers in hex, so channel 26
        // appears as 1A. The captions are refreshed only once the list is complete.
        QCOMPARE(view.Calls,
                 (QStringList{"ClearValues", "SetBusy(1)", "ShowStartTime(1259932255)",
                              "ShowEndTime(1259932375)", "ShowInterval(60)", "ShowChannelCount(3)",
                              "ShowChannelListText()", "ShowChannelListText(01 )",
                              "ShowChannelListText(01 02 )", "ShowChannelListText(01 02 1A )",
                              "RefreshChannelCaptions", "DecodeFinished"}));
        // Two frames and the pass that finds the end of the data each yield once.
        QCOMPARE(view.Yields, 3);
        const TelemetryTables& t = Telemetry();
        QCOMPARE(t.DecodedPath, input_);
        // Frames count from 1 and the counter stops on the pass that found no frame: 2 frames
        // leave it at 3.
        QCOMPARE(t.FrameCounter, 3);
        QCOMPARE(t.Header.StartTime, 1259932255);
        QCOMPARE(t.Header.EndTime, 1259932375);
        QCOMPARE(t.Header.Interval, 60);
        QCOMPARE(t.Header.ChannelCount, 3);
        QCOMPARE(t.ChannelList[3], std::int16_t(26));
        QCOMPARE(t.FrameTable[1].Time, 1259932255);
        QCOMPARE(t.FrameTable[2].Time, 1259932315);
        QCOMPARE(t.FrameTable[1].Values[1], 151.0);
        QCOMPARE(t.FrameTable[1].Values[2], 2.0);
        QCOMPARE(t.FrameTable[2].Values[3], 2.0);
        // The pass past the end has already set its time, start + 2 * 60, before it finds no data.
        // The row stays in the table but is not exported.
        QCOMPARE(t.FrameTable[3].Time, 1259932375);
        // Each line ends with a comma after its last column, in the heading as well as in the
        // rows.
        QCOMPARE(wodtest::ReadFile(export_),
                 QByteArray("Time,Battery,Solar,Temp,\r\n"
                            "4 Dec 2009 13:10:55,151.000,2.000,-4.000,\r\n"
                            "4 Dec 2009 13:11:55,3.000,5.000,2.000,\r\n"));
    }

    void lowByteFirst() {
        QByteArray bytes = wodtest::WodHeader(0, 0, 1, 1);
        bytes += char(1);
        // 0x012C is 300, which gives 151. Read the other way round, 0x2C01 would be 11265 and give
        // 5633.5.
        bytes += QByteArray("\x2C\x01", 2);
        const RecordingView view = Decode(bytes);
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().FrameTable[1].Values[1], 151.0);
        QVERIFY(wodtest::ReadFile(export_).contains(",151.000,\r\n"));
    }

    void headerFieldsLittleEndian() {
        // Four bytes of start time, four of end time, two of interval, one channel count and a
        // list of one channel. The bytes differ within each field, so a wrong order cannot pass.
        const QByteArray bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x01\x01", 12);
        const RecordingView view = Decode(bytes);
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().Header.StartTime, 0x04030201);
        QCOMPARE(Telemetry().Header.EndTime, 0x08070605);
        QCOMPARE(Telemetry().Header.Interval, 0x0A09);
    }

    void frameCount_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("extra");
        // Three channels make a frame of 6 bytes, so 0 to 5 extra bytes never add up to another
        // frame and the count must stay at 4.
        for (int extra = 0; extra <= 5; ++extra) {
            QTest::addRow("N=3 K=4 +%d", extra) << 3 << 4 << extra;
        }
        QTest::newRow("N=1 K=0 +1") << 1 << 0 << 1;
        // A frame of 129 channels takes 258 bytes; 257 extra bytes are the longest incomplete
        // frame.
        QTest::newRow("N=129 K=2 +257") << 129 << 2 << 257;
        // 5999 frames are the most a decode accepts, as the pass past the end needs a row too;
        // badInput has the case of 6000.
        QTest::newRow("N=129 K=5999") << 129 << 5999 << 0;
        QTest::newRow("N=1 K=5999 +1") << 1 << 5999 << 1;
    }
    void frameCount() {
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, extra);
        const QByteArray bytes =
            wodtest::WodFileOfFrames(Channels(channels), frames, 7) + QByteArray(extra, '\x05');
        const RecordingView view = Decode(bytes);
        QVERIFY2(view.Errors.isEmpty(), qPrintable(view.Errors.value(0)));
        QCOMPARE(Telemetry().FrameCounter, frames + 1);
        QCOMPARE(view.Finished, 1);
        // Once per frame, and a long export may yield some more.
        QVERIFY(view.Yields >= frames + 1);
        const QByteArray exported = wodtest::ReadFile(export_);
        // One line for the heading and one for each whole frame; the incomplete frame at the end
        // is not written.
        QCOMPARE(exported.count("\r\n"), frames + 1);
        // The pass past the end reads the bytes there and zeros beyond.
        if (extra >= 2) QCOMPARE(Telemetry().FrameTable[frames + 1].Values[1], 0.5 * 0x0505 + 1);
    }

    void headerAndChannelListOnly() {
        const QByteArray bytes = wodtest::WodFile(1259932255, 1259932255, 60, {1, 2}, {});
        // 11 bytes of header and two channel numbers, so the data ends exactly where the first
        // frame would begin.
        QCOMPARE(bytes.size(), 13);
        const RecordingView view = Decode(bytes);
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().FrameCounter, 1);
        QCOMPARE(view.Finished, 1);
        QCOMPARE(wodtest::ReadFile(export_), QByteArray("Time,Battery,Solar,\r\n"));
    }

    // A channel the calibration does not list is no error: its caption is empty and its
    // coefficients are zero after the reset, so a raw 1234 comes out as 0.000.
    void channelWithoutCalibrationIsZero() {
        const RecordingView view = Decode(wodtest::WodFileOfFrames({77}, 2, 1234));
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().FrameTable[1].Values[1], 0.0);
        QCOMPARE(
            wodtest::ReadFile(export_),
            QByteArray("Time,,\r\n4 Dec 2009 13:10:55,0.000,\r\n4 Dec 2009 13:11:55,0.000,\r\n"));
    }

    void badInput_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("callsBeforeError");
        QTest::addColumn<int>("frameCounter");
        const QString sub = "Subscript out of range";
        // The calls shared by inputs whose start and end times are both 0; rows with other times
        // replace part of it or write out their own list.
        const QStringList header{"ClearValues", "SetBusy(1)", "ShowStartTime(0)", "ShowEndTime(0)"};

        // Bytes beyond the end of the file read as zeros, so even an empty file gets its header
        // shown before the decode fails. The counter is still 0 because no frame was begun.
        QTest::newRow("empty file")
            << QByteArray() << 9 << sub
            << (header + QStringList{"ShowInterval(0)", "ShowChannelCount(0)",
                                     "ShowChannelListText()", "RefreshChannelCaptions"})
            << 0;
        // The file ends after the low byte of the interval; the missing high byte counts as zero
        // and 0x3C is shown as 60.
        QTest::newRow("truncated header")
            << QByteArray("\x00\x00\x00\x00\x00\x00\x00\x00\x3C", 9) << 9 << sub
            << (header + QStringList{"ShowInterval(60)", "ShowChannelCount(0)",
                                     "ShowChannelListText()", "RefreshChannelCaptions"})
            << 0;
        // The header announces two channels and the file holds one. The missing one is shown as
        // 00, and the failure comes after the captions are refreshed.
        QTest::newRow("truncated channel list")
            << (wodtest::WodHeader(0, 0, 1, 2) + '\x01') << 9 << sub
            << (header + QStringList{"ShowInterval(1)", "ShowChannelCount(2)",
                                     "ShowChannelListText()", "ShowChannelListText(01 )",
                                     "ShowChannelListText(01 00 )", "RefreshChannelCaptions"})
            << 0;
        // The end time is 0 + 6000 * 1, so only the first three shared calls fit. All 6000 rows
        // are used up, and the pass past the end, number 6001, has no row.
        QTest::newRow("6000 frames")
            << wodtest::WodFileOfFrames({1}, 6000, 0, 0, 1) << 9 << sub
            << (header.mid(0, 3) + QStringList{"ShowEndTime(6000)", "ShowInterval(1)",
                                               "ShowChannelCount(1)", "ShowChannelListText()",
                                               "ShowChannelListText(01 )",
                                               "RefreshChannelCaptions"})
            << 6001;
        // Times are signed 32-bit numbers, so 0x80000000 overflows before the start time can be
        // shown.
        QTest::newRow("start time top byte 0x80")
            << wodtest::WodFileOfFrames({1}, 1, 0, 0x80000000u) << 6 << "Overflow"
            << QStringList{"ClearValues", "SetBusy(1)"} << 0;
        // The end time is converted only after the start time has been shown, which is why that
        // call still appears.
        QTest::newRow("end time top byte 0x80")
            << wodtest::WodFile(5, 0x80000000u, 1, {1}, Frames{{1}}) << 6 << "Overflow"
            << QStringList{"ClearValues", "SetBusy(1)", "ShowStartTime(5)"} << 0;
        // The first frame is at 2147483392; adding 65535 for the second gives 2147548927, above
        // the limit of 2147483647. The counter therefore stops at 2.
        QTest::newRow("frame time overflows")
            << wodtest::WodFile(0x7FFFFF00u, 0, 0xFFFF, {1}, Frames{{1}, {2}}) << 6 << "Overflow"
            << QStringList{"ClearValues",
                           "SetBusy(1)",
                           "ShowStartTime(2147483392)",
                           "ShowEndTime(0)",
                           "ShowInterval(65535)",
                           "ShowChannelCount(1)",
                           "ShowChannelListText()",
                           "ShowChannelListText(01 )",
                           "RefreshChannelCaptions"}
            << 2;
    }
    void badInput() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, number);
        QFETCH(QString, description);
        QFETCH(QStringList, callsBeforeError);
        QFETCH(int, frameCounter);
        const RecordingView view = Decode(bytes);
        VerifyFailure(view, bytes, number, qPrintable(description));
        if (!callsBeforeError.isEmpty()) {
            // The error box has to be the very last call, with nothing sent to the view after it.
            QCOMPARE(view.Calls,
                     callsBeforeError + QStringList{"ShowError(" + view.Errors[0] + ")"});
        }
        // The counter keeps the value it had at the failure, which tells how far the decode came.
        QCOMPARE(Telemetry().FrameCounter, frameCounter);
    }

    // The window's caption rebuild meets the channel first and the calibration box reports it;
    // the frame loop then meets it again and ends the decode.
    void channelAbove129ShowsBothBoxes() {
        const QByteArray bytes = wodtest::WodFileOfFrames({1, 130}, 1);
        const RecordingView view = Decode(bytes);
        // VerifyFailure expects a single box, so this test makes the same checks itself. The order
        // matters: calibration first, then the input file.
        QCOMPARE(view.Errors,
                 (QStringList{"The following error with TAVICOEF.CSV occured: \r\nError # 9\r\n"
                              "Subscript out of range",
                              ErrorText(input_, 9, "Subscript out of range")}));
        QCOMPARE(view.Finished, 0);
        // The decode ends inside the first frame, before the counter moves on.
        QCOMPARE(Telemetry().FrameCounter, 1);
        QCOMPARE(wodtest::ReadFile(input_), bytes);
        QCOMPARE(wodtest::FolderEntries(dir_->path()), (QStringList{"TaviCoef.csv", "orbit.bin"}));
    }

    void moreThan129Channels() {
        const QByteArray bytes = wodtest::WodFileOfFrames(Channels(130), 1);
        const RecordingView view = Decode(bytes);
        // The list has places 1 to 129, so the failure comes while it is being read and not in the
        // frame loop.
        VerifyFailure(view, bytes, 9, "Subscript out of range");
        // The 130th entry is shown, then found to have no place in the list.
        QCOMPARE(view.ChannelListText.size(), 130 * 3);
        QCOMPARE(Telemetry().ChannelList[129], std::int16_t(129));
        // The captions are refreshed only after a complete list, so this failure never gets that
        // far.
        QVERIFY(!view.Calls.contains("RefreshChannelCaptions"));
    }

    void noChannelsNeverReachesTheEnd() {
        const QByteArray bytes = wodtest::WodHeader(0, 0, 1, 0);
        const RecordingView view = Decode(bytes);
        // With no channels a frame takes no bytes, so the read position never reaches the end of
        // the data. What ends the loop is the table: pass 6001 has no row.
        VerifyFailure(view, bytes, 9, "Subscript out of range");
        QCOMPARE(Telemetry().FrameCounter, 6001);
        QCOMPARE(view.Yields, 6000);
        // Frame k has the time start + (k - 1) * interval, here 0 + 5999 * 1.
        QCOMPARE(Telemetry().FrameTable[6000].Time, 5999);
    }

    void missingInput() {
        RecordingView view;
        DecodeWodFile(input_, view);
        // The input is opened before the view is touched: ClearValues and SetBusy do not appear,
        // so the window keeps what it showed.
        QCOMPARE(view.Calls,
                 QStringList{"ShowError(" + ErrorText(input_, 53, "File not found") + ")"});
        QCOMPARE(wodtest::FolderEntries(dir_->path()), QStringList{"TaviCoef.csv"});
    }

    // A path that could block or never end is refused before anything is read or written.
    void specialFileRefused_data() {
        QTest::addColumn<wodtest::SpecialFile>("kind");
        QTest::newRow("FIFO without a writer") << wodtest::SpecialFile::Fifo;
        QTest::newRow("socket") << wodtest::SpecialFile::Socket;
        QTest::newRow("link to /dev/zero") << wodtest::SpecialFile::CharacterDevice;
    }
    void specialFileRefused() {
        QFETCH(wodtest::SpecialFile, kind);
        // Stays -1 for the kinds that open no socket.
        int socketFd = -1;
        QVERIFY(wodtest::MakeSpecialFile(input_, kind, socketFd));
        RecordingView view;
        DecodeWodFile(input_, view);
        // Closed before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would leave the descriptor open.
        if (socketFd >= 0) ::close(socketFd);
        QCOMPARE(view.Calls,
                 QStringList{"ShowError(" + ErrorText(input_, 75, "Path/File access error") + ")"});
        QCOMPARE(wodtest::FolderEntries(dir_->path()), (QStringList{"TaviCoef.csv", "orbit.bin"}));
    }

    // Only what a decode can use is read: a huge file fails as its first 6000 frames make it.
    void hugeFileReadOnlyInPart() {
        const QByteArray header = wodtest::WodHeader(0, 0, 1, 1) + '\x01';
        QVERIFY(wodtest::WriteFile(input_, header));
        // Extends the file to 4 GiB of zeros, which most file systems store without using the
        // space. With one channel a frame is 2 bytes, so 6000 frames need only 12000 of them.
        QVERIFY(QFile::resize(input_, qint64(1) << 32));
        RecordingView view;
        DecodeWodFile(input_, view);
        QCOMPARE(view.Errors, QStringList{ErrorText(input_, 9, "Subscript out of range")});
        QCOMPARE(Telemetry().FrameCounter, 6001);
        QVERIFY(QFile::remove(input_));
    }

    void folderAsInput() {
        QVERIFY(QDir().mkdir(input_));
        RecordingView view;
        DecodeWodFile(input_, view);
        QCOMPARE(view.Errors, QStringList{ErrorText(input_, 75, "Path/File access error")});
        QVERIFY(!QFile::exists(export_));
    }

    void exportThatCannotBeWritten() {
        // A folder already stands at the export's path, so the file cannot be put there.
        QVERIFY(QDir().mkdir(export_));
        const QByteArray bytes = wodtest::WodFileOfFrames({1, 2}, 3);
        const RecordingView view = Decode(bytes);
        QCOMPARE(view.Errors, QStringList{ErrorText(input_, 75, "Path/File access error")});
        QCOMPARE(view.Finished, 0);
        QCOMPARE(wodtest::ReadFile(input_), bytes);
        QCOMPARE(wodtest::FolderEntries(dir_->path()),
                 (QStringList{"TaviCoef.csv", "orbit.bin", "orbit.csv"}));
        // Nothing may be left inside that folder either, such as a temporary file.
        QVERIFY(QDir(export_).isEmpty());
        // The tables hold the decoded frames all the same.
        QCOMPARE(Telemetry().FrameCounter, 4);
    }

    void failedDecodeKeepsEarlierExport() {
        QVERIFY(wodtest::WriteFile(export_, "earlier"));
        // One frame too many, so the decode fails before the export and must not have emptied or
        // replaced the file already there.
        const QByteArray bytes = wodtest::WodFileOfFrames({1}, 6000);
        const RecordingView view = Decode(bytes);
        QCOMPARE(view.Errors.size(), 1);
        QCOMPARE(wodtest::ReadFile(export_), QByteArray("earlier"));
    }

    void badCalibrationDoesNotEndTheDecode() {
        QVERIFY(wodtest::WriteFile(dir_->filePath("TaviCoef.csv"), ""));
        // Set by hand so that the result shows which coefficients were used. The empty calibration
        // file must leave the table alone, and with the other terms at zero a raw 9 gives exactly
        // 4.
        Telemetry().CoefTable[1].A0 = 4;
        const RecordingView view = Decode(wodtest::WodFileOfFrames({1}, 1, 9));
        QCOMPARE(view.Errors.size(), 1);
        QVERIFY(view.Errors[0].startsWith("The following error with TAVICOEF.CSV occured: "));
        QCOMPARE(view.Finished, 1);
        QCOMPARE(Telemetry().FrameTable[1].Values[1], 4.0);
    }

    // A decode overwrites only the entries it reaches and clears nothing else, so a reader has to
    // go by ChannelCount and FrameCounter and not by what the tables hold beyond them.
    void secondSmallerFileKeepsTheRest() {
        RecordingView first = Decode(wodtest::WodFileOfFrames(Channels(40), 3, 10));
        QVERIFY(first.Errors.isEmpty());
        const double kept = Telemetry().FrameTable[2].Values[40];
        RecordingView second = Decode(wodtest::WodFileOfFrames(Channels(10, 50), 1, 20));
        QVERIFY(second.Errors.isEmpty());
        const TelemetryTables& t = Telemetry();
        QCOMPARE(t.FrameCounter, 2);
        QCOMPARE(t.ChannelList[10], std::int16_t(59));
        // The second file lists ten channels, 50 to 59. Place 10 now holds 59, while place 11
        // onwards still comes from the first file.
        QCOMPARE(t.ChannelList[11], std::int16_t(11));
        QCOMPARE(t.ChannelList[40], std::int16_t(40));
        QCOMPARE(t.FrameTable[1].Values[10], 0.0);
        QCOMPARE(t.FrameTable[1].Values[11], Telemetry().FrameTable[3].Values[11]);
        QCOMPARE(t.FrameTable[2].Values[40], kept);
        // The second decode used row 1 for its frame and row 2 for the pass past the end, so row 3
        // keeps the time it got from the first file.
        QCOMPARE(t.FrameTable[3].Time, 1259932255 + 2 * 60);
        QCOMPARE(t.Header.ChannelCount, 10);
    }

    void yieldsLetTheWindowReadTheTables() {
        QList<int> seen;
        wodtest::WriteFile(input_, wodtest::WodFileOfFrames({1}, 3));
        RecordingView view;
        // The handler has to be in place before the decode starts, so Decode, which makes its own
        // view, cannot be used here.
        view.OnYield = [&] { seen << Telemetry().FrameCounter; };
        DecodeWodFile(input_, view);
        // The counter is already at the current pass when the view gets its turn: 1 to 3 for the
        // frames, 4 for the pass past the end.
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4}));
    }

    void failingCompletionStepsAreReported() {
        wodtest::WriteFile(input_, wodtest::WodFileOfFrames({1}, 1));
        // A view whose last step throws. DecodeWodFile has to catch the failure and show it like
        // one of its own, not let it out to the caller.
        struct FailingFinish : RecordingView {
            void DecodeFinished() override {
                throw DecodeFailure(FailureKind::SubscriptOutOfRange);
            }
        } view;
        DecodeWodFile(input_, view);
        QCOMPARE(view.Errors, QStringList{ErrorText(input_, 9, "Subscript out of range")});
        // The export is complete before DecodeFinished is called, so a failure in that step does
        // not take it away.
        QVERIFY(QFile::exists(export_));
    }
};

// Runs with a QCoreApplication and needs no display, as the decoder knows the window only through
// the view interface.
QTEST_GUILESS_MAIN(TestWodDecoder)
#include "test_wod_decoder.moc"
