/*
 * Checks four kinds of conversion: Unix seconds to UTC dates, dates to text in a locale's form,
 * doubles to text with a fixed number of decimals, and bytes to hex. Some tests hold written-out
 * results, mostly as data rows; the others compare with a reference such as QLocale or
 * std::to_chars over many inputs. Functions that take no locale use the default QLocale, which is
 * state of the whole process, so tests set it first and cleanup puts it back. Random inputs come
 * from fixed seeds, so a failure repeats on the next run.
 */
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/hex_text.h"

#include <QRandomGenerator>
#include <QTest>

#include <charconv>
#include <cmath>
#include <limits>

using namespace wod;

class TestTimeConversion : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row. Without it, a row that
    // sets de_DE would leave the decimal comma to whatever runs next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void unixToDate_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QDateTime>("expected");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };
        QTest::newRow("epoch") << 0.0 << utc(1970, 1, 1, 0, 0, 0);
        // 1259932255 is 14582 whole days and 47455 seconds, and 47455 is 13 * 3600 + 10 * 60 + 55.
        QTest::newRow("2009") << 1259932255.0 << utc(2009, 12, 4, 13, 10, 55);
        QTest::newRow("int32 max") << 2147483647.0 << utc(2038, 1, 19, 3, 14, 7);
        QTest::newRow("int32 min") << -2147483648.0 << utc(1901, 12, 13, 20, 45, 52);
        QTest::newRow("fraction keeps its second") << 1.75 << utc(1970, 1, 1, 0, 0, 1);
        // Fractions round down, not towards zero: -0.25 belongs to the second before the epoch,
        // where cutting off the fraction would give 00:00:00 on 1 January 1970.
        QTest::newRow("negative fraction") << -0.25 << utc(1969, 12, 31, 23, 59, 59);
        QTest::newRow("last second") << 253402300799.0 << utc(9999, 12, 31, 23, 59, 59);
    }
    void unixToDate() {
        QFETCH(double, seconds);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> date = UnixToDate(seconds);
        QVERIFY(date.has_value());
        QCOMPARE(*date, expected);
        // QDateTime compares points in time, so a local time for the same instant would pass the
        // line above; the UTC spec needs its own check.
        QCOMPARE(date->timeSpec(), Qt::UTC);
    }

    void unixToDateEmpty_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
        // One second after the last value that unixToDate_data accepts, so the two tables together
        // fix the upper limit.
        QTest::newRow("year 10000") << 253402300800.0;
        QTest::newRow("far past") << -1e15;
    }
    void unixToDateEmpty() {
        QFETCH(double, seconds);
        QVERIFY(!UnixToDate(seconds).has_value());
        // An empty optional goes straight through to the text function, so callers need no check
        // of their own between the two calls.
        QCOMPARE(GeneralDateTimeText(UnixToDate(seconds)), QString());
    }

    void byteToHexAllValues() {
        // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
        // not end.
        for (int b = 0; b < 256; ++b) {
            // Width 2 with fill '0' keeps the leading zero, and arg writes lower-case digits: 10
            // becomes "0a", then "0A".
            const QString expected = QString("%1").arg(b, 2, 16, QChar('0')).toUpper();
            QCOMPARE(ByteToHex(std::uint8_t(b)), expected);
        }
        QCOMPARE(ByteToHex(0), QString("00"));
        QCOMPARE(ByteToHex(10), QString("0A"));
        QCOMPARE(ByteToHex(15), QString("0F"));
        QCOMPARE(ByteToHex(16), QString("10"));
        QCOMPARE(ByteToHex(255), QString("FF"));
    }

    void generalDateTimeText_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("C") << "C"
                           << "d MMM yyyy HH:mm:ss"
                           << "4 Dec 2009 13:10:55";
        QTest::newRow("en_US") << "en_US"
                               << "M/d/yyyy h:mm:ss AP"
                               << "12/4/2009 1:10:55 PM";
        QTest::newRow("de_DE") << "de_DE"
                               << "dd.MM.yyyy HH:mm:ss"
                               << "04.12.2009 13:10:55";
    }
    void generalDateTimeText() {
        QFETCH(QString, locale);
        QFETCH(QString, format);
        QFETCH(QString, text);
        // GeneralDateTimeText has no locale parameter, so the row's locale has to be the default
        // before it is called.
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(GeneralDateTimeFormat(QLocale()), format);
        QCOMPARE(GeneralDateTimeText(UnixToDate(1259932255)), text);
        // The formatter object takes raw seconds and has to agree with the path through UnixToDate
        // and GeneralDateTimeText.
        QCOMPARE(DateTimeFormatter(QLocale()).Text(1259932255), text);
    }

    void generalDateTimeFormatHasNoZone() {
        for (const QLocale& locale : QLocale::matchingLocales(
                 QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            const QString format = GeneralDateTimeFormat(locale);
            QString unquoted;
            bool quoted = false;
            // In a Qt date format a bare t stands for the time zone, while text between single
            // quotes is literal. The quoted parts are dropped first, so that a t in a quoted word
            // does not count. A doubled quote flips the flag twice and leaves it as it was.
            for (const QChar c : format) {
                if (c == u'\'')
                    quoted = !quoted;
                else if (!quoted)
                    unquoted += c;
            }
            QVERIFY2(!unquoted.contains(u't'), qPrintable(locale.name() + ": " + format));
            // Taking the zone out of a format such as "HH:mm:ss (t)" must not leave the empty
            // brackets behind, nor, as the next check asks, a blank at either end.
            QVERIFY2(!unquoted.contains(QStringLiteral("()")), qPrintable(locale.name()));
            QVERIFY2(format == format.trimmed(), qPrintable(locale.name()));
        }
    }

    // The export formats the time part itself where it can; it must give what QLocale gives.
    void dateTimeFormatterMatchesQLocaleEverywhere() {
        // The chosen times include both ends of the 32-bit range, the second before the epoch, and
        // 43199 and 43200, the two sides of noon where AM turns to PM.
        QList<std::int32_t> times{0, 1259932255, -1, INT32_MAX, INT32_MIN, 43200, 43199, 3600};
        QRandomGenerator random(4711);
        // generate() gives 32 unsigned bits; the cast turns the upper half into negative times, so
        // dates before 1970 are covered too.
        for (int i = 0; i < 24; ++i) times << std::int32_t(random.generate());
        for (const QLocale& locale : QLocale::matchingLocales(
                 QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
            // One formatter serves all times of a locale, so a result that depended on an earlier
            // call would show up as well.
            DateTimeFormatter formatter(locale);
            const QString format = GeneralDateTimeFormat(locale);
            for (const std::int32_t t : times) {
                const QString expected =
                    locale.toString(QDateTime::fromSecsSinceEpoch(t, Qt::UTC), format);
                const QString got = formatter.Text(t);
                // Compared by hand, not with QCOMPARE, so that the message can name the locale and
                // the time.
                if (got != expected) {
                    QFAIL(qPrintable(QString("%1 at %2: '%3', QLocale '%4'")
                                         .arg(locale.name())
                                         .arg(t)
                                         .arg(got, expected)));
                }
            }
        }
    }

    void formatFixed_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("C three") << "C" << 151.0 << 3 << "151.000";
        QTest::newRow("C two") << "C" << 2.0 << 2 << "2.00";
        // The double nearest to 0.0005 lies slightly above it, so this is no tie and rounds up.
        QTest::newRow("C rounds") << "C" << 0.0005 << 3 << "0.001";
        QTest::newRow("C negative") << "C" << -12.3456 << 3 << "-12.346";
        QTest::newRow("en_US no grouping") << "en_US" << 1234567.5 << 3 << "1234567.500";
        QTest::newRow("de_DE comma") << "de_DE" << 1234567.5 << 3 << "1234567,500";
        QTest::newRow("de_DE negative") << "de_DE" << -1.5 << 3 << "-1,500";
        // Swedish writes the minus as U+2212, not as the ASCII hyphen.
        QTest::newRow("sv_SE minus sign")
            << "sv_SE" << -1.5 << 2 << QString::fromUtf8("\u22121,50");
        // A result of nothing but zeros carries no minus sign, whether the value was -0.0 or, like
        // -0.0004, became zero by rounding.
        QTest::newRow("negative zero") << "C" << -0.0 << 3 << "0.000";
        QTest::newRow("rounds to zero") << "C" << -0.0004 << 3 << "0.000";
        QTest::newRow("de_DE rounds to zero") << "de_DE" << -0.0004 << 3 << "0,000";
        QTest::newRow("nan") << "C" << std::numeric_limits<double>::quiet_NaN() << 3 << "nan";
        QTest::newRow("inf") << "C" << std::numeric_limits<double>::infinity() << 3 << "inf";
        QTest::newRow("-inf") << "C" << -std::numeric_limits<double>::infinity() << 3 << "-inf";
        // 1e22 is exactly representable as a double, so the zeros are its true digits.
        QTest::newRow("huge") << "C" << 1e22 << 3 << "10000000000000000000000.000";
    }
    void formatFixed() {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(FormatFixed(value, decimals), text);
    }

    void formatFixedLargestDouble() {
        const double value = std::numeric_limits<double>::max();
        // The largest double has 309 digits before the point; with the point and three decimals
        // that makes 313 characters.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
        QCOMPARE(FormatFixed(value, 3), QString::fromLatin1(buf, r.ptr - buf));
        QCOMPARE(FormatFixed(-value, 3), "-" + QString::fromLatin1(buf, r.ptr - buf));
    }

    // The integer shortcut must write what std::to_chars writes, ties and carries included.
    void fastFixedTextMatchesToChars() {
        // Picked for the edges: exact ties such as 0.0625 at three decimals and 2.5 at none,
        // values near a carry such as 9.9995, the smallest subnormal and normal doubles, and
        // numbers around 2 to the 52nd and 53rd, where doubles run out of fraction bits.
        QList<double> values{0.0,
                             -0.0,
                             0.0005,
                             0.0015,
                             0.0625,
                             0.1875,
                             2.5,
                             0.9995,
                             9.9995,
                             0.00048828125,
                             0.000488281249,
                             9007199254740991.0,
                             4503599627370496.0,
                             2251799813685247.75,
                             0.0025,
                             4.9e-324,
                             2.2250738585072014e-308,
                             4503599627370495.5,
                             123456.0005,
                             1.0 / 3,
                             2.0 / 3};
        // These fractions are exact in binary, so real ties occur among them: k = 256 gives
        // 0.0625, which is 62.5 thousandths.
        for (int k = 1; k < 4096; ++k) values << k / 4096.0 << k / 1024.0 + 17;
        QRandomGenerator random(7);
        for (int i = 0; i < 200000; ++i) {
            // The exponent runs from -12 to 53, as the upper bound is excluded, so magnitudes
            // reach up to 2 to the 52nd.
            const double v =
                (random.generateDouble() - 0.5) * std::pow(2.0, random.bounded(-12, 54));
            values << v;
        }
        // The loop walks a copy, because appending to the list being walked could move its storage
        // under the iterators.
        for (const double v : QList<double>(values)) values << -v;
        for (int decimals = 0; decimals <= 3; ++decimals) {
            for (const double v : values) {
                char fast[64];
                const std::size_t n = FastFixedText(v, decimals, fast);
                // A length of 0 gives no text to compare. The shortcut need not take every value,
                // but what it writes has to be right.
                if (n == 0) continue;
                char reference[400];
                const auto r = std::to_chars(reference, reference + sizeof reference, v,
                                             std::chars_format::fixed, decimals);
                std::string expected(reference, r.ptr);
                // std::to_chars keeps the sign of a negative value that rounds to zero. "-0.000"
                // loses it here, while "-0.001" holds another digit and keeps it.
                if (expected[0] == '-' && expected.find_first_not_of("-0.") == std::string::npos) {
                    expected.erase(0, 1);
                }
                if (std::string(fast, n) != expected) {
                    QFAIL(qPrintable(QString("%1 with %2 decimals: %3, to_chars %4")
                                         .arg(v, 0, 'g', 17)
                                         .arg(decimals)
                                         .arg(QString::fromLatin1(fast, qsizetype(n)),
                                              QString::fromStdString(expected))));
                }
            }
        }
    }

    // The symbols swapped into the text are the locale's: compare with QLocale itself.
    void formatFixedMatchesQLocale() {
        QRandomGenerator random(99);
        QList<double> values;
        for (int i = 0; i < 40; ++i) {
            const double v =
                (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-2, 7));
            // Smaller values are left out so that no text is all zeros, where the sign follows a
            // rule of its own.
            if (std::abs(v) >= 0.001) values << v;
        }
        for (QLocale locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                       QLocale::AnyTerritory)) {
            // QLocale groups digits by default, while the fixed text has no grouping; the locale
            // is taken by value so that this option can be set.
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            const FixedFormatter formatter(locale, 3);
            for (const double v : values) {
                QCOMPARE(formatter.Text(v), locale.toString(v, 'f', 3));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestTimeConversion)
#include "test_time_conversion.moc"
