/*
 * Drives the All Channels window through real mouse and key events and checks what its chart draws
 * for the selected table rows. Each test opens a generated file through the main form, clicks rows
 * by channel position, then reads the chart back lane by lane. The selection decides the lanes,
 * the table's sort order stacks them, and the main window's frame selector and the chart's cursor
 * drive each other. Expected numbers come from one formula: channel j at frame k holds 100 k + j,
 * so 3002 can only be channel 2 at frame 30.
 */
#include "viewer/all_channels/all_channels_window.h"

#include "tests/viewer/chart_fixtures.h"
#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/all_channels/channel_table_model.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QSvgRenderer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using viewer::ChannelTableModel;
using viewer::LineChart;
using viewer_test::CountingWod;

// Several rows of the All Channels table selected with Ctrl and Shift: their channels stacked in
// the chart as lanes over the same frames.
class TestAllChannelsLanes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clicksStackTheSelectedRowsAsLanes();
    void lanesFollowTheTablesOrder();
    void moreThanEightRowsDrawTheFirstEight();
    void oneRowAgainIsTheOnePlot();
    void cursorAndHoverStandInEveryLane();
    void zoomMovesEveryLane();
    void menuCommandsCoverEveryLane();
    void filteredOutRowsLeaveTheLanes();

private:
    // The default of 40 channels leaves room for selections beyond the eight lanes the chart
    // draws, and 50 frames leave room to zoom in from both ends.
    void OpenWindow(int channels = 40, int frames = 50);
    QTableView* Table() { return window_->Table(); }
    QAbstractItemModel* Rows() { return Table()->model(); }
    LineChart& Chart() { return window_->Chart(); }
    int RowOf(int position);
    void ClickRow(int position, Qt::KeyboardModifiers modifiers = {});
    // The lanes' titles, value axis labels and first values, top to bottom.
    QStringList Titles();
    QStringList Units();
    // Every lane lined up: the same left and right edges, one below the other, the row axes on
    // the first lane's range, the row labels under the last lane alone.
    void VerifyLinedUp();

    viewer_test::Form1Harness<> h_;
    // Borrowed from the main form and never deleted here. It is null until OpenWindow has run, so
    // Table, Rows and Chart may only be called after that.
    viewer::AllChannelsWindow* window_ = nullptr;
};

// Start comes first because the harness's directory is read right after it. Pointing the
// configuration home there keeps the user's own settings files out of the test.
void TestAllChannelsLanes::init() {
    h_.Start();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h_.Dir->path()));
    window_ = nullptr;
}

void TestAllChannelsLanes::cleanup() { h_.Stop(); }

// A failure here ends the whole run with qFatal. QVERIFY would only return from this helper, and
// the test would carry on with a null window.
void TestAllChannelsLanes::OpenWindow(int channels, int frames) {
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(channels, frames)));
    h_.Find<QAction>(QStringLiteral("MnuAllChannels"))->trigger();
    window_ = h_.Form->AllChannels();
    if (window_ == nullptr) qFatal("no All Channels window");
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("All Channels never shown");
}

// Maps a channel's position to the row that shows it now, since sorting and filtering move rows.
// Gives -1 when no shown row holds that position.
int TestAllChannelsLanes::RowOf(int position) {
    for (int row = 0; row < Rows()->rowCount(); ++row)
        if (Rows()->index(row, ChannelTableModel::kPosition).data().toInt() == position) return row;
    return -1;
}

// Clicks a channel's name cell as a user would, so the table's own selection rules for Ctrl and
// Shift apply. The channel must be among the rows the filter lets through.
void TestAllChannelsLanes::ClickRow(int position, Qt::KeyboardModifiers modifiers) {
    const QModelIndex index = Rows()->index(RowOf(position), ChannelTableModel::kName);
    // The cell's rectangle is in viewport coordinates, so a row scrolled out of view has to be
    // brought in first or the click would miss it.
    Table()->scrollTo(index);
    // Item views take their mouse events on the viewport, not on the table widget itself.
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers,
                      Table()->visualRect(index).center());
}

