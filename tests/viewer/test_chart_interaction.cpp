// The chart as the user drives it: the frame cursor and a click that picks a frame, the
// selector's keys, the hover readout, zoom and pan, and a chart shown without the window.

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/telemetry_tables.h"
#include "tests/viewer/chart_fixtures.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/chart/channel_plot.h"
#include "viewer/chart/line_chart.h"
#include "viewer/chart/time_ticks.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace chart_test;
using viewer::LineChart;
using viewer_test::CountingCalibration;
using viewer_test::CountingWod;

// Simulates mouse, wheel and key input on the chart and the frame selector, then checks ranges,
// labels, positions and signals. Tests of the two together decode a small generated file into a
// whole window through OpenInWindow, where a click runs from the chart to the selector and back to
// the cursor; the others build a bare chart or selector. Rows count from 1, and a view of rows a
// to b spans a - 0.5 to b + 0.5 on the row axis. Telemetry tables and default locale are shared by
// the whole process, so init resets both before each test.
class TestChartInteraction : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cursorFollowsSelector();
    void clickOnChartPicksFrame();
    void dragOnChartZoomsWithoutPicking();
    void dragZoomDrawsOnlyTheNewLabels();
    void selectorKeys_data();
    void selectorKeys();
    void selectorTroughClickStepsAPage();
    void windowSelectorPageAfterDecode();
    void hoverReadout_data();
    void hoverReadout();

    void zoomedValueAxisFitsVisibleData();
    void timeTickStep_data();
    void timeTickStep();
    void zoomedTimeLabels_data();
    void zoomedTimeLabels();
    void wheelZoomsAroundPointer();
    void rowLabelsFollowTheWidth();
    void pan_data();
    void pan();

    void chartOfAnyChannelWithoutTheWindow();

private:
    // The interval is the seconds between frames. Tests that look only at rows keep 10; the label
    // test passes 60 so that one row is one minute.
    void OpenInWindow(int frames, std::uint16_t interval = 10);

    std::unique_ptr<QTemporaryDir> dir_;
    // Stays null in the tests that build a chart or selector of their own; OpenInWindow fills it.
    std::unique_ptr<viewer::Form1> form_;
};

