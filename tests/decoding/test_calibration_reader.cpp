/*
 * Runs the calibration file reader on files in a temporary folder and checks the records it leaves
 * in the telemetry tables and the calls it makes on the view. Load() writes the bytes to one fixed
 * path, runs LoadCoefficients() with a new RecordingView and hands that view back, so a test reads
 * errors from the view and loaded values from Telemetry().CoefTable. The tables, the calibration
 * path and the default locale are process-wide state: the path is set once at the start, and
 * init() resets the rest. Most expected failures are given as the number and text shown to the
 * user.
 */
#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "failure_kind_of.h"
#include "recording_view.h"
#include "wod_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <optional>

#include <unistd.h>

using namespace wod;
using wodtest::CalibrationLine;
using wodtest::RecordingView;

namespace {

// Builds the whole message the view is expected to show, which the tests compare character by
// character, line breaks included. The first arg() fills %1 with the number and the second fills
// %2 with the description.
QString ErrorText(int number, const char* description) {
    return QString("The following error with TAVICOEF.CSV occured: \r\nError # %1\r\n%2")
        .arg(number)
        .arg(description);
}

// The line end is added after the last line too. Lines({a}) + "\r\n" therefore holds an empty
// second line, and a test for a file without a final line end has to append its last record
// itself.
QByteArray Lines(const QStringList& lines, const char* end = "\r\n") {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + end;
    return bytes;
}

}  // namespace

class TestCalibrationReader : public QObject {
    Q_OBJECT

private:
    // Removed together with its contents when the test object is destroyed.
    QTemporaryDir dir_;
    QString path_;

    // The view is new for each load, so its Calls and Errors belong to that load alone, while the
    // tables keep what earlier loads in the same test wrote. A test of a missing file or a folder
    // must call LoadCoefficients() itself, because Load() creates the file first.
    RecordingView Load(const QByteArray& content) {
        wodtest::WriteFile(path_, content);
        RecordingView view;
        LoadCoefficients(view);
        return view;
    }

private slots:
    void initTestCase() {
        // A failure in initTestCase() makes Qt Test skip the remaining tests, so none of them runs
        // with a path outside a valid folder.
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath("TaviCoef.csv");
        SetCalibrationFilePath(path_);
    }
    // Qt Test calls this before each test function and also before each data row, so rows cannot
    // see one another's records or file.
    void init() {
        ResetTelemetry();
        // Tests of a missing file rely on nothing being at the path. When there is no file,
        // remove() just returns false.
        QFile::remove(path_);
        QLocale::setDefault(QLocale::c());
    }

    void defaultPathIsBesideTheProgram() {
        // An empty path brings back the default one. The test's own path has to be set again
        // afterwards, since initTestCase() sets it only once for all the tests.
        SetCalibrationFilePath(QString());
        QCOMPARE(CalibrationFilePath(), QCoreApplication::applicationDirPath() + "/TaviCoef.csv");
        SetCalibrationFilePath(path_);
        QCOMPARE(CalibrationFilePath(), path_);
    }

