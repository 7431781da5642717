// The transcript's upload report in the user's locale.
#include <QLocale>
#include <QTest>

#include "ftp/session/speed_line.h"

// Formats a rate and a duration under a chosen default locale and compares the whole line.
// SpeedLine takes no locale argument, so the test switches the process-wide default and puts it
// back.
class TestSpeedLine : public QObject {
    Q_OBJECT

private slots:
    void speedLine_data();
    void speedLine();
};

void TestSpeedLine::speedLine_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<QString>("line");

    const QString head = QStringLiteral("*** File transfer complete. (Approx. upload speed ");
    // The rate is in bytes per second and shown in units of 1024: 2048 becomes 2.00.
    QTest::newRow("4096 bytes in 1 second")
        << "C" << 2048.0F << 1.0F << head + "2.00kb/s, Approx. upload time 1.00 seconds)";
    QTest::newRow("zero") << "C" << 0.0F << 0.0F
                          << head + "0.00kb/s, Approx. upload time 0.00 seconds)";
    // Both values are exact as floats, so rounding cannot disturb the digits.
    QTest::newRow("grouping") << "en_US" << 1234567.0F * 1024.0F << 1234.5F
                              << head + "1,234,567.00kb/s, Approx. upload time 1,234.50 seconds)";
    QTest::newRow("German") << "de_DE" << 2048.0F << 1.0F
                            << head + "2,00kb/s, Approx. upload time 1,00 seconds)";
}

void TestSpeedLine::speedLine() {
    QFETCH(QString, locale);
    QFETCH(float, rate);
    QFETCH(float, seconds);
    QFETCH(QString, line);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString got = ftp::SpeedLine(rate, seconds);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the locale set for later rows.
    QLocale::setDefault(before);
    QCOMPARE(got, line);
}

QTEST_GUILESS_MAIN(TestSpeedLine)
#include "test_speed_line.moc"