void TestChartInteraction::init() {
    // hoverReadout changes the default locale, so it is put back here; otherwise a test running
    // after a German row would format its numbers with a comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The decoded tables outlive a test, and chartOfAnyChannelWithoutTheWindow writes to them
    // directly, so each test starts from reset ones.
    wod::ResetTelemetry();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestChartInteraction::cleanup() {
    // The window goes before the directory, since it was opened on files that resetting the
    // directory deletes.
    form_.reset();
    dir_.reset();
}

// Writes a calibration and a telemetry file of four channels, shows the window and opens the file
// in it. The checks in here return only from this helper, not from the test that called it.
void TestChartInteraction::OpenInWindow(int frames, std::uint16_t interval) {
    const QString calibration = dir_->filePath(QStringLiteral("TaviCoef.csv"));
    QVERIFY(viewer_test::WriteBytes(calibration, CountingCalibration(4)));
    // The calibration path is set before OpenFile, so that the decoding of the file finds the
    // coefficients written just above.
    wod::SetCalibrationFilePath(calibration);
    const QString path = dir_->filePath(QStringLiteral("orbit.wod"));
    viewer_test::WodFile file = CountingWod(4, frames);
    file.Interval = interval;
    QVERIFY(viewer_test::WriteBytes(path, file.Bytes()));
    form_ = std::make_unique<viewer::Form1>();
    // A message box would wait for a user who is not there. Replacing it before OpenFile turns any
    // message during the test into a failure that shows its text.
    form_->SetMessageBox([](const QString& title, const QString& text) {
        QFAIL(qPrintable(title + QLatin1String(": ") + text));
    });
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->OpenFile(path);
    // The selector's maximum is the number of decoded frames, so this shows that the whole file
    // was read before a test relies on its rows.
    QCOMPARE(form_->Selector().Max(), frames);
}

void TestChartInteraction::cursorFollowsSelector() {
    OpenInWindow(40);
    LineChart& chart = form_->Chart();
    // Opening a file puts the selector on frame 1, and the cursor is already there without any
    // input.
    QCOMPARE(chart.CursorRow(), 1);
    QVERIFY(chart.CursorItem()->visible());

    form_->Selector().SetPosition(17);
    QCOMPARE(chart.CursorRow(), 17);
    const QPointF top = chart.CursorItem()->start->pixelPosition();
    const qreal x = chart.xAxis->coordToPixel(17);
    QCOMPARE(top.x(), x);
    QCOMPARE(chart.CursorItem()->end->pixelPosition().x(), x);
    // The cursor's start point lies on the upper edge of the plot, while both of its ends share
    // the x pixel of row 17.
    QCOMPARE(top.y(), qreal(chart.axisRect()->top()));

    // Zoomed away from the frame, the cursor hides; back in range, it returns.
    chart.ZoomToRows(20, 30);
    // Row 17 is outside the view of rows 20 to 30. Moving the selector to 25 brings the cursor
    // back without a change of zoom.
    QVERIFY(!chart.CursorItem()->visible());
    form_->Selector().SetPosition(25);
    QVERIFY(chart.CursorItem()->visible());
}

void TestChartInteraction::clickOnChartPicksFrame() {
    OpenInWindow(40);
    LineChart& chart = form_->Chart();
    // Position 12.3 lies between two rows and rounds to 12. The click has to reach the selector,
    // the cursor and the text fields alike.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, AtRow(chart, 12.3));
    QCOMPARE(form_->Selector().Position(), 12);
    QCOMPARE(chart.CursorRow(), 12);
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("Text2"))->text(),
             QStringLiteral("#12 / 40"));
    // Channel 1's sample in frame 12 is 1201, converted one to one.
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("Text1(1)"))->text(),
             QStringLiteral("1201.00"));
    // A plain click is a press and release on one spot and must not count as a tiny drag that
    // zooms.
    QVERIFY(!chart.Zoomed());

    // Nearest frame, in a zoom as well.
    chart.ZoomToRows(30, 35);
    // 33.6 rounds up to 34, where cutting off the fraction would give 33. The zoom also changes
    // the pixels per row, so the pick has to use the current axis range.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, AtRow(chart, 33.6));
    QCOMPARE(form_->Selector().Position(), 34);

    // Outside the plot nothing is picked.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(form_->Selector().Position(), 34);
}

void TestChartInteraction::dragOnChartZoomsWithoutPicking() {
    OpenInWindow(40);
    LineChart& chart = form_->Chart();
    // Frame 3 is away from both ends of the drag, so a pick at the press (10) or at the release
    // (20) would show up in the check below.
    form_->Selector().SetPosition(3);
    const QPoint from = AtRow(chart, 10);
    const QPoint to = AtRow(chart, 20);
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    // The pointer travels in two steps, so the chart sees movement with the button held before it
    // reaches the end point.
    QTest::mouseMove(&chart, from + QPoint(30, 0));
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
    QCOMPARE(form_->Selector().Position(), 3);
    QVERIFY(chart.Zoomed());
    // The ends were rounded to whole pixels, so each limit may be off by less than one row.
    QVERIFY(chart.xAxis->range().lower > 9 && chart.xAxis->range().lower < 11);
    QVERIFY(chart.xAxis->range().upper > 19 && chart.xAxis->range().upper < 21);
}

