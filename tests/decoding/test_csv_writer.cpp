// The one CSV writer: its two forms field by field, and the export of a file's raw samples
// converted block by block against the export of the same file decoded into the tables.

#include "decoding/calibration_reader.h"
#include "decoding/csv_export_file.h"
#include "decoding/csv_writer.h"
#include "decoding/silent_decode_view.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"
#include "wod_fixtures.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace wod;

namespace {

// Keeps what is written, and how many pieces it came in.
class TextSink : public ExportSink {
public:
    void Write(const char* bytes, std::size_t size) override {
        Text.append(bytes, size);
        ++Writes;
    }
    qint64 Commit() override {
        Committed = true;
        return static_cast<qint64>(Text.size());
    }
    std::string Text;
    int Writes = 0;
    bool Committed = false;
};

// Where a decode's export goes to go into text instead of a file.
DecodeOptions ExportInto(std::string& text) {
    struct Forward : ExportSink {
        explicit Forward(std::string& text) : Text(text) {}
        void Write(const char* bytes, std::size_t size) override { Text.append(bytes, size); }
        qint64 Commit() override { return static_cast<qint64>(Text.size()); }
        std::string& Text;
    };
    DecodeOptions options;
    options.OpenExport = [&text](const QString&) -> std::unique_ptr<ExportSink> {
        return std::make_unique<Forward>(text);
    };
    return options;
}

// Channels 1 to 3: a line, a full fifth-order polynomial, a name that needs quotes; channel 4
// has no record.
QByteArray Calibration() {
    const QStringList lines{
        wodtest::LinearCalibrationLine(1, "Alpha", -3.25, 0.5),
        wodtest::CalibrationLine("ID2", "2", "Beta",
                                 {"1.5", "-0.002", "3e-7", "-1e-12", "2.5e-17", "-7e-23"}, "V"),
        wodtest::CalibrationLine("ID3", "3", "Gam\"ma", {"0", "1e-3", "0", "0", "0", "0"}, "mA"),
        "NOTES"};
    return lines.join("\r\n").toUtf8() + "\r\n";
}

// A file of frameCount frames whose samples change from frame to frame and column to column.
QByteArray Orbit(const std::vector<std::uint8_t>& channels, int frameCount) {
    std::vector<std::vector<std::uint16_t>> frames;
    for (int k = 0; k < frameCount; ++k) {
        std::vector<std::uint16_t> frame;
        for (std::size_t c = 0; c < channels.size(); ++c) {
            frame.push_back(static_cast<std::uint16_t>((k * 7919 + int(c) * 104729) % 65536));
        }
        frames.push_back(frame);
    }
    return wodtest::WodFile(1259932255, 1259932255, 60, channels, frames);
}

}  // namespace

class TestCsvWriter : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void fieldsOfEachForm_data();
    void fieldsOfEachForm();
    void rawFramesExportAsTheTables_data();
    void rawFramesExportAsTheTables();
    void smallExportIsHandedOverAtOnce();
};

void TestCsvWriter::fieldsOfEachForm_data() {
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("export, C") << false << "C"
                               << QByteArray(
                                      "\"a\"\"b\",x,\r\n\"c,\"\"d\",,42,,-1.500,0.000,\r\n"
                                      "4 Dec 2009 13:10:55,151.000,\r\n");
    QTest::newRow("export, de_DE") << false << "de_DE"
                                   << QByteArray(
                                          "\"a\"\"b\",x,\r\n\"c,\"\"d\",,42,,\"-1,500\","
                                          "\"0,000\",\r\n04.12.2009 13:10:55,"
                                          "\"151,000\",\r\n");
    QTest::newRow("portable, de_DE")
        << true << "de_DE"
        << QByteArray(
               "\"a\"\"b\",x\r\n\"c,\"\"d\",,42,,-1.500,0.000\r\n2009-12-04T13:10:55Z,"
               "151.000\r\n");
}

// Quotes, empty fields, counts and the minus of a value that rounds to zero, in each form.
void TestCsvWriter::fieldsOfEachForm() {
    QFETCH(bool, portable);
    QFETCH(QString, locale);
    QFETCH(QByteArray, expected);
    QLocale::setDefault(QLocale(locale));
    TextSink sink;
    {
        CsvWriter out(sink, CsvDialectOf(portable));
        out.HeaderFields({"a\"b", "x"});
        out.TextField("c,\"d");
        out.TimeField(std::nullopt);
        out.CountField(42);
        out.Value(std::optional<double>());
        out.Value(-1.5);
        out.Value(-0.0004);
        out.LineEnd();
        CoefRecord rec;
        rec.A0 = 1;
        rec.A1 = 0.5;
        out.Time(1259932255);
        out.RawValue(rec, std::uint16_t{300});
        out.LineEnd();
        out.Flush();
    }
    QCOMPARE(QByteArray::fromStdString(sink.Text), expected);
}

