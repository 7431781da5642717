// The active-mode data port: the drawn port and the PORT command that announces it.
#include <QTest>

#include "ftp/session/data_port.h"

// Checks, row by row, that a draw from 0 up to just below 1 maps to a port from 6000 to 17999, and
// that the PORT command spells address and port as six comma-separated numbers.
class TestDataPort : public QObject {
    Q_OBJECT

private slots:
    void dataPort_data();
    void dataPort();
};

void TestDataPort::dataPort_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<double>("draw");
    QTest::addColumn<QString>("command");

    // The last two numbers are the port's high and low byte: 23 * 256 + 112 = 6000, 70 * 256 + 79
    // = 17999.
    QTest::newRow("lowest") << "192.168.1.5" << 0.0 << "PORT 192,168,1,5,23,112";
    QTest::newRow("highest") << "10.0.0.1" << 0.99999999 << "PORT 10,0,0,1,70,79";
    QTest::newRow("middle") << "127.0.0.1" << 0.5 << "PORT 127,0,0,1,46,224";
}

void TestDataPort::dataPort() {
    QFETCH(QString, address);
    QFETCH(double, draw);
    QFETCH(QString, command);
    const int port = ftp::DataPortFromDraw(draw);
    QVERIFY(port >= 6000 && port <= 17999);
    QCOMPARE(ftp::PortCommand(address, port), command);
}

QTEST_GUILESS_MAIN(TestDataPort)
#include "test_data_port.moc"