namespace {

// What a widget has been painted over since the last Clear().
class PaintedRegion : public QObject {
public:
    // The filter only watches the widget, which it neither owns nor changes. Qt drops the filter
    // by itself when this object is destroyed.
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    // Adds the area of each paint event to the region. Returning false passes the event on, so
    // that the widget still paints itself.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) Region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    // Grows by union with every paint event. Assigning an empty region starts a new measurement.
    QRegion Region;
};

// The time labels the chart's row axis drew last, sorted.
QStringList DrawnTimeLabels(const LineChart& chart) {
    // Only labels with a colon count as times; the axis may hold other texts. Sorting lets two
    // lists be compared whatever order the ticks came in.
    QStringList labels;
    for (const QString& label : chart.xAxis->tickVectorLabels())
        if (label.contains(QLatin1Char(':'))) labels << label;
    labels.sort();
    return labels;
}

}  // namespace

// After the first drag-zoom the labels of the whole file stayed drawn among the zoom's own.
void TestChartInteraction::dragZoomDrawsOnlyTheNewLabels() {
    OpenInWindow(100, 60);
    LineChart& chart = form_->Chart();
    const QStringList whole = DrawnTimeLabels(chart);
    // The file runs from 13:10:55 to 14:49:55. Both 14:20 and 14:40 lie after the later zoom, so
    // they would betray labels left over from the whole view.
    QVERIFY2(whole.contains(QStringLiteral("14:20")) && whole.contains(QStringLiteral("14:40")),
             qPrintable(whole.join(u' ')));
    PaintedRegion painted(&chart);
    // Frames are a minute apart from 13:10:55: rows 26 .. 56 are 13:35:55 .. 14:05:55.
    const QPoint from = AtRow(chart, 25.6);
    const QPoint to = AtRow(chart, 56.4);
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    // Ten even steps act like a real drag and give the chart the chance to draw its selection on
    // the way.
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(&chart, from + (to - from) * step / 10);
    // Emptied just before the release, so that paint events handled during the drag do not count
    // towards the full repaint expected after it.
    painted.Region = QRegion();
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
    QVERIFY(chart.Zoomed());

    QStringList labels;
    const QMap<double, QString> ticks = chart.RowAxisLabels();
    for (auto tick = ticks.begin(); tick != ticks.end(); ++tick) {
        const QString& label = tick.value();
        labels << label;
        // The map's keys are positions on the row axis, and a label is only valid inside the
        // zoomed range.
        QVERIFY2(chart.xAxis->range().contains(tick.key()), qPrintable(label));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^(13:[3-5]\\d|14:0\\d)$")).match(label).hasMatch(),
            qPrintable(label));
    }
    labels.sort();
    // The whole view is repainted once laid out, and what it shows is what a fresh painting
    // shows.
    WAIT_VERIFY(painted.Region.contains(chart.rect()));
    QCOMPARE(DrawnTimeLabels(chart), labels);
    const QPoint origin = chart.mapTo(chart.window(), QPoint(0, 0));
    // Compares the pixels on the screen with a new rendering of the widget; anything left from an
    // earlier painting makes them differ. Both become RGB32 so that only the colours count, and
    // the comparison is repeated because the screen may lag behind the paint events.
    WAIT_COMPARE(chart.screen()
                     ->grabWindow(chart.window()->winId(), origin.x(), origin.y(), chart.width(),
                                  chart.height())
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32),
                 chart.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A page is a twentieth of the frames, rounded to the nearest whole number with halves going to