void TestCsvWriter::rawFramesExportAsTheTables_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("frames");
    QTest::addColumn<std::vector<std::uint8_t>>("channels");
    const std::vector<std::uint8_t> four{1, 2, 3, 4};
    const std::vector<std::uint8_t> wide(129, 2);
    // Around the blocks the frames are converted in.
    for (const int frames : {0, 1, ExportFrames::kBlock - 1, ExportFrames::kBlock,
                             ExportFrames::kBlock + 1, 3 * ExportFrames::kBlock + 5}) {
        for (const char* locale : {"C", "de_DE", "en_US"}) {
            QTest::addRow("%d frames, %s", frames, locale) << locale << frames << four;
        }
    }
    QTest::newRow("129 channels, repeated") << "C" << 130 << wide;
    QTest::newRow("a channel listed twice") << "C" << 5 << std::vector<std::uint8_t>{3, 1, 3};
}

// The same bytes decoded into the tables and exported from there, and read, converted a block
// at a time and exported from the values: the same text.
void TestCsvWriter::rawFramesExportAsTheTables() {
    QFETCH(QString, locale);
    QFETCH(int, frames);
    QFETCH(std::vector<std::uint8_t>, channels);
    QLocale::setDefault(QLocale(locale));
    ResetTelemetry();
    const QByteArray bytes = Orbit(channels, frames);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(wodtest::WriteFile(dir.filePath("cal.csv"), Calibration()));
    SetCalibrationFilePath(dir.filePath("cal.csv"));
    const auto restore = qScopeGuard([] { SetCalibrationFilePath(QString()); });
    std::string fromTables;
    SilentDecodeView view;
    DecodeWodBytes("orbit.wod", bytes, view, ExportInto(fromTables));
    QVERIFY(!fromTables.empty());

    const CalibrationRecords calibration = ParseCalibration(Calibration());
    QVERIFY(!calibration.Failure);
    const WodReadResult read = ParseWodBytes(bytes);
    QVERIFY(read.Ok());
    ExportContent content;
    std::vector<const CoefRecord*> records;
    for (const std::uint8_t channel : read.Data->Channels) {
        content.Labels << (*calibration.Table)[channel].Name;
        records.push_back(&(*calibration.Table)[channel]);
    }
    RawExportFrames raw(records, read.Data->Samples.data(), read.Data->FrameCount,
                        read.Data->Header.StartTime, read.Data->Header.Interval);
    content.Frames = &raw;
    CsvFormats formats;
    TextSink sink;
    int pauses = 0;
    const qint64 size =
        WriteCsvExport(sink, CsvDialect::Export, formats, content, [&pauses] { ++pauses; });
    QVERIFY(sink.Committed);
    QCOMPARE(size, qint64(sink.Text.size()));
    QCOMPARE(QByteArray::fromStdString(sink.Text), QByteArray::fromStdString(fromTables));
    QCOMPARE(pauses, frames / 32);
}

// A one-orbit export is one piece for the file: one write, not one per line or per buffer.
void TestCsvWriter::smallExportIsHandedOverAtOnce() {
    const QByteArray bytes = Orbit({1, 2, 3}, 100);
    const WodReadResult read = ParseWodBytes(bytes);
    QVERIFY(read.Ok());
    const CalibrationRecords calibration = ParseCalibration(Calibration());
    std::vector<const CoefRecord*> records(3, &(*calibration.Table)[2]);
    RawExportFrames raw(records, read.Data->Samples.data(), read.Data->FrameCount,
                        read.Data->Header.StartTime, read.Data->Header.Interval);
    ExportContent content{{"A", "B", "C"}, &raw};
    CsvFormats formats;
    TextSink sink;
    WriteCsvExport(sink, CsvDialect::Portable, formats, content);
    QCOMPARE(sink.Writes, 1);
    QCOMPARE(QByteArray::fromStdString(sink.Text).count("\r\n"), 101);
}

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "test_csv_writer.moc"
