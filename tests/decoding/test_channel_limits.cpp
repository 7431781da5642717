// The limits file: its format, every way a line can be wrong, the bounded read and where the
// file is looked for.

#include "decoding/calibration_reader.h"
#include "decoding/channel_limits.h"
#include "decoding/limit_excursions.h"
#include "decoding/orbit_archive.h"
#include "wod_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace wod;

namespace {

// An empty bound reads back as one of these values, the first for the two low bounds and the
// second for the two high ones.
constexpr double kUnsetLow = LimitBounds::kUnsetLow;
constexpr double kUnsetHigh = LimitBounds::kUnsetHigh;

// Sets XDG_CONFIG_HOME for the life of the object, then puts back what was there.
class ConfigHome {
public:
    // Both members are filled before the variable is overwritten. Whether it was set is kept apart
    // from its value, because qgetenv() returns an empty array for an unset variable as well as
    // for an empty one.
    explicit ConfigHome(const QByteArray& value)
        : had_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), old_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", value);
    }
    // Being a destructor, this also runs when a failing QVERIFY leaves the test early, so later
    // tests do not inherit the changed variable.
    ~ConfigHome() {
        if (had_) {
            qputenv("XDG_CONFIG_HOME", old_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    // A copy would put the old value back a second time, possibly over a value set since.
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    bool had_;
    QByteArray old_;
};

}  // namespace

// The parsing tests hand bytes straight to ParseLimits(), whose second argument is only the name
// that messages begin with; the reading and lookup tests use files in a temporary folder. A
// LimitsRead comes back with an Error, with Limits, or with neither when no default file is found,
// so tests check both members before using one.
class TestChannelLimits : public QObject {
    Q_OBJECT

private slots:
    void parsesLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("criticalLow");
        QTest::addColumn<double>("warningLow");
        QTest::addColumn<double>("warningHigh");
        QTest::addColumn<double>("criticalHigh");
        QTest::addColumn<QString>("note");
        // The order of the fields is channel, critical low, warning low, warning high, critical
        // high and then an optional note.
        QTest::newRow("all four, commas")
            << QByteArray("7,1,2,3,4\n") << 7 << 1.0 << 2.0 << 3.0 << 4.0 << "";
        // Numbers may lack the digits before or after the point or use an exponent: -.5 is -0.5,
        // 5. is 5 and 6e1 is 60.
        QTest::newRow("semicolons and a note") << QByteArray("0;-1.5;-.5;5.;6e1;Battery\r\n") << 0
                                               << -1.5 << -0.5 << 5.0 << 60.0 << "Battery";
        QTest::newRow("mixed separators, blanks around numbers")
            << QByteArray(" 129 ; 1 ,2;3 , 4\t") << 129 << 1.0 << 2.0 << 3.0 << 4.0 << "";
        // The line still needs its separators, which make five fields here. Only the warning low,
        // 10, is set.
        QTest::newRow("empty bounds are not set")
            << QByteArray("3,,10,,\n") << 3 << kUnsetLow << 10.0 << kUnsetHigh << kUnsetHigh << "";
        // The order check refuses a bound only if it is above the next one, so equal ones pass.
        QTest::newRow("equal bounds")
            << QByteArray("3,5,5,5,5,flat") << 3 << 5.0 << 5.0 << 5.0 << 5.0 << "flat";
        // Inside double quotes commas and semicolons are plain text, and a doubled quote stands
        // for one quote.
        QTest::newRow("quoted note with separators and a quote")
            << QByteArray("4,,,1,2,\"too hot; say \"\"stop\"\", then wait\"") << 4 << kUnsetLow
            << kUnsetLow << 1.0 << 2.0 << "too hot; say \"stop\", then wait";
        QTest::newRow("quoted number")
            << QByteArray("\"5\",\"1\",2,3,4") << 5 << 1.0 << 2.0 << 3.0 << 4.0 << "";
        // The last line would fail as a record, so it also shows that a line beginning with # is
        // not parsed. Lines that are empty or hold only blanks are skipped.
        QTest::newRow("comments and empty lines around")
            << QByteArray("# channel, cl, wl, wh, ch\n\n   \n8,1,2,3,4\n#9,x\n") << 8 << 1.0 << 2.0
            << 3.0 << 4.0 << "";
        // The value must be whole, not the spelling, so 12.0 is channel 12.
        QTest::newRow("a whole number written with a fraction")
            << QByteArray("12.0,1,2,3,4") << 12 << 1.0 << 2.0 << 3.0 << 4.0 << "";
        // A lone B0 byte is not valid UTF-8, so the text is read as Windows-1252. The literal is
        // split because the C would otherwise be taken as another hex digit.
        QTest::newRow("Windows-1252 note")
            << QByteArray(
                   "2,0,5,40,45,\xB0"
                   "C")
            << 2 << 0.0 << 5.0 << 40.0 << 45.0 << QString::fromUtf8("°C");
    }
    void parsesLines() {
        QFETCH(QByteArray, text);
        QFETCH(int, channel);
        const LimitsRead read = ParseLimits(text, "WodLimits.csv");
        // The condition in the message keeps it from reading the text of an error that is not
        // there.
        QVERIFY2(!read.Error, qPrintable(read.Error ? read.Error->Text() : QString()));
        QVERIFY(read.Limits);
        QCOMPARE(read.Limits->Count(), 1);
        // The channel may have no bounds, so the pointer is checked before it is used.
        const LimitBounds* bounds = read.Limits->Bounds(channel);
        QVERIFY(bounds);
        QTEST(bounds->CriticalLow, "criticalLow");
        QTEST(bounds->WarningLow, "warningLow");
        QTEST(bounds->WarningHigh, "warningHigh");
        QTEST(bounds->CriticalHigh, "criticalHigh");
        QTEST(bounds->Note, "note");
    }

    // Every error names the line and what is wrong, and leaves no limits at all, even those of
    // the good lines before it.
    void refusesBadLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good = "# limits\n1,0,1,2,3\n";
        QTest::newRow("bound not a number")
            << good + "2,0,x,2,3\n"
            << "WodLimits.csv: line 3: warning low 'x' is not a number";
        QTest::newRow("hexadecimal is no number")
            << good + "2,0,1,0x10,30\n"
            << "WodLimits.csv: line 3: warning high '0x10' is not a number";
        // A decimal comma cannot be told from a separator, so 2,0,1,2,3,4,5 is seven fields. The
        // count is what reveals such a line.
        QTest::newRow("locale comma is a separator, so one field too many")
            << good + "2,0,1,2,3,4,5\n"
            << "WodLimits.csv: line 3: 7 fields, at most 6 are read (channel, critical low, "
               "warning low, warning high, critical high, note)";
        QTest::newRow("too few fields")
            << good + "2,0,1,2\n"
            << "WodLimits.csv: line 3: 4 fields, 5 or 6 are needed (channel, critical low, "
               "warning low, warning high, critical high, note)";
        // The text is a well-formed number, so the message speaks of the range and not of a wrong
        // format.
        QTest::newRow("beyond a double")
            << good + "2,-1e999,1,2,3\n"
            << "WodLimits.csv: line 3: critical low '-1e999' is beyond the range of numbers";
        QTest::newRow("out of order")
            << good + "2,0,3.5,3.2,9\n"
            << "WodLimits.csv: line 3: warning low 3.5 is above warning high 3.2";
        // An unset bound is passed over and the set ones on either side are compared: critical low
        // 5 against warning high 4.
        QTest::newRow("out of order across an unset bound")
            << good + "2,5,,4,\n"
            << "WodLimits.csv: line 3: critical low 5 is above warning high 4";
        QTest::newRow("critical inside warning")
            << good + "2,0,1,5,4\n"
            << "WodLimits.csv: line 3: warning high 5 is above critical high 4";
        QTest::newRow("channel above 129")
            << good + "130,0,1,2,3\n"
            << "WodLimits.csv: line 3: channel 130 is out of range (0 to 129)";
        QTest::newRow("negative channel")
            << good + "-1,0,1,2,3\n"
            << "WodLimits.csv: line 3: channel -1 is out of range (0 to 129)";
        // Not rounded, unlike the channel in the calibration file, where 2.5 selects channel 2.
        QTest::newRow("fractional channel")
            << good + "2.5,0,1,2,3\n"
            << "WodLimits.csv: line 3: channel number '2.5' is not a whole number";
        QTest::newRow("channel not a number")
            << good + "Vbat,0,1,2,3\n"
            << "WodLimits.csv: line 3: channel number 'Vbat' is not a number";
        QTest::newRow("channel missing") << good + ",0,1,2,3\n"
                                         << "WodLimits.csv: line 3: the channel number is missing";
        QTest::newRow("channel twice")
            << good + "\n01,0,1,2,3\n"
            << "WodLimits.csv: line 4: channel 1 is given twice (first on line 2)";
        // A quoted field cannot continue on the next line; the end of the line leaves it open.
        QTest::newRow("quote not closed")
            << good + "2,0,1,2,3,\"note\n"
            << "WodLimits.csv: line 3: field 6 opens a double quote that is not closed";
        QTest::newRow("text after a closing quote")
            << good + "2,0,1,2,3,\"a\"b\n"
            << "WodLimits.csv: line 3: field 6 goes on after its closing double quote";
        QTest::newRow("quote inside an unquoted field")
            << good + "2,0,1,2,3,say \"hi\"\n"
            << "WodLimits.csv: line 3: field 6 holds a double quote but does not begin with one";
        QTest::newRow("a line of CR alone counts")
            << QByteArray("1,0,1,2,3\r\r2,0,1,2,x")
            << "WodLimits.csv: line 3: critical high 'x' is not a number";
    }
    void refusesBadLines() {
        QFETCH(QByteArray, text);
        const LimitsRead read = ParseLimits(text, "WodLimits.csv");
        QVERIFY(read.Error);
        QTEST(read.Error->Text(), "error");
        // The valid line for channel 1 is dropped with the bad one, so a caller cannot go on with
        // half a file.
        QVERIFY(!read.Limits);
    }

    void levels_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("level");
        // Critical low 0, warning low 10, warning high 20 and critical high 30. A value on a bound
        // has not crossed it.
        const QByteArray full = "1,0,10,20,30";
        // The levels go through the data table as int, and levels() converts its result the same
        // way.
        const int ok = int(LimitLevel::Ok);
        const int warning = int(LimitLevel::Warning);
        const int critical = int(LimitLevel::Critical);
        QTest::newRow("inside") << full << 15.0 << ok;
        QTest::newRow("on the warning low bound") << full << 10.0 << ok;
        QTest::newRow("on the warning high bound") << full << 20.0 << ok;
        QTest::newRow("just below warning low") << full << 9.999 << warning;
        // 0 is not below the critical low bound but is below the warning low of 10, so it is a
        // warning.
        QTest::newRow("on the critical low bound") << full << 0.0 << warning;
        QTest::newRow("below critical low") << full << -0.001 << critical;
        QTest::newRow("on the critical high bound") << full << 30.0 << warning;
        QTest::newRow("above critical high") << full << 30.5 << critical;
        QTest::newRow("only critical bounds: beyond") << QByteArray("1,0,,,30") << 31.0 << critical;
        // 29 is close to the critical high of 30, but without warning bounds there is no warning
        // zone before it.
        QTest::newRow("only critical bounds: inside") << QByteArray("1,0,,,30") << 29.0 << ok;
        // With no critical high set, even a huge value goes no further than a warning.
        QTest::newRow("only a warning high") << QByteArray("1,,,20,") << 1e300 << warning;
        QTest::newRow("no bounds at all") << QByteArray("1,,,,") << -1e300 << ok;
        // Comparisons with NaN by < and > are false, so such a value is neither below nor above a
        // bound and comes out as Ok.
        QTest::newRow("not a number crosses nothing") << full << double(NAN) << ok;
        QTest::newRow("infinity") << full << double(INFINITY) << critical;
    }
    void levels() {
        QFETCH(QByteArray, line);
        QFETCH(double, value);
        const LimitsRead read = ParseLimits(line, "x");
        QVERIFY(read.Limits);
        QTEST(int(read.Limits->Level(1, value)), "level");
        // Channel 2 has no line, and 130 and -1 are not valid channels. All three give None, which
        // differs from Ok: there is no limit to judge by.
        QCOMPARE(read.Limits->Level(2, value), LimitLevel::None);
        QCOMPARE(read.Limits->Level(130, value), LimitLevel::None);
        QCOMPARE(read.Limits->Level(-1, value), LimitLevel::None);
    }

    void levelTexts() {
        QCOMPARE(LimitLevelText(LimitLevel::None), QString());
        QCOMPARE(LimitLevelText(LimitLevel::Ok), QString("ok"));
        QCOMPARE(LimitLevelText(LimitLevel::Warning), QString("warning"));
        QCOMPARE(LimitLevelText(LimitLevel::Critical), QString("critical"));
    }

    // A file without entries gives Limits with a count of 0, unlike a default file that is not
    // there, for which Limits is not set.
    void emptyFileHasNoLimitsAndNoError() {
        for (const QByteArray& text :
             {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("# nothing yet\r\n")}) {
            const LimitsRead read = ParseLimits(text, "x");
            QVERIFY(!read.Error);
            QVERIFY(read.Limits);
            QCOMPARE(read.Limits->Count(), 0);
        }
    }

    // The bounded read of the calibration, with its failure numbers.
    void fileReadFailures() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath("none.csv");
        LimitsRead read = ReadLimitsFile(missing);
        QVERIFY(read.Error);
        // A failure to read names the path and the error number but no line, since nothing was
        // parsed.
        QCOMPARE(read.Error->Text(), missing + ": Error # 53: File not found");
        QVERIFY(!read.Limits);

        read = ReadLimitsFile(dir.path());
        // Failure is set for errors of reading the file; it is checked before Kind() is called on
        // it.
        QVERIFY(read.Error && read.Error->Failure);
        QCOMPARE(read.Error->Failure->Kind(), FailureKind::PathFileAccessError);

        const QString big = dir.filePath("big.csv");
        QByteArray bytes("1,0,1,2,3\n");
        // The first line takes 10 bytes, so the file is 10 bytes over the bound. The added bytes
        // form a comment line that would be ignored, so only the size can cause the failure.
        bytes += QByteArray(qsizetype(kMaxCalibrationBytes), '#');
        QVERIFY(wodtest::WriteFile(big, bytes));
        read = ReadLimitsFile(big);
        QVERIFY(read.Error && read.Error->Failure);
        QCOMPARE(read.Error->Failure->Kind(), FailureKind::OutOfMemory);
        QVERIFY(!read.Limits);

        const QString good = dir.filePath("good.csv");
        QVERIFY(wodtest::WriteFile(good, "1,0,1,2,3\n"));
        read = ReadLimitsFile(good);
        QVERIFY(!read.Error);
        QCOMPARE(read.Path, good);
        QVERIFY(read.Limits && read.Limits->Has(1));
    }

    // Beside the programs first, then the configuration folder; a default file that is not
    // there is no error, a given one is.
    void lookupOrder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Declared after the folder and therefore destroyed before it: the variable is put back
        // while the folder still exists.
        const ConfigHome config(QFile::encodeName(dir.path()));
        QCOMPARE(LimitsInConfigFolder(), dir.path() + "/Vexal/WodLimits.csv");
        QCOMPARE(LimitsBesidePrograms(), QCoreApplication::applicationDirPath() + "/WodLimits.csv");
        // A limits file beside the test program would be found first, and the checks below would
        // read that one.
        QVERIFY(!QFile::exists(LimitsBesidePrograms()));

        // Without a given path the default places are searched.
        LimitsRead read = ReadLimits(std::nullopt);
        QVERIFY(!read.Error);
        QVERIFY(!read.Limits);

        QVERIFY(QDir(dir.path()).mkpath("Vexal"));
        QVERIFY(wodtest::WriteFile(LimitsInConfigFolder(), "5,0,1,2,3\n"));
        read = ReadLimits(std::nullopt);
        QVERIFY(!read.Error);
        QCOMPARE(read.Path, LimitsInConfigFolder());
        QVERIFY(read.Limits && read.Limits->Has(5));

        // A bad default file is an error, and none of its lines is used.
        QVERIFY(wodtest::WriteFile(LimitsInConfigFolder(), "5,0,1,2,3\n6,3,2,1,0\n"));
        read = ReadLimits(std::nullopt);
        QVERIFY(read.Error);
        QCOMPARE(read.Error->Line, 2);
        QVERIFY(!read.Limits);

        // A link that leads nowhere is a missing default file.
        QVERIFY(QFile::remove(LimitsInConfigFolder()));
        // The first argument is the target, which does not exist; the link itself is created at
        // the place where the default file is looked for.
        QVERIFY(QFile::link(dir.filePath("gone.csv"), LimitsInConfigFolder()));
        read = ReadLimits(std::nullopt);
        QVERIFY(!read.Error);
        QVERIFY(!read.Limits);

        const QString given = dir.filePath("given.csv");
        // The same kind of missing file now fails, because the caller named it.
        read = ReadLimits(given);
        QVERIFY(read.Error && read.Error->Failure);
        QCOMPARE(read.Error->Failure->Kind(), FailureKind::FileNotFound);
        QVERIFY(wodtest::WriteFile(given, "9,,,1,\n"));
        read = ReadLimits(given);
        QVERIFY(read.Limits && read.Limits->Has(9) && !read.Limits->Has(5));
    }

    void configFolderDefaultsToHome() {
        // The XDG rules treat an empty variable like an unset one, so the folder falls back to
        // .config in the home folder.
        const ConfigHome config("");
        QCOMPARE(LimitsInConfigFolder(), QDir::homePath() + "/.config/Vexal/WodLimits.csv");
    }

    // The shipped example loads and names only channels the sample calibration has.
    void sampleLimitsLoad() {
        const LimitsRead read = ReadLimitsFile(VEXAL_SAMPLES_DIR "/WodLimits.csv");
        QVERIFY2(!read.Error, qPrintable(read.Error ? read.Error->Text() : QString()));
        // Guards against an example that loads but has lost most of its entries.
        QVERIFY(read.Limits->Count() > 20);
        const CalibrationRecords calibration =
            ReadCalibrationFile(VEXAL_SAMPLES_DIR "/TaviCoef.csv");
        // Checked before the table is read in the loop below.
        QVERIFY(!calibration.Failure);
        for (int channel = 0; channel <= kMaxChannelNumber; ++channel) {
            if (read.Limits->Has(channel)) {
                // A channel that the calibration has no row for shows up here with an empty name.
                QVERIFY2(!(*calibration.Table)[channel].Name.isEmpty(),
                         qPrintable(QString::number(channel)));
            }
        }
        // The sample orbits stay within them but for a warning or two.
        OrbitArchive archive(calibration.Table);
        for (const char* name : {"vexal-2009-12-04.wod", "vexal-2009-12-05-long.wod",
                                 "vexal-2009-12-06-truncated.wod"})
            archive.AddFile(QStringLiteral(VEXAL_SAMPLES_DIR "/") + name);
        // All the orbits are added before they are merged, and the search runs on the merged
        // archive.
        archive.Merge();
        const std::vector<LimitExcursion> found = FindExcursions(archive, *read.Limits);
        // Both sides matter. No excursion at all would mean the samples no longer show the
        // feature, and more than three would mean limits that are too narrow. A change to the
        // sample orbits or limits has to stay within one to three warnings.
        QVERIFY(!found.empty());
        QVERIFY(found.size() <= 3);
        for (const LimitExcursion& e : found) QCOMPARE(e.Level, LimitLevel::Warning);
    }
};

// The lookup tests need the QCoreApplication this creates, for the folder of the program, but no
// display.
QTEST_GUILESS_MAIN(TestChannelLimits)
#include "test_channel_limits.moc"