// the even one, and at least 1. So 30 frames give 1.5 and a page of 2, 50 give 2.5 and also 2, 70
// give 3.5 and 4, while 9 give 0.45 and are raised to 1.
void TestChartInteraction::selectorKeys_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("Right") << 40 << 5 << int(Qt::Key_Right) << 6;
    QTest::newRow("Left") << 40 << 5 << int(Qt::Key_Left) << 4;
    QTest::newRow("Left at the first") << 40 << 1 << int(Qt::Key_Left) << 1;
    QTest::newRow("Right at the last") << 40 << 40 << int(Qt::Key_Right) << 40;
    QTest::newRow("PageDown, 40 frames: 2") << 40 << 5 << int(Qt::Key_PageDown) << 7;
    QTest::newRow("PageUp, 40 frames: 2") << 40 << 5 << int(Qt::Key_PageUp) << 3;
    QTest::newRow("PageDown, 30 frames: 1.5 to 2") << 30 << 5 << int(Qt::Key_PageDown) << 7;
    QTest::newRow("PageDown, 50 frames: 2.5 to 2") << 50 << 5 << int(Qt::Key_PageDown) << 7;
    QTest::newRow("PageDown, 70 frames: 3.5 to 4") << 70 << 5 << int(Qt::Key_PageDown) << 9;
    QTest::newRow("PageDown, 9 frames: at least 1") << 9 << 5 << int(Qt::Key_PageDown) << 6;
    QTest::newRow("PageDown, 5999 frames: 300") << 5999 << 5 << int(Qt::Key_PageDown) << 305;
    QTest::newRow("PageDown near the end") << 40 << 39 << int(Qt::Key_PageDown) << 40;
    QTest::newRow("PageUp near the start") << 40 << 2 << int(Qt::Key_PageUp) << 1;
    QTest::newRow("Home") << 40 << 17 << int(Qt::Key_Home) << 1;
    QTest::newRow("End") << 40 << 17 << int(Qt::Key_End) << 40;
    // With no frames the maximum, 0, is below the minimum of 1. End still goes to the maximum, so
    // the position becomes 0 and a change is reported.
    QTest::newRow("End, no valid frame") << 0 << 1 << int(Qt::Key_End) << 0;
}

void TestChartInteraction::selectorKeys() {
    QFETCH(int, frames);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    viewer::ScrollBar bar;
    bar.resize(200, 25);
    bar.SetMin(1);
    bar.SetMax(frames);
    bar.SetPosition(start);
    QVERIFY(bar.focusPolicy() & Qt::TabFocus);
    QList<int> changes;
    // Connected after the setup, so the list holds only what the key itself causes and not the
    // changes made by the setters.
    connect(&bar, &viewer::ScrollBar::Change, this,
            [&changes](int position) { changes << position; });
    QTest::keyClick(&bar, static_cast<Qt::Key>(key));
    QCOMPARE(bar.Position(), expected);
    // A key that cannot move the selector, such as Left at frame 1, must stay silent; any other
    // reports its new position exactly once, even when cut short at an end.
    QCOMPARE(changes, expected == start ? QList<int>{} : QList<int>{expected});
}

void TestChartInteraction::selectorTroughClickStepsAPage() {
    viewer::ScrollBar bar;
    bar.resize(300, 25);
    bar.SetMin(1);
    bar.SetMax(200);
    bar.SetPosition(1);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.PageSize(), 10);
    // Just left of the right arrow, in the trough right of the handle.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - 30, bar.height() / 2));
    QCOMPARE(bar.Position(), 11);
}

void TestChartInteraction::windowSelectorPageAfterDecode() {
    OpenInWindow(130);
    // 130 / 20 is 6.5 and rounds to the even 6. The page therefore follows the maximum that
    // decoding the file has set, and PageDown goes from 1 to 7.
    QCOMPARE(form_->Selector().PageSize(), 6);
    form_->Selector().setFocus();
    QTest::keyClick(&form_->Selector(), Qt::Key_PageDown);
    QCOMPARE(form_->Selector().Position(), 7);
    QCOMPARE(form_->Chart().CursorRow(), 7);
    QTest::keyClick(&form_->Selector(), Qt::Key_End);
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("Text2"))->text(),
             QStringLiteral("#130 / 130"));
}

// Values have three decimals in the locale's notation, without group separators: -1234.5 becomes
// -1234,500 in German. A value that rounds to zero loses its minus sign, and without a unit there
// is no trailing space.
void TestChartInteraction::hoverReadout_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("volts") << english << "V" << 8.1474 << "#37  13:46  8.147 V";
    QTest::newRow("no unit") << english << "" << 8.1476 << "#37  13:46  8.148";
    QTest::newRow("German comma") << german << "V" << -1234.5 << "#37  13:46  -1234,500 V";
    QTest::newRow("rounds to zero") << english << "A" << -0.0004 << "#37  13:46  0.000 A";
}

