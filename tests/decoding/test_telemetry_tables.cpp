/*
 * Pins down the numbers and texts of decode failures and the behaviour of the shared telemetry
 * tables. The tables are reached through Telemetry(), which hands out the same state to each
 * caller, so a write in one test would be seen by the next; init() therefore resets them first. On
 * that clean start the tests check which indexes each table accepts, that a reset clears what was
 * written, and that MapFrameSlots leaves stored values alone. The failure tests need no tables and
 * compare only numbers and strings.
 */
#include "decoding/decode_failure.h"
#include "decoding/telemetry_tables.h"
#include "failure_kind_of.h"

#include <QTest>

#include <optional>

using namespace wod;

class TestTelemetryTables : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row, so what one
    // row writes is gone when the next begins.
    void init() { ResetTelemetry(); }

    void failureNumbersAndDescriptions_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        // The kind travels as an int, a type Qt's test columns take as it is, and is cast back in
        // the test. The description doubles as the row's tag, so it has to differ from row to row.
        const auto row = [](FailureKind k, int n, const char* d) {
            QTest::newRow(d) << int(k) << n << QString(d);
        };
        row(FailureKind::Overflow, 6, "Overflow");
        row(FailureKind::SubscriptOutOfRange, 9, "Subscript out of range");
        row(FailureKind::TypeMismatch, 13, "Type mismatch");
        row(FailureKind::FileNotFound, 53, "File not found");
        row(FailureKind::FileAlreadyOpen, 55, "File already open");
        row(FailureKind::DeviceIoError, 57, "Device I/O error");
        row(FailureKind::InputPastEndOfFile, 62, "Input past end of file");
        row(FailureKind::PermissionDenied, 70, "Permission denied");
        row(FailureKind::PathFileAccessError, 75, "Path/File access error");
    }
    void failureNumbersAndDescriptions() {
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(QString, description);
        // The same description is read by three routes, the member, the free function and what(),
        // so that they cannot come to disagree.
        const DecodeFailure failure(static_cast<FailureKind>(kind));
        QCOMPARE(failure.Number(), number);
        QCOMPARE(failure.Description(), description);
        QCOMPARE(FailureDescription(failure.Kind()), description);
        QCOMPARE(QString::fromUtf8(failure.what()), description);
    }

    void decodeErrorText() {
        const DecodeFailure failure(FailureKind::FileNotFound);
        // The match covers every character, including each \r\n and the space before the first
        // one. The subject appears just as it was passed in, here a path.
        QCOMPARE(DecodeErrorText("/data/orbit.bin", failure),
                 QString("The following error with /data/orbit.bin occured: \r\nError # 53\r\n"
                         "File not found"));
        // The calibration subject takes the place of a path, so the message names the calibration
        // table instead of a file being decoded.
        QCOMPARE(DecodeErrorText(kCalibrationSubject, DecodeFailure(FailureKind::TypeMismatch)),
                 QString("The following error with TAVICOEF.CSV occured: \r\nError # 13\r\n"
                         "Type mismatch"));
    }

    void capacities_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("valid");
        // Makes four rows around the two ends of a table. For CoefTable, with 0 and 129, index -1
        // must fail, 0 and 129 must work, and 130 must fail.
        const auto rows = [](const char* table, int first, int last) {
            QTest::addRow("%s %d", table, first - 1) << QString(table) << first - 1 << false;
            QTest::addRow("%s %d", table, first) << QString(table) << first << true;
            QTest::addRow("%s %d", table, last) << QString(table) << last << true;
            QTest::addRow("%s %d", table, last + 1) << QString(table) << last + 1 << false;
        };
        rows("ChannelList", 1, 129);
        // This range starts at 0 while the others start at 1, so index 0 is valid here and an
        // error elsewhere.
        rows("CoefTable", 0, 129);
        rows("FrameTable", 1, 6000);
        rows("Values", 1, 129);
        rows("ByteBuffer", 1, 512);
    }
    void capacities() {
        QFETCH(QString, table);
        QFETCH(int, index);
        QFETCH(bool, valid);
        TelemetryTables& t = Telemetry();
        // The access is wrapped in a lambda so that FailureKindOf can run it and report the
        // failure. A table added to the rows needs its own line here, since a name without a match
        // writes nowhere.
        const auto touch = [&] {
            if (table == "ChannelList") t.ChannelList[index] = 1;
            if (table == "CoefTable") t.CoefTable[index].A0 = 1;
            if (table == "FrameTable") t.FrameTable[index].Time = 1;
            // Frame slot 1 is valid, so a failure in these rows can come only from the index into
            // Values.
            if (table == "Values") t.FrameTable[1].Values[index] = 1;
            if (table == "ByteBuffer") t.ByteBuffer[index] = 1;
        };
        // An empty optional stands for an access that must succeed.
        const std::optional<FailureKind> expected =
            valid ? std::nullopt : std::optional{FailureKind::SubscriptOutOfRange};
        QCOMPARE(wodtest::FailureKindOf(touch), expected);
    }

    void startsEmptyAndResets() {
        TelemetryTables& t = Telemetry();
        t.Header.StartTime = 5;
        t.ChannelList[3] = 7;
        // The last slots, 129 and 6000, are written on purpose: a reset that stopped one entry
        // short would leave these values behind.
        t.CoefTable[129].Name = "x";
        t.FrameTable[6000].Values[129] = 2.5;
        t.FrameCounter = 9;
        t.DecodedPath = "p";
        ResetTelemetry();
        // Read back through a fresh look-up: the reset empties the tables every caller sees.
        const TelemetryTables& after = Telemetry();
        QCOMPARE(after.Header.StartTime, 0);
        QCOMPARE(after.ChannelList[3], std::int16_t(0));
        QVERIFY(after.CoefTable[129].Name.isEmpty());
        // A5 was not written above; this checks that an emptied record has zero coefficients.
        QCOMPARE(after.CoefTable[129].A5, 0.0);
        QCOMPARE(after.FrameTable[6000].Values[129], 0.0);
        QCOMPARE(after.FrameCounter, 0);
        QVERIFY(after.DecodedPath.isEmpty());
    }

    // Mapping slots ahead of a decode keeps what they hold, whatever range it is asked for.
    void mappingFrameSlotsKeepsTheirValues_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("every slot") << 1 << 6000;
        // A range reaching past slots 1 to 6000 must be accepted without a failure, and so must
        // the next but one, whose first lies above its last.
        QTest::newRow("beyond both ends") << -5 << 7000;
        QTest::newRow("one slot") << 6000 << 6000;
        QTest::newRow("none") << 10 << 9;
    }
    void mappingFrameSlotsKeepsTheirValues() {
        QFETCH(int, first);
        QFETCH(int, last);
        TelemetryTables& t = Telemetry();
        // Values go into both end slots and into both tables before the mapping, so that mapping
        // which cleared a slot would show.
        t.FrameTable[1].Time = 11;
        t.FrameTable[6000].Values[129] = -2.5;
        t.RawTable[6000][129] = 65535;
        MapFrameSlots(first, last);
        QCOMPARE(t.FrameTable[1].Time, 11);
        QCOMPARE(t.FrameTable[6000].Values[129], -2.5);
        QCOMPARE(t.RawTable[6000][129], std::uint16_t(65535));
        // Nothing has written slot 3000 since init(), so it must read as zero whether the range
        // covers it, as in the first two rows, or not.
        QCOMPARE(t.FrameTable[3000].Values[1], 0.0);
    }
};

QTEST_GUILESS_MAIN(TestTelemetryTables)
#include "test_telemetry_tables.moc"
