// Where All Channels and Orbit Trend open: beside the main window where there is room, always
// inside the screen's available area, clear of the windows already open where they can be.

#include "tests/viewer/form1_harness.h"
#include "tests/wait_until.h"
#include "viewer/all_channels/all_channels_window.h"
#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/toolkit/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTest>

using viewer::PlaceBeside;

namespace {

// The All Channels window's and the trend window's sizes and minimum sizes, with a frame of
// 6 pixels each side and a 26-pixel title bar.
const QSize kChannels(1052, 792);
const QSize kChannelsLeast(572, 432);
const QSize kTrend(1012, 632);
const QSize kTrendLeast(572, 432);

// The windows set size limits, which the offscreen platform cannot pass on and says so.
QtMessageHandler previous = nullptr;
void DropOffscreenLimits(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support "))) return;
    previous(type, context, text);
}

}  // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { previous = qInstallMessageHandler(DropOffscreenLimits); }
    void besideTheMainWindow_data();
    void besideTheMainWindow();
    void windowsOpenBesideTheMainWindow();
};

void TestWindowPlacement::besideTheMainWindow_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QList<QRect>>("taken");
    QTest::addColumn<QRect>("expected");
    const QRect wide(0, 0, 2560, 1410);
    const QRect full(0, 0, 1920, 1050);
    QTest::newRow("room on the right")
        << full << QRect(0, 0, 820, 700) << kChannels << kChannelsLeast << QList<QRect>{}
        << QRect(820, 0, 1052, 792);
    QTest::newRow("room on the left only")
        << full << QRect(1100, 40, 820, 700) << kChannels << kChannelsLeast << QList<QRect>{}
        << QRect(48, 40, 1052, 792);
    QTest::newRow("kept inside at the bottom")
        << full << QRect(0, 600, 820, 450) << kChannels << kChannelsLeast << QList<QRect>{}
        << QRect(820, 258, 1052, 792);
    // The main window in the middle of a wide screen: the room beside it is narrower than the
    // window, wide enough for its minimum.
    QTest::newRow("cut to the room beside")
        << wide << QRect(880, 355, 800, 700) << kChannels << kChannelsLeast << QList<QRect>{}
        << QRect(1680, 355, 880, 792);
    // In the middle of a 1920 x 1080 screen: no room beside; against the screen's edge.
    QTest::newRow("no room: against the edge")
        << full << QRect(560, 175, 800, 700) << kTrend << kTrendLeast << QList<QRect>{}
        << QRect(908, 175, 1012, 632);
    QTest::newRow("no room: a second steps aside")
        << full << QRect(560, 175, 800, 700) << kTrend << kTrendLeast
        << QList<QRect>{QRect(908, 175, 1012, 632)} << QRect(908, 207, 1012, 632);
    // 1024 x 768 with a panel: the window is cut to the area and fills it.
    QTest::newRow("small screen") << QRect(0, 28, 1024, 740) << QRect(113, 48, 798, 700)
                                  << kChannels << kChannelsLeast << QList<QRect>{}
                                  << QRect(0, 28, 1024, 740);
    QTest::newRow("clear of the window on the right")
        << wide << QRect(0, 0, 800, 700) << kTrend << kTrendLeast
        << QList<QRect>{QRect(800, 0, 1052, 700)} << QRect(0, 700, 1012, 632);
    QTest::newRow("a screen beside another")
        << QRect(1920, 0, 1920, 1050) << QRect(1920, 0, 800, 700) << kTrend << kTrendLeast
        << QList<QRect>{} << QRect(2720, 0, 1012, 632);
}

void TestWindowPlacement::besideTheMainWindow() {
    QFETCH(QRect, available);
    QFETCH(QRect, anchor);
    QFETCH(QSize, wanted);
    QFETCH(QSize, least);
    QFETCH(QList<QRect>, taken);
    QFETCH(QRect, expected);
    const QRect placed = PlaceBeside(available, anchor, wanted, least, taken);
    QCOMPARE(placed, expected);
    QVERIFY(available.contains(placed));
}

// On the test's screen of 2560 x 1440 the main window sits in the middle; All Channels opens
// beside it, and a trend window then on its other side, each inside the screen.
void TestWindowPlacement::windowsOpenBesideTheMainWindow() {
    viewer_test::Form1Harness<> h;
    h.Start();
    QVERIFY(QTest::qWaitForWindowExposed(h.Form.get()));
    const QRect available = h.Form->screen()->availableGeometry();
    QCOMPARE(available.size(), QSize(2560, 1440));
    const QRect main = h.Form->frameGeometry();

    h.Find<QAction>(QStringLiteral("MnuAllChannels"))->trigger();
    viewer::AllChannelsWindow* channels = h.Form->AllChannels();
    QVERIFY(channels);
    QVERIFY(QTest::qWaitForWindowExposed(channels));
    const QRect channelsFrame = channels->frameGeometry();
    QVERIFY(available.contains(channelsFrame));
    QVERIFY(!channelsFrame.intersects(main));

    const QString path = h.Write(QStringLiteral("orbit.wod"), viewer_test::CountingWod(2, 5));
    viewer::SetOrbitSourceChooser([path](QWidget*) { return QStringList{path}; });
    h.Find<QAction>(QStringLiteral("MnuOpenOrbits"))->trigger();
    viewer::OrbitTrendWindow* trend = nullptr;
    QVERIFY(testwait::WaitUntil(
        [&] { return (trend = h.Form->findChild<viewer::OrbitTrendWindow*>()) != nullptr; },
        10000));
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    const QRect trendFrame = trend->frameGeometry();
    QVERIFY(available.contains(trendFrame));
    QVERIFY(!trendFrame.intersects(main));
    QVERIFY(!trendFrame.intersects(channelsFrame));
    viewer::SetOrbitSourceChooser(nullptr);
    h.Stop();
}

int main(int argc, char** argv) {
    // One screen of 2560 x 1440 on the offscreen platform, set before the application starts.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    if (!viewer_test::WriteBytes(config, R"({"screens": [{"name": "Wide", "x": 0, "y": 0,
        "width": 2560, "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")) {
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_placement.moc"