void TestChartInteraction::hoverReadout() {
    QFETCH(QLocale, locale);
    QFETCH(QString, unit);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QLocale::setDefault(locale);
    LineChart chart;
    ShowChart(chart);
    std::vector<double> values(60, 0.0);
    // Row 37 is index 36. The other rows are zero, so a readout taken from a neighbouring row
    // would show.
    values[36] = value;
    Fill(chart, values);
    chart.SetUnit(unit);
    // The readout shows a row's time as its hover time; here the row label stands for it.
    chart.SetHoverText([&chart](int row) { return chart.RowLabel(row); });
    QCOMPARE(chart.RowHoverText(37), expected);

    // The pointer is 0.2 row beside the sample, yet the marker has to sit exactly on row 37 and
    // its value, not under the pointer.
    const QPoint at = At(chart, 37.2, value);
    QTest::mouseMove(&chart, at);
    QCOMPARE(chart.HoverRow(), 37);
    const QPointF point(chart.xAxis->coordToPixel(37), chart.yAxis->coordToPixel(value));
    QVERIFY(chart.HoverMarker()->visible());
    QCOMPARE(chart.HoverMarker()->position->pixelPosition(), point);
    QTest::mouseMove(&chart, QPoint(1, 1));
    // Row 0 stands for no row, as rows start at 1. Leaving the plot clears the hover.
    QCOMPARE(chart.HoverRow(), 0);
}

void TestChartInteraction::zoomedValueAxisFitsVisibleData() {
    LineChart chart;
    ShowChart(chart);
    std::vector<double> values;
    // The sine runs from 0.05 to 10 radians and so passes close to both 100 and -100, which makes
    // the whole file's value range far wider than that of a few rows.
    for (int row = 1; row <= 200; ++row) values.push_back(100.0 * std::sin(row / 20.0));
    Fill(chart, values);
    const double wholeLow = chart.yAxis->range().lower;
    const double wholeHigh = chart.yAxis->range().upper;
    QVERIFY(wholeLow <= -99 && wholeHigh >= 99);

    chart.ZoomToRows(10, 20);
    // Rows 10 .. 20 hold 100 sin(0.5) .. 100 sin(1), 47.9 .. 84.1: round limits around them.
    QVERIFY2(chart.yAxis->range().lower >= 40 && chart.yAxis->range().lower < 47.9,
             qPrintable(QString::number(chart.yAxis->range().lower)));
    QVERIFY(chart.yAxis->range().upper > 84.1 && chart.yAxis->range().upper <= 90);

    // A drag's zoom fits as well.
    const QRectF plot = chart.axisRect()->rect();
    chart.ResetZoom();
    // Goes through the axis rect's own zoom and not ZoomToRows. A twentieth of the width covers
    // about the first 10 of 200 rows, whose values end near 47.9, so an upper limit of at most 60
    // shows that the value axis was fitted again.
    chart.axisRect()->zoom(QRectF(plot.left(), plot.top(), plot.width() / 20, plot.height()),
                           {chart.xAxis});
    QVERIFY(chart.Zoomed());
    QVERIFY2(chart.yAxis->range().upper <= 60,
             qPrintable(QString::number(chart.yAxis->range().upper)));

    // A double click resets the zoom, and the value axis must return to exactly the limits it had
    // for the whole file.
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, AtRow(chart, 5));
    QCOMPARE(chart.yAxis->range().lower, wholeLow);
    QCOMPARE(chart.yAxis->range().upper, wholeHigh);
}