// A chart with a single lane has no title element, so its null title is listed as an empty string.
QStringList TestAllChannelsLanes::Titles() {
    QStringList titles;
    for (int lane = 0; lane < Chart().LaneCount(); ++lane)
        titles << (Chart().LaneTitle(lane) ? Chart().LaneTitle(lane)->text() : QString());
    return titles;
}

QStringList TestAllChannelsLanes::Units() {
    QStringList units;
    for (int lane = 0; lane < Chart().LaneCount(); ++lane)
        units << Chart().LaneValueAxis(lane)->label();
    return units;
}

void TestAllChannelsLanes::VerifyLinedUp() {
    LineChart& chart = Chart();
    // Lane rectangles are only up to date after a layout pass. Replotting at once makes the
    // measurements below belong to the current selection, not the one before.
    chart.replot(QCustomPlot::rpImmediateRefresh);
    const QRect first = chart.LaneRect(0)->rect();
    QVERIFY(first.height() > 10);
    for (int lane = 1; lane < chart.LaneCount(); ++lane) {
        const QRect rect = chart.LaneRect(lane)->rect();
        QCOMPARE(rect.left(), first.left());
        QCOMPARE(rect.right(), first.right());
        // Strictly greater: QRect's bottom is the last pixel inside, so neighbouring lanes may not
        // share even one pixel row.
        QVERIFY2(rect.top() > chart.LaneRect(lane - 1)->rect().bottom(),
                 qPrintable(QString::number(lane)));
        QVERIFY(rect.height() > 10);
        QCOMPARE(chart.LaneRowAxis(lane)->range(), chart.xAxis->range());
        // A title between two lanes never sits on the tick labels of the one above.
        QVERIFY(chart.LaneTitle(lane)->outerRect().top() >=
                chart.LaneRect(lane - 1)->outerRect().bottom() - 1);
    }
    for (int lane = 0; lane < chart.LaneCount(); ++lane) {
        // True for the last lane only. With three lanes the expected values are false, false,
        // true.
        QCOMPARE(chart.LaneRowAxis(lane)->tickLabels(), lane + 1 == chart.LaneCount());
        // Titles keep the height of their text, however many lanes share the chart.
        QVERIFY(chart.LaneTitle(lane)->outerRect().height() >=
                QFontMetrics(chart.LaneTitle(lane)->font()).height());
    }
    // The last lane's plot must end above the chart's lower edge, where its row labels go.
    QVERIFY(chart.LaneRect(chart.LaneCount() - 1)->rect().bottom() < chart.height());
}

void TestAllChannelsLanes::clicksStackTheSelectedRowsAsLanes() {
    OpenWindow();
    ClickRow(2);
    QCOMPARE(Chart().LaneCount(), 1);
    ClickRow(5, Qt::ControlModifier);
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{2, 5}));
    // With several rows plotted, the single position is that of the top lane.
    QCOMPARE(window_->PlottedPosition(), 2);
    QCOMPARE(Chart().LaneCount(), 2);
    QCOMPARE(Titles(), (QStringList{"Ch: ID2 = Name2  [ U2 ]", "Ch: ID5 = Name5  [ U5 ]"}));
    QCOMPARE(Units(), (QStringList{"U2", "U5"}));
    QCOMPARE(window_->ChartCaption(), QStringLiteral("2 channels: ID2, ID5"));
    // Each lane its own channel over every frame.
    for (int row : {1, 50}) {
        // Frame 1 gives 102 and 105, frame 50 gives 5002 and 5005, so both ends of each line are
        // checked against the right channel.
        QCOMPARE(Chart().LaneValue(0, row), 100.0 * row + 2);
        QCOMPARE(Chart().LaneValue(1, row), 100.0 * row + 5);
    }
    // One point for each of the 50 frames.
    QCOMPARE(Chart().LaneLine(1)->dataCount(), 50);
    QVERIFY(!window_->LanesNote()->isVisible());
    VerifyLinedUp();

    // Shift extends from the row last clicked; Ctrl on a selected row takes its lane away.
    ClickRow(8, Qt::ShiftModifier);
    // The range runs from row 5, clicked last, to row 8. Row 2 was added before it and stays
    // selected, although Shift is held without Ctrl.
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{2, 5, 6, 7, 8}));
    QCOMPARE(Units(), (QStringList{"U2", "U5", "U6", "U7", "U8"}));
    VerifyLinedUp();
    ClickRow(6, Qt::ControlModifier);
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{2, 5, 7, 8}));
    QCOMPARE(Chart().LaneCount(), 4);
    VerifyLinedUp();

    // The rows copy as before, every selected one.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    // Only a widget in the active window gets the keyboard focus, hence the wait above. Without
    // focus the copy shortcut would not reach the table.
    Table()->setFocus();
    // Emptied first, so that the text counted below can only come from this copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    // Each copied line ends in a newline: one header and the four rows 2, 5, 7 and 8 make five.
    QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 5);
}