    void parseNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "42" << 42.0;
        QTest::newRow("fraction") << "1.5" << 1.5;
        QTest::newRow("blanks around") << " \t-2.25 \t" << -2.25;
        QTest::newRow("plus") << "+7" << 7.0;
        // Upper and lower case exponent letters are both accepted, with or without a sign: 1.5E-3
        // is 0.0015 and 2e+2 is 200.
        QTest::newRow("exponent") << "1.5E-3" << 0.0015;
        QTest::newRow("exponent plus") << "2e+2" << 200.0;
        QTest::newRow("leading dot") << ".5" << 0.5;
        QTest::newRow("trailing dot") << "5." << 5.0;
        QTest::newRow("leading zeros") << "007.250" << 7.25;
        // 1e-400 is smaller than the smallest positive double, about 4.9e-324. It reads as zero
        // without an error, unlike a value that is too large, which fails with number 6.
        QTest::newRow("underflow is zero") << "1e-400" << 0.0;
        QTest::newRow("long mantissa") << "0.1000000000000000055511151231257827" << 0.1;
    }
    void parseNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE on doubles allows a relative difference of about one part in 10^12, so the last
        // bits are not checked. An expected zero matches only zero.
        QCOMPARE(ParseCalibrationNumber(text), value);
    }

    void parseNumberFails_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // Texts that are no decimal number from end to end. Hexadecimal, "inf", "nan", digit
        // separators and a trailing unit are refused like plain words, and an exponent needs a
        // whole number after it.
        for (const char* bad : {"", " ", "abc", "1,5", "1.5.2", "e5", "1e", "1e+", ".", "-", "+-1",
                                "0x10", "inf", "nan", "1 2", "1_000", "1.5V", "--1", "1e5.5"}) {
            QTest::newRow(bad) << QString(bad) << 13;
        }
        // Only the ASCII digits count. Unicode classes this character as a digit too, so a check
        // by QChar::isDigit() would let it through.
        QTest::newRow("arabic digit") << QString::fromUtf8("\u0661") << 13;
        QTest::newRow("full-width digit") << QString::fromUtf8("\uFF11") << 13;
        // The escape takes exactly four hex digits, so the text is a no-break space followed by
        // the digit 1. Blanks and tabs around a number are dropped but this space is not, which
        // QString::trimmed() would remove.
        QTest::newRow("no-break space") << QString::fromUtf8("\u00A01") << 13;
        // The largest double is about 1.798e308, so 1e309 and -1.8e308 are well formed but out of
        // range. They fail with 6 and not with 13.
        QTest::newRow("overflow") << "1e309" << 6;
        QTest::newRow("negative overflow") << "-1.8e308" << 6;
        // The exponent itself does not fit in a 64-bit integer; the text must still count as an
        // overflow and not as a malformed number.
        QTest::newRow("huge exponent") << "1e99999999999999999999" << 6;
    }
    void parseNumberFails() {
        QFETCH(QString, text);
        QFETCH(int, number);
        // The values of FailureKind are the error numbers shown to the user, so the number of the
        // row converts directly to the expected kind.
        QCOMPARE(wodtest::FailureKindOf([&] { ParseCalibrationNumber(text); }),
                 std::optional{static_cast<FailureKind>(number)});
    }

    void decimalPointWhateverTheLocale() {
        // German writes the decimal separator as a comma. A parser that followed the default
        // locale would misread 1.5; init() puts the C locale back before the next test.
        QLocale::setDefault(QLocale("de_DE"));
        QCOMPARE(ParseCalibrationNumber("1.5"), 1.5);
        const RecordingView view =
            Load(Lines({CalibrationLine("B1", "4", "Batt", {"0.5", "1e-3", "0", "0", "0", "0"})}));
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().CoefTable[4].A0, 0.5);
        QCOMPARE(Telemetry().CoefTable[4].A1, 0.001);
    }

    void loadsAllFields() {
        const RecordingView view = Load(Lines({CalibrationLine(
            "T7", "7", "Battery voltage", {"1", "2", "3", "4", "5", "6"}, "V", "Main bus")}));
        // Comparing the whole list also proves that no error was shown and that the captions were
        // rebuilt exactly once.
        QCOMPARE(view.Calls, QStringList{"RefreshChannelCaptions"});
        const CoefRecord& rec = Telemetry().CoefTable[7];
        QCOMPARE(rec.Id, QString("T7"));
        QCOMPARE(rec.Number, std::int16_t(7));
        QCOMPARE(rec.Name, QString("Battery voltage"));
        QCOMPARE(rec.A0, 1.0);
        QCOMPARE(rec.A1, 2.0);
        QCOMPARE(rec.A2, 3.0);
        QCOMPARE(rec.A3, 4.0);
        QCOMPARE(rec.A4, 5.0);
        QCOMPARE(rec.A5, 6.0);
        QCOMPARE(rec.Unit, QString("V"));
        QCOMPARE(rec.Aux1, 0.0);
        QCOMPARE(rec.Aux2, 0.0);
        QCOMPARE(rec.Description, QString("Main bus"));
    }

    void noBlanksTrimmedFromTexts() {
        // The thirteen columns are the id, the channel, the name, A0 to A5, the unit, Aux1, Aux2
        // and the description. The channel " 3 " still selects record 3, because blanks around a
        // number are dropped while texts keep theirs.
        Load("  id , 3 , name ,0,0,0,0,0,0, V ,0,0, text \r\n");
        const CoefRecord& rec = Telemetry().CoefTable[3];
        QCOMPARE(rec.Id, QString("  id "));
        QCOMPARE(rec.Name, QString(" name "));
        QCOMPARE(rec.Unit, QString(" V "));
        QCOMPARE(rec.Description, QString(" text "));
    }

    // Each row: the file, the error number shown (0: none), the channels that then hold a
    // record named "N<channel>", and whether the captions were rebuilt.
    void fileRules_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("error");
        QTest::addColumn<QList<int>>("loaded");
        // The name carries the channel number, so fileRules() can tell from the table alone which
        // rows were loaded.
        const auto rec = [](int ch) {
            return CalibrationLine("I", QString::number(ch), QString("N%1").arg(ch));
        };
        // Neither the free text nor the valid record after NOTES is read: channel 4 stays empty
        // and the short text line raises no error.
        QTest::newRow("notes ends the table")
            << Lines({rec(1), rec(2), rec(3), "NOTES", "free text, not a record", rec(4)}) << 0
            << QList<int>{1, 2, 3};
        // It is enough that the line begins with NOTES.
        QTest::newRow("notes with more text")
            << Lines({rec(1), "NOTES: written 2009", rec(2)}) << 0 << QList<int>{1};
        // The match is case-sensitive, so this line is taken as a record with a single column and
        // fails with 9.
        QTest::newRow("notes in lower case is a record")
            << Lines({rec(1), "notes", rec(2)}) << 9 << QList<int>{1};
        // A table without records is a success, and the captions are still rebuilt.
        QTest::newRow("notes first") << Lines({"NOTES", rec(1)}) << 0 << QList<int>{};
        QTest::newRow("semicolons")
            << Lines({rec(1).replace(',', ';'), rec(2)}) << 0 << QList<int>{1, 2};
        // A comma and a semicolon separate columns equally, even within one line. These are
        // exactly thirteen columns.
        QTest::newRow("mixed separators")
            << QByteArray("I;5,N5;0,0;0,0,0,0;V,0;0,d\r\n") << 0 << QList<int>{5};
        QTest::newRow("fourteenth column ignored")
            << Lines({rec(1) + ",extra,more"}) << 0 << QList<int>{1};
        QTest::newRow("LF lines") << Lines({rec(1), rec(2)}, "\n") << 0 << QList<int>{1, 2};
        QTest::newRow("CR lines") << Lines({rec(1), rec(2)}, "\r") << 0 << QList<int>{1, 2};
        QTest::newRow("no final line end")
            << (Lines({rec(1)}) + rec(2).toUtf8()) << 0 << QList<int>{1, 2};
        // A CR alone, an LF alone and a CR LF pair each end one line. If the pair counted twice,
        // an empty line would follow record 3 and fail with 9.
        QTest::newRow("mixed line ends")
            << (rec(1) + "\r" + rec(2) + "\n" + rec(3) + "\r\n" + rec(4)).toUtf8() << 0
            << QList<int>{1, 2, 3, 4};
        // A file without any bytes is past its end at once and gives 62, whereas a single line end
        // makes one empty line, which is a short record and gives 9.
        QTest::newRow("empty file") << QByteArray() << 62 << QList<int>{};
        // The mark is dropped before the check for an empty file.
        QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF") << 62 << QList<int>{};
        QTest::newRow("only a line end") << QByteArray("\r\n") << 9 << QList<int>{};
        QTest::newRow("empty line in the middle")
            << Lines({rec(1), "", rec(2)}) << 9 << QList<int>{1};
        QTest::newRow("two line ends make an empty line")
            << (Lines({rec(1)}) + "\r\n") << 9 << QList<int>{1};
        // Channel 2 counts as loaded because its fields are stored as the columns are read; only
        // the missing thirteenth column fails, after the name was written.
        QTest::newRow("twelve columns")
            << Lines({rec(1), "I,2,N2,0,0,0,0,0,0,V,0,0"}) << 9 << QList<int>{1, 2};
        // The channel picks the record to write to, so a row with a bad one leaves the table as it
        // was.
        QTest::newRow("channel not a number")
            << Lines({rec(1), "I,x,N2,0,0,0,0,0,0,V,0,0,d"}) << 13 << QList<int>{1};
        // The table runs from 0 to 129, and a channel outside it is reported as a failure on both
        // sides.
        QTest::newRow("channel 130") << Lines({rec(130)}) << 9 << QList<int>{};
        QTest::newRow("channel -1") << Lines({rec(-1)}) << 9 << QList<int>{};
        QTest::newRow("channel 0 and 129") << Lines({rec(0), rec(129)}) << 0 << QList<int>{0, 129};
        QTest::newRow("coefficient not a number")
            << Lines({rec(1), "I,2,N2,0,0,zero,0,0,0,V,0,0,d"}) << 13 << QList<int>{1, 2};
        // The 1,5 becomes two columns, giving fourteen: Aux1 is 1, Aux2 is 5, the description is
        // "0" and the "d" is ignored as a surplus column. Such a line loads without an error.
        QTest::newRow("comma decimal splits the column")
            << Lines({"I,2,N2,0,0,0,0,0,0,V,1,5,0,d"}) << 0 << QList<int>{2};
    }
    void fileRules() {
        QFETCH(QByteArray, content);
        QFETCH(int, error);
        QFETCH(QList<int>, loaded);
        const RecordingView view = Load(content);
        if (error == 0) {
            QCOMPARE(view.Calls, QStringList{"RefreshChannelCaptions"});
        } else {
            QCOMPARE(view.Errors.size(), 1);
            // The line breaks on both sides are part of the search, so an expected 6 cannot match
            // a shown 62.
            QVERIFY2(view.Errors[0].contains(QString("\r\nError # %1\r\n").arg(error)),
                     qPrintable(view.Errors[0]));
            QVERIFY(!view.Calls.contains("RefreshChannelCaptions"));
        }
        // Goes through the whole table, so a record written to a wrong channel is found as well as
        // a missing one.
        for (int ch = 0; ch <= 129; ++ch) {
            const QString name = Telemetry().CoefTable[ch].Name;
            if (loaded.contains(ch)) {
                QCOMPARE(name, QString("N%1").arg(ch));
                QCOMPARE(Telemetry().CoefTable[ch].Number, std::int16_t(ch));
            } else if (name.startsWith('N')) {
                QFAIL(qPrintable(QString("channel %1 loaded").arg(ch)));
            }
        }
    }

    void errorTexts_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << ErrorText(62, "Input past end of file");
        QTest::newRow("short line")
            << QByteArray("a\r\n") << ErrorText(9, "Subscript out of range");
        // The second column is the channel, so the "b" fails before any record is chosen.
        QTest::newRow("not a number")
            << QByteArray("a,b,c,0,0,0,0,0,0,V,0,0,d\r\n") << ErrorText(13, "Type mismatch");
        QTest::newRow("overflow") << QByteArray("a,1,c,1e999,0,0,0,0,0,V,0,0,d\r\n")
                                  << ErrorText(6, "Overflow");
    }
    void errorTexts() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        const RecordingView view = Load(content);
        QCOMPARE(view.Errors, QStringList{text});
    }

    void missingFile() {
        // A marker in the table shows that a failed load leaves the records alone.
        Telemetry().CoefTable[3].Name = "kept";
        RecordingView view;
        LoadCoefficients(view);
        QCOMPARE(view.Errors, QStringList{ErrorText(53, "File not found")});
        QCOMPARE(Telemetry().CoefTable[3].Name, QString("kept"));
        QVERIFY(!view.Calls.contains("RefreshChannelCaptions"));
    }

    void folderInsteadOfFile() {
        // A folder at the path is reported as an access error, 75, and not as a missing file, 53.
        QVERIFY(QDir().mkdir(path_));
        RecordingView view;
        LoadCoefficients(view);
        // Removed before the comparison, because a failing QCOMPARE leaves the function at once
        // and the QFile::remove() in init() cannot delete a folder.
        QDir().rmdir(path_);
        QCOMPARE(view.Errors, QStringList{ErrorText(75, "Path/File access error")});
    }

    // A path that could block or never end is refused before anything is read.
    void specialFileRefused_data() {
        QTest::addColumn<wodtest::SpecialFile>("kind");
        QTest::newRow("FIFO without a writer") << wodtest::SpecialFile::Fifo;
        QTest::newRow("socket") << wodtest::SpecialFile::Socket;
        QTest::newRow("link to /dev/zero") << wodtest::SpecialFile::CharacterDevice;
    }
    void specialFileRefused() {
        QFETCH(wodtest::SpecialFile, kind);
        // Stays -1 unless MakeSpecialFile() opens a socket, which this test then has to close.
        int socketFd = -1;
        QVERIFY(wodtest::MakeSpecialFile(path_, kind, socketFd));
        Telemetry().CoefTable[3].Name = "kept";
        RecordingView view;
        LoadCoefficients(view);
        // The socket and the file are cleaned up ahead of the comparisons, since a failing one
        // returns from the function.
        if (socketFd >= 0) ::close(socketFd);
        QFile::remove(path_);
        QCOMPARE(view.Errors, QStringList{ErrorText(75, "Path/File access error")});
        QCOMPARE(Telemetry().CoefTable[3].Name, QString("kept"));
    }

    // Reads stop at a fixed bound: a file beyond it fails at once, one at it still loads.
    void sizeBound_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("at the bound") << qint64(kMaxCalibrationBytes) << QStringList{};
        QTest::newRow("one byte beyond")
            << qint64(kMaxCalibrationBytes) + 1 << QStringList{ErrorText(7, "Out of memory")};
        // The shift is done in 64 bits, because 2 << 30 does not fit in a 32-bit int. Only the
        // size is 2 GB; on a file system with sparse files the padding takes up no space.
        QTest::newRow("2 GB, sparse")
            << (qint64(2) << 30) << QStringList{ErrorText(7, "Out of memory")};
    }
    void sizeBound() {
        QFETCH(qint64, size);
        QFETCH(QStringList, errors);
        // One record, then notes padded with zero bytes to the size.
        QVERIFY(wodtest::WriteFile(path_, "C1,1,Battery,1,0.5,0,0,0,0,V,0,0,d\r\nNOTES\r\n"));
        // Growing a file this way fills it with zero bytes. They come after the NOTES line, so at
        // the bound they are read but not taken as records.
        QVERIFY(QFile::resize(path_, size));
        RecordingView view;
        const bool loaded = LoadCoefficients(view);
        QFile::remove(path_);
        QCOMPARE(view.Errors, errors);
        QCOMPARE(loaded, errors.isEmpty());
        // Beyond the bound even the good first record is not loaded, and the name stays empty as
        // init() left it.
        QCOMPARE(Telemetry().CoefTable[1].Name, errors.isEmpty() ? QString("Battery") : QString());
    }

    void failureMidRecordKeepsEarlierFields() {
        // A reference into the global table, so it shows what Load() writes below.
        CoefRecord& rec = Telemetry().CoefTable[2];
        rec.A3 = 99;
        rec.Unit = "old";
        // Fields are stored from left to right. A0 to A2 become 1, 2 and 3, then "bad" fails for
        // A3, so A3 and the unit behind it keep their old values.
        Load("new,2,Name2,1,2,3,bad,5,6,V,0,0,d\r\n");
        QCOMPARE(rec.Id, QString("new"));
        QCOMPARE(rec.Name, QString("Name2"));
        QCOMPARE(rec.A2, 3.0);
        QCOMPARE(rec.A3, 99.0);
        QCOMPARE(rec.Unit, QString("old"));
    }

    void shortLineKeepsTheColumnsItHas() {
        // Five columns give the id, the channel, the name, A0 and A1. The record keeps them
        // although the line fails at the missing sixth.
        Load("new,2,Name2,1,2\r\n");
        const CoefRecord& rec = Telemetry().CoefTable[2];
        QCOMPARE(rec.Name, QString("Name2"));
        QCOMPARE(rec.A1, 2.0);
    }

    void laterRowWinsAndOthersKeep() {
        Telemetry().CoefTable[9].Name = "untouched";
        // Both rows name channel 3, and the second overwrites the first. Channel 9 has no row, so
        // loading does not clear it.
        Load(Lines({CalibrationLine("a", "3", "first"), CalibrationLine("b", "3", "second")}));
        QCOMPARE(Telemetry().CoefTable[3].Name, QString("second"));
        QCOMPARE(Telemetry().CoefTable[3].Id, QString("b"));
        QCOMPARE(Telemetry().CoefTable[9].Name, QString("untouched"));
    }

    void fractionalChannelRoundsHalfToEven_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("index");
        // A tie goes to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4. Rounding half up
        // would give 3 for the first.
        QTest::newRow("2.5") << "2.5" << 2;
        QTest::newRow("3.5") << "3.5" << 4;
        QTest::newRow("2.4999") << "2.4999" << 2;
        QTest::newRow("2.5001") << "2.5001" << 3;
        // Negative as written, but it rounds to 0 and is accepted: the range is checked on the
        // rounded channel.
        QTest::newRow("-0.5") << "-0.5" << 0;
        QTest::newRow("129.4") << "129.4" << 129;
        QTest::newRow("1e1") << "1e1" << 10;
        QTest::newRow("blanks") << " 6 " << 6;
    }
    void fractionalChannelRoundsHalfToEven() {
        QFETCH(QString, channel);
        QFETCH(int, index);
        const RecordingView view = Load(Lines({CalibrationLine("x", channel, "rounded")}));
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().CoefTable[index].Name, QString("rounded"));
        QCOMPARE(Telemetry().CoefTable[index].Number, std::int16_t(index));
    }

    void channelBeyondTableAfterRounding() {
        // 129.5 lies halfway between 129 and 130 and goes to the even 130, one past the last
        // record, while 129.4 still loads as 129.
        const RecordingView view = Load(Lines({CalibrationLine("x", "129.5", "n")}));
        QCOMPARE(view.Errors, QStringList{ErrorText(9, "Subscript out of range")});
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("text");
        // The literal is split because a hex escape takes all the hex digits that follow it, and
        // the A would become part of the byte.
        QTest::newRow("utf-8") << QByteArray(
                                      "\xC2\xB5"
                                      "A \xE2\x82\xAC")
                               << QString::fromUtf8("µA €");
        QTest::newRow("windows-1252") << QByteArray(
                                             "\xB5"
                                             "A \x80 \x9F \xE9")
                                      << QString::fromUtf8("µA € Ÿ é");
        // Windows-1252 assigns no character to these five bytes. They become the control
        // characters with the same numbers and are not lost or replaced.
        QTest::newRow("undefined 1252 bytes")
            << QByteArray("\x81\x8D\x8F\x90\x9D")
            << QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D");
        // Bytes that are not strictly valid UTF-8 are read as Windows-1252. This pair is a
        // two-byte form of the slash, which UTF-8 forbids.
        QTest::newRow("overlong utf-8 is 1252")
            << QByteArray("\xC0\xAF") << QString::fromUtf8("À¯");
        // The next byte in the file is the comma, so the three-byte sequence is never completed.
        QTest::newRow("truncated utf-8 is 1252")
            << QByteArray("\xE2\x82") << QString::fromUtf8("â‚");
        // Decoded by the bit pattern alone this would be U+D800, a surrogate, which UTF-8 does not
        // allow.
        QTest::newRow("surrogate utf-8 is 1252")
            << QByteArray("\xED\xA0\x80") << QString::fromUtf8("í\u00A0€");
    }
    void encodings() {
        QFETCH(QByteArray, name);
        QFETCH(QString, text);
        const RecordingView view = Load("I,1," + name + ",0,0,0,0,0,0,V,0,0,d\r\n");
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().CoefTable[1].Name, text);
    }

    void byteOrderMarkDropped() {
        // If the mark were kept, it would become the first character of the id and the comparison
        // with "id" would fail.
        const RecordingView view = Load("\xEF\xBB\xBFid,1,n,0,0,0,0,0,0,V,0,0,d\r\n");
        QVERIFY(view.Errors.isEmpty());
        QCOMPARE(Telemetry().CoefTable[1].Id, QString("id"));
    }

    // A second load of the same bytes leaves the same records as the first, whatever was
    // written to the table in between; changed bytes are read anew.
    void reloadWritesTheFileAgain() {
        const QByteArray content =
            Lines({CalibrationLine("a", "3", "three", {"1", "2", "0", "0", "0", "0"}),
                   CalibrationLine("b", "4", "four")});
        Load(content);
        // Channel 3 is in the file and must be overwritten by the next load; channel 5 is not and
        // must keep its name.
        Telemetry().CoefTable[3].Name = "changed";
        Telemetry().CoefTable[3].A1 = 9;
        Telemetry().CoefTable[5].Name = "other";
        RecordingView view = Load(content);
        QCOMPARE(view.Calls, QStringList{"RefreshChannelCaptions"});
        QCOMPARE(Telemetry().CoefTable[3].Name, QString("three"));
        QCOMPARE(Telemetry().CoefTable[3].A1, 2.0);
        QCOMPARE(Telemetry().CoefTable[4].Id, QString("b"));
        QCOMPARE(Telemetry().CoefTable[5].Name, QString("other"));

        view = Load(Lines({CalibrationLine("c", "3", "new three")}));
        QCOMPARE(Telemetry().CoefTable[3].Name, QString("new three"));
        // The new line has zero coefficients, so A1 falls from 2 to 0 and nothing of the earlier
        // content remains in the record.
        QCOMPARE(Telemetry().CoefTable[3].A1, 0.0);
    }

    void reloadOfAFailingFileFailsAgain() {
        const QByteArray content = Lines({CalibrationLine("a", "3", "three"), "bad"});
        Load(content);
        Telemetry().CoefTable[3].Name = "changed";
        // The second load must write record 3 again before it fails on the short line, exactly
        // like the first.
        const RecordingView view = Load(content);
        QCOMPARE(view.Errors, QStringList{ErrorText(9, "Subscript out of range")});
        QCOMPARE(Telemetry().CoefTable[3].Name, QString("three"));
    }

    // The window's caption rebuild fails on a channel beyond the table; the reader reports it.
    void captionRebuildFailureIsReported() {
        // With a count of 5 the caption rebuild reaches ChannelList[5], and channel 200 is beyond
        // the last record, 129. The failure arises in RecordingView, which reads the caption
        // records as the window does.
        Telemetry().Header.ChannelCount = 5;
        Telemetry().ChannelList[5] = 200;
        const RecordingView view = Load(Lines({CalibrationLine("x", "1", "n")}));
        // The view notes the call before it reads the captions, so the failing rebuild stands in
        // the list ahead of its error.
        QCOMPARE(view.Calls,
                 (QStringList{"RefreshChannelCaptions",
                              "ShowError(" + ErrorText(9, "Subscript out of range") + ")"}));
        // The records were stored before the rebuild and stay when it fails.
        QCOMPARE(Telemetry().CoefTable[1].Name, QString("n"));
    }
};

// Creates a QCoreApplication and no window system connection. CalibrationFilePath() is compared
// with applicationDirPath(), which needs that object.
QTEST_GUILESS_MAIN(TestCalibrationReader)
#include "test_calibration_reader.moc"