// The pairs with 12 and 13 labels sit on the limit: one hour in steps of 300 s needs 3600 / 300 +
// 1 = 13 labels, so 12 forces the step up to 600 s. For 400 days, four weeks would need 15 labels
// and five weeks need 12.
void TestChartInteraction::timeTickStep_data() {
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("maxLabels");
    QTest::addColumn<qint64>("step");
    QTest::newRow("10 s in 12") << qint64(10) << 12 << qint64(1);
    QTest::newRow("20 s in 12") << qint64(20) << 12 << qint64(2);
    QTest::newRow("5 min in 12") << qint64(300) << 12 << qint64(30);
    QTest::newRow("1 h in 12") << qint64(3600) << 12 << qint64(600);
    QTest::newRow("1 h in 13") << qint64(3600) << 13 << qint64(300);
    QTest::newRow("6 h in 12") << qint64(21600) << 12 << qint64(3600);
    QTest::newRow("6 h in 13") << qint64(21600) << 13 << qint64(1800);
    QTest::newRow("2 days in 12") << qint64(172800) << 12 << qint64(21600);
    QTest::newRow("10 days in 12") << qint64(864000) << 12 << qint64(86400);
    QTest::newRow("60 days in 12") << qint64(5184000) << 12 << qint64(604800);
    QTest::newRow("400 days in 12") << qint64(34560000) << 12 << qint64(5 * 604800);
}

void TestChartInteraction::timeTickStep() {
    QFETCH(qint64, span);
    QFETCH(int, maxLabels);
    QFETCH(qint64, step);
    QCOMPARE(qint64(viewer::TimeTickStep(span, maxLabels)), step);
    // A span holds at most span / step + 1 ticks, counting both ends. With 20 s and a step of 2
    // that is 11, within the 12 allowed.
    QVERIFY(span / step + 1 <= maxLabels);
}

// The zoomed time span decides the form of the label. Rows 100 to 150 at 1 s cover 50 s and need
// seconds; 1000 rows at 600 s cover almost 7 days, where hours mix with dates.
void TestChartInteraction::zoomedTimeLabels_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("pattern");  // every label matches
    QTest::newRow("seconds") << 1 << 100 << 150 << "^13:1\\d:\\d\\d$";
    QTest::newRow("minutes") << 20 << 100 << 300 << "^1[3-4]:\\d\\d$";
    QTest::newRow("hours over days") << 600 << 1 << 1000 << "^(\\d\\d:00|\\d+ Dec)$";
    QTest::newRow("days") << 3600 << 1 << 2000 << "^\\d+ (Dec|Jan|Feb|Mar)$";
}

void TestChartInteraction::zoomedTimeLabels() {
    QFETCH(int, interval);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, pattern);
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(2500), interval);
    const QMap<double, QString> whole = chart.RowAxisLabels();
    chart.ZoomToRows(first, last);
    const QMap<double, QString> labels = chart.RowAxisLabels();
    // Three labels make the spacing check meaningful, and the test ends here if there are fewer,
    // before times[1] is read.
    QVERIFY2(labels.size() >= 3, qPrintable(labels.values().join(QLatin1Char(' '))));
    const QRegularExpression shape(pattern);
    std::vector<qint64> times;
    for (auto label = labels.begin(); label != labels.end(); ++label) {
        QVERIFY2(shape.match(label.value()).hasMatch(), qPrintable(label.value()));
        const double at = label.key();
        QVERIFY(at >= first - 0.5 && at <= last + 0.5);
        // Frames are `interval` apart from kStart, so the position gives the label's time.
        times.push_back(std::llround(kStart + (at - 1) * interval));
    }
    const qint64 step = times[1] - times[0];
    for (std::size_t i = 1; i < times.size(); ++i) QCOMPARE(times[i] - times[i - 1], step);
    // The labels sit on whole multiples of the step, such as full minutes or hours, and are not
    // counted from the first visible frame.
    QCOMPARE(times[0] % step, 0);
    // Back to the whole file: the row labels as before.
    chart.ResetZoom();
    QCOMPARE(chart.RowAxisLabels(), whole);
}