void TestAllChannelsLanes::lanesFollowTheTablesOrder() {
    OpenWindow();
    Table()->sortByColumn(ChannelTableModel::kPosition, Qt::DescendingOrder);
    ClickRow(3);
    ClickRow(10, Qt::ControlModifier);
    ClickRow(7, Qt::ControlModifier);
    // Clicked as 3, 10, 7 but listed as 10, 7, 3: the descending sort decides the order, not the
    // clicks.
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{10, 7, 3}));
    QCOMPARE(Units(), (QStringList{"U10", "U7", "U3"}));
    // The main window's chart keeps its one channel.
    QCOMPARE(h_.Form->Chart().LaneCount(), 1);
    // 100 x 1 + 1: the main chart still shows channel 1, whatever is selected in the table.
    QCOMPARE(h_.Form->Chart().RowValue(1), 101.0);
}

void TestAllChannelsLanes::moreThanEightRowsDrawTheFirstEight() {
    OpenWindow();
    ClickRow(3);
    ClickRow(11, Qt::ShiftModifier);
    // Rows 3 to 11 are nine. The selection itself keeps them all; only the drawing stops at eight.
    QCOMPARE(Table()->selectionModel()->selectedRows().size(), 9);
    QCOMPARE(Chart().LaneCount(), 8);
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
    // The eighth lane is channel 10, and its first frame holds 100 + 10. Channel 11 is the one
    // left out.
    QCOMPARE(Chart().LaneValue(7, 1), 110.0);
    QVERIFY(window_->LanesNote()->isVisible());
    QCOMPARE(window_->LanesNote()->text(),
             QStringLiteral("9 rows selected: the chart shows the first 8"));
    VerifyLinedUp();

    // Ctrl+A: every row selected, still the first eight.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(window_->LanesNote()->text(),
             QStringLiteral("40 rows selected: the chart shows the first 8"));

    // Down to eight: no note.
    ClickRow(2);
    ClickRow(9, Qt::ShiftModifier);
    QCOMPARE(Table()->selectionModel()->selectedRows().size(), 8);
    // Rows 2 to 9 are exactly eight, the largest selection that still draws in full, so the note
    // must be gone.
    QVERIFY(!window_->LanesNote()->isVisible());
}