void TestChartInteraction::wheelZoomsAroundPointer() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(1000));
    const QPoint at = AtRow(chart, 250);
    Wheel(chart, at, 120);
    QVERIFY(chart.Zoomed());
    const double span = chart.xAxis->range().upper - chart.xAxis->range().lower;
    // One notch of 120 shrinks the span to 0.8 of itself, here from 1000 rows to 800.
    QVERIFY(std::abs(span - 0.8 * 1000) < 1e-6);
    // The row under the pointer keeps its place in the range (the value axis's new labels may
    // move the plot's edge by a few pixels).
    QVERIFY(std::abs(chart.xAxis->range().lower - (250 - 0.8 * 249.5)) < 1.5);
    // With the first one this makes 31 notches, which would leave 1000 * 0.8^31, about one row.
    // The zoom has to stop at a span of 4 instead.
    for (int i = 0; i < 30; ++i) Wheel(chart, at, 120);
    QVERIFY(chart.xAxis->range().upper - chart.xAxis->range().lower >= 4 - 1e-9);
    // The ramp's value equals its row number, so a view of a few rows around 250 needs an upper
    // limit far below the whole file's 1000.
    QVERIFY(chart.yAxis->range().upper < 300);
    // Turning back past the whole file shows it as after a reset.
    for (int i = 0; i < 40; ++i) Wheel(chart, at, -120);
    QVERIFY(!chart.Zoomed());
    QCOMPARE(chart.xAxis->range().lower, 0.5);
    QCOMPARE(chart.xAxis->range().upper, 1000.5);
}

// A window made narrower (or a splitter moved) keeps its row labels apart, and wider shows as
// many as before.
void TestChartInteraction::rowLabelsFollowTheWidth() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(1000));
    const qsizetype wide = chart.RowAxisLabels().size();
    QVERIFY(wide >= 10);
    chart.resize(300, chart.height());
    // The plot's new width is only known after the layout has run, so the labels are not read
    // until then.
    WAIT_COMPARE(chart.axisRect()->width() < 300, true);
    const QMap<double, QString> narrow = chart.RowAxisLabels();
    // Allows each label 55 pixels of plot width: a plot 275 pixels wide may show 5. The loop below
    // also requires neighbours to be at least 50 pixels apart.
    QVERIFY2(narrow.size() < wide && narrow.size() <= chart.axisRect()->width() / 55,
             qPrintable(QString::number(narrow.size())));
    const QList<double> rows = narrow.keys();
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY(chart.xAxis->coordToPixel(rows[i]) - chart.xAxis->coordToPixel(rows[i - 1]) >= 50);
    chart.resize(777, chart.height());
    WAIT_COMPARE(chart.RowAxisLabels().size(), wide);
}

// Enum values travel as int in the table and are cast back in the test. Both gestures must pan and
// do nothing else; a left drag without Shift would zoom.
void TestChartInteraction::pan_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("middle button") << int(Qt::MiddleButton) << int(Qt::NoModifier);
    QTest::newRow("Shift+drag") << int(Qt::LeftButton) << int(Qt::ShiftModifier);
}