void TestAllChannelsLanes::oneRowAgainIsTheOnePlot() {
    OpenWindow();
    LineChart& chart = Chart();
    // Taken before any row is clicked. These two values are the reference for the plot once the
    // lanes have come and gone, so they must be read ahead of the first selection.
    const int elements = chart.plotLayout()->elementCount();
    const QMargins margins = chart.axisRect()->minimumMargins();
    ClickRow(4);
    ClickRow(12, Qt::ShiftModifier);
    QCOMPARE(chart.LaneCount(), 8);
    // Counts the axis rectangles really in the chart as well, so that lanes left behind after the
    // return to one plot would show up in the count below.
    QCOMPARE(chart.axisRects().size(), 8);

    ClickRow(6);
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{6}));
    QCOMPARE(window_->ChartCaption(), QStringLiteral("Ch: ID6 = Name6  [ U6 ]"));
    QVERIFY(!window_->LanesNote()->isVisible());
    QCOMPARE(chart.LaneCount(), 1);
    // The title exists only while lanes are stacked. In the one plot the caption names the channel
    // instead.
    QCOMPARE(chart.LaneTitle(0), nullptr);
    // The one plot as it was: alone in the layout, one line, its row labels, no axis title.
    QCOMPARE(chart.plotLayout()->elementCount(), elements);
    QCOMPARE(chart.axisRects().size(), 1);
    QCOMPARE(chart.graphCount(), 1);
    QCOMPARE(chart.itemCount(), 3);
    QCOMPARE(chart.axisRect()->minimumMargins(), margins);
    QVERIFY(chart.xAxis->tickLabels());
    QCOMPARE(chart.yAxis->label(), QString());
    QCOMPARE(chart.RowValue(2), 206.0);
    // One plot puts frame and value on a single line. With lanes the same call gives a heading and
    // then a line for each lane.
    QCOMPARE(chart.RowHoverText(2).count(QLatin1Char('\n')), 0);
    QVERIFY2(chart.RowHoverText(2).endsWith(QStringLiteral("  206.000 U6")),
             qPrintable(chart.RowHoverText(2)));

    // Ctrl on the second of two rows leaves the first alone in the one plot.
    ClickRow(9, Qt::ControlModifier);
    QCOMPARE(chart.LaneCount(), 2);
    ClickRow(9, Qt::ControlModifier);
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{6}));
    QCOMPARE(chart.LaneCount(), 1);
}

void TestAllChannelsLanes::cursorAndHoverStandInEveryLane() {
    OpenWindow();
    ClickRow(1);
    ClickRow(3, Qt::ShiftModifier);
    LineChart& chart = Chart();
    QCOMPARE(chart.LaneCount(), 3);
    // The cursor is not set on the chart directly. Moving the main window's scroll bar has to
    // reach this chart too, which the next check shows.
    h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"))->SetPosition(20);
    QCOMPARE(chart.CursorRow(), 20);
    // The cursor's pixel positions depend on the laid out axes, so the layout must be current
    // before they are read.
    chart.replot(QCustomPlot::rpImmediateRefresh);
    for (int lane = 0; lane < 3; ++lane) {
        QCPItemLine* cursor = chart.LaneCursor(lane);
        QVERIFY(cursor->visible());
        // Each cursor is a separate line clipped to its own lane, so none of them runs through the
        // gaps between lanes.
        QCOMPARE(cursor->clipAxisRect(), chart.LaneRect(lane));
        const QRect rect = chart.LaneRect(lane)->rect();
        QCOMPARE(cursor->start->pixelPosition().y(), double(rect.top()));
        // Top plus height is one pixel past QRect's bottom, which is top plus height minus one.
        // The line therefore covers the lane's full height.
        QCOMPARE(cursor->end->pixelPosition().y(), double(rect.top() + rect.height()));
        QCOMPARE(qRound(cursor->start->pixelPosition().x()), qRound(chart.xAxis->coordToPixel(20)));
    }

    // The pointer over the last lane at row 30: a ring in every lane and each lane's value.
    const QRect last = chart.LaneRect(2)->rect();
    // Row 30 is turned into a pixel through the first lane's axis and then used over the last
    // lane. That works because all lanes share the same left and right edges and the same range.
    const QPoint at(qRound(chart.xAxis->coordToPixel(30)), last.center().y());
    QTest::mouseMove(&chart, at);
    QCOMPARE(chart.RowAt(at), 30);
    QCOMPARE(chart.HoverRow(), 30);
    for (int lane = 0; lane < 3; ++lane) QVERIFY(chart.LaneMarker(lane)->visible());
    const QStringList lines = chart.RowHoverText(30).split(QLatin1Char('\n'));
    // A heading with the frame, then one line for each of the three lanes.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(QStringLiteral("#30  ")), qPrintable(lines[0]));
    QCOMPARE(lines.mid(1),
             (QStringList{"Name1  3001.000 U1", "Name2  3002.000 U2", "Name3  3003.000 U3"}));

    // A click in any lane picks its frame through the main window's selector.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, at);
    // The click goes out to the main window's selector, and the chart's cursor follows it to the
    // same row.
    QCOMPARE(h_.Form->Selector().Position(), 30);
    QCOMPARE(chart.CursorRow(), 30);
    QVERIFY(chart.LaneCursor(1)->visible());
}

void TestAllChannelsLanes::zoomMovesEveryLane() {
    OpenWindow();
    ClickRow(2);
    ClickRow(4, Qt::ShiftModifier);
    LineChart& chart = Chart();
    chart.replot(QCustomPlot::rpImmediateRefresh);
    // The wheel over the last lane zooms every lane, each value axis fitted to what it shows.
    const QRect last = chart.LaneRect(2)->rect();
    // Two notches at the middle of the lane, so that rows drop out at both ends, as the check on
    // the first and last visible row expects.
    chart_test::Wheel(chart, QPoint(last.center().x(), last.center().y()), 120);
    chart_test::Wheel(chart, QPoint(last.center().x(), last.center().y()), 120);
    QVERIFY(chart.Zoomed());
    const int first = chart.FirstVisibleRow();
    const int lastRow = chart.LastVisibleRow();
    QVERIFY(first > 1 && lastRow < 50);
    for (int lane = 0; lane < 3; ++lane) {
        QCOMPARE(chart.LaneRowAxis(lane)->range(), chart.xAxis->range());
        const QCPRange values = chart.LaneValueAxis(lane)->range();
        // Values grow with the frame, so the first and last visible rows bound what a lane shows.
        // Lane 0 is channel 2, hence the 2 + lane.
        QVERIFY(values.contains(100.0 * first + 2 + lane));
        QVERIFY(values.contains(100.0 * lastRow + 2 + lane));
        // Frame 50 is out of view, and its value must be off the axis too. This tells a refitted
        // value axis from one that kept its full range.
        QVERIFY(!values.contains(100.0 * 50 + 2 + lane));
    }
    // A drag across the first lane zooms into the rows it spans.
    const QRect top = chart.LaneRect(0)->rect();
    const int y = top.center().y();
    // Read after the wheel turns, because the zoom changed which pixel a row falls on.
    const QPoint from(qRound(chart.xAxis->coordToPixel(first + 1.6)), y);
    const QPoint to(qRound(chart.xAxis->coordToPixel(first + 6.4)), y);
    QTest::mousePress(&chart, Qt::LeftButton, {}, from);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, to);
    // The drag runs from first + 1.6 to first + 6.4, and only whole rows inside it count: first +
    // 2 up to first + 6.
    QCOMPARE(chart.FirstVisibleRow(), first + 2);
    QCOMPARE(chart.LastVisibleRow(), first + 6);
    QCOMPARE(chart.LaneRowAxis(2)->range(), chart.xAxis->range());
    // A double-click shows every row again, in every lane.
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, last.center());
    QVERIFY(!chart.Zoomed());
    for (int lane = 0; lane < 3; ++lane) {
        QCOMPARE(chart.LaneRowAxis(lane)->range(), chart.xAxis->range());
        // The value of frame 50 is back on the axis, so the value axes were refitted along with
        // the rows.
        QVERIFY(chart.LaneValueAxis(lane)->range().contains(100.0 * 50 + 2 + lane));
    }
}