void TestChartInteraction::pan() {
    QFETCH(int, button);
    QFETCH(int, modifiers);
    const auto mouse = static_cast<Qt::MouseButton>(button);
    const auto keys = static_cast<Qt::KeyboardModifiers>(modifiers);
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(1000));
    QSignalSpy clicks(&chart, &LineChart::RowClicked);
    chart.ZoomToRows(401, 500);
    const QPoint from = AtRow(chart, 450);
    const QPoint to = AtRow(chart, 470);
    QTest::mousePress(&chart, mouse, keys, from);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, mouse, keys, to);
    // Dragged 20 rows to the right: 20 rows earlier show, the span kept.
    QVERIFY(std::abs(chart.xAxis->range().lower - 380.5) < 0.5);
    QVERIFY(std::abs(chart.xAxis->range().upper - 480.5) < 0.5);
    // The drag ends with a button release inside the plot, which must not be reported as a click
    // on a row.
    QCOMPARE(clicks.count(), 0);

    // Not beyond the first row.
    chart.ZoomToRows(3, 102);
    QTest::mousePress(&chart, mouse, keys, from);
    // Only the 300 pixels of movement matter here, so the old start point still serves. Starting
    // from 2.5 the view can move back by just 2 rows; it stops at 0.5 and keeps its span of 100.
    QTest::mouseMove(&chart, from + QPoint(300, 0));
    QTest::mouseRelease(&chart, mouse, keys, from + QPoint(300, 0));
    QCOMPARE(chart.xAxis->range().lower, 0.5);
    QCOMPARE(chart.xAxis->range().upper, 100.5);
}

// Another window places its own chart of any channel, also beyond the grid's 30 rows: the
// channel plot describes it, and the chart answers through its own signals and setters.
void TestChartInteraction::chartOfAnyChannelWithoutTheWindow() {
    wod::TelemetryTables& tables = wod::Telemetry();
    tables.Header.ChannelCount = 40;
    // A counter of 11 gives a chart of 10 rows, as checked below: the frame at the counter itself
    // is not plotted, although it has values.
    tables.FrameCounter = 11;
    // Channel 40 refers to entry 77 of the coefficient table, which supplies its id, name and
    // unit. Different numbers reveal a lookup that uses the channel number directly.
    tables.ChannelList[40] = 77;
    tables.CoefTable[77].Id = QStringLiteral("TX7");
    tables.CoefTable[77].Name = QStringLiteral("TX power");
    tables.CoefTable[77].Unit = QStringLiteral("mW");
    for (int k = 1; k <= 11; ++k) {
        tables.FrameTable[k].Time = kStart + 30 * (k - 1);
        tables.FrameTable[k].Values[40] = 500.0 + k;
    }
    LineChart chart;
    ShowChart(chart);
    viewer::PlotRow(chart, 40);
    viewer::DescribeRow(chart, 40);
    QCOMPARE(chart.RowCount(), 10);
    QCOMPARE(chart.Caption(), QStringLiteral("Ch: TX7 = TX power  [ mW ]"));
    const QString third = wod::GeneralDateTimeText(wod::UnixToDate(kStart + 60));
    QCOMPARE(chart.RowHoverText(3),
             QStringLiteral("#3  ") + third + QStringLiteral("  503.000 mW"));
    QVERIFY(chart.VisibleDataText().startsWith(QStringLiteral("Time\tTX power [mW]\n")));
    QCOMPARE(chart.VisibleDataText().split(QLatin1Char('\n')).at(3),
             third + QStringLiteral("\t503.000"));

    QSignalSpy clicks(&chart, &LineChart::RowClicked);
    QTest::mouseClick(&chart, Qt::LeftButton, {}, AtRow(chart, 6.8));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.first().first().toInt(), 7);
    // The chart leaves its cursor to its owner.
    QCOMPARE(chart.CursorRow(), 0);
    chart.SetCursorRow(7);
    QVERIFY(chart.CursorItem()->visible());
    // Row 11 is past the last of the 10 rows, so the cursor hides, as it does outside a zoom.
    chart.SetCursorRow(11);
    QVERIFY(!chart.CursorItem()->visible());

    // A new drawing forgets the channel it described.
    chart.SetRowCount(0);
    chart.Draw();
    // Without rows only the header remains, and its empty second column shows that name and unit
    // are gone too.
    QCOMPARE(chart.VisibleDataText(), QStringLiteral("Time\t\n"));
    QVERIFY(chart.Caption().isEmpty());
}

QTEST_MAIN(TestChartInteraction)
#include "test_chart_interaction.moc"