void TestAllChannelsLanes::menuCommandsCoverEveryLane() {
    OpenWindow(40, 5);
    ClickRow(2);
    ClickRow(4, Qt::ControlModifier);
    LineChart& chart = Chart();
    QApplication::clipboard()->clear();
    chart.CopyVisibleData();
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    // A header, five frames and the empty string that split leaves after the last newline.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QStringLiteral("Time\tName2 [U2]\tName4 [U4]"));
    QVERIFY2(lines[1].endsWith(QStringLiteral("\t102.000\t104.000")), qPrintable(lines[1]));
    QVERIFY2(lines[5].endsWith(QStringLiteral("\t502.000\t504.000")), qPrintable(lines[5]));

    chart.ShowStatistics(true);
    for (int lane = 0; lane < 2; ++lane) {
        QVERIFY(chart.LaneStatistics(lane)->visible());
        QCOMPARE(chart.LaneStatistics(lane)->text().count(QLatin1Char('\n')), 0);
    }
    // Channel 4 runs 104, 204, 304, 404, 504, so the mean is 304. Each lane counts its own channel
    // only.
    QVERIFY2(chart.LaneStatistics(1)->text().startsWith(
                 QStringLiteral("Points: 5  Min: 104.000 U4  Max: 504.000 U4  Mean: 304.000 U4")),
             qPrintable(chart.LaneStatistics(1)->text()));
    chart.ShowStatistics(false);

    // Only the first eight characters are compared; they name the plotted channels in lane order.
    QCOMPARE(chart.SuggestedImageName().left(8), QStringLiteral("ID2_ID4_"));
    // The SVG draws every lane's line, cut to its own lane.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lanes.svg"));
    QString error;
    QVERIFY2(chart.SaveImage(path, &error), qPrintable(error));
    QFile svg(path);
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    QVERIFY(text.contains("2 channels: ID2, ID4"));
    QVERIFY(QSvgRenderer(text).isValid());
    const QList<QPointF> points =
        chart_test::LinePoints(text, chart.Line()->pen().color().name(QColor::HexRgb));
    // Two lanes of five frames each. The points are looked up by the first line's colour, so both
    // lanes have to draw in it.
    QCOMPARE(points.size(), 10);
    // The picture is the caption band, then the chart at its own size.
    const qreal band = QSvgRenderer(text).viewBoxF().height() - chart.height();
    for (int lane = 0; lane < 2; ++lane) {
        const QRectF plot = QRectF(chart.LaneRect(lane)->rect())
                                .translated(0, band)
                                .adjusted(-0.01, -0.01, 0.01, 0.01);
        // Five points in each lane and ten in all: none lies outside the lanes, and neither line
        // strays into the other's.
        QCOMPARE(std::count_if(points.begin(), points.end(),
                               [&plot](const QPointF& point) { return plot.contains(point); }),
                 5);
    }
    QVERIFY(!chart.ChartImage().isNull());
}

void TestAllChannelsLanes::filteredOutRowsLeaveTheLanes() {
    OpenWindow();
    ClickRow(1);
    ClickRow(12, Qt::ControlModifier);
    ClickRow(22, Qt::ControlModifier);
    QCOMPARE(Chart().LaneCount(), 3);
    // "Name2" matches rows 2, 20 .. 29: of the lanes, only channel 22 stays.
    QTest::keyClicks(window_->Filter(), QStringLiteral("Name2"));
    // "Name1" and "Name12" do not contain "Name2", so channels 1 and 12 are hidden and lose their
    // lanes.
    QCOMPARE(window_->PlottedPositions(), (std::vector<int>{22}));
    QCOMPARE(Chart().LaneCount(), 1);
    window_->Filter()->clear();
    // Clearing the filter brings the rows back but not their selection, so the two lanes do not
    // return.
    QCOMPARE(Chart().LaneCount(), 1);
}

// The class is declared in this source file, so the moc output for its Q_OBJECT has to be included
// after it, or the test would not link.
QTEST_MAIN(TestAllChannelsLanes)
#include "test_all_channels_lanes.moc"
