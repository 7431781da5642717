// The All Channels table sorted by a column of the current frame while the frame selector moves:
// the rows come in the new order at every step, the chosen channel stays chosen, and what the
// window shows is what a full repaint of the table would show; the same for the chart, whose
// cursor is repainted from the chart's kept drawing.

#include "viewer/all_channels/all_channels_window.h"

#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/all_channels/channel_table_model.h"
#include "viewer/all_channels/channel_table_view.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using viewer::ChannelTableModel;
using viewer_test::WodFile;

namespace {

constexpr int kChannels = 40;
constexpr int kFrames = 30;
// Channel 5 has no calibration record: its values are no number and sort last.
constexpr int kUncalibrated = 5;

// Samples drawn from a seed over a narrow range, so that the order changes at every step and
// some samples are equal.
WodFile ShufflingWod() {
    std::mt19937 random(20091205);
    std::uniform_int_distribution<int> sample(0, 60);
    WodFile file = viewer_test::CountingWod(kChannels, kFrames);
    for (auto& frame : file.Frames)
        for (std::uint16_t& raw : frame) raw = static_cast<std::uint16_t>(sample(random));
    return file;
}

QByteArray CalibrationWithout(int missing) {
    QStringList lines;
    for (int n = 1; n <= kChannels; ++n)
        if (n != missing) lines << viewer_test::CalibrationRow(n, 0.5, 2);
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

}  // namespace

class TestChannelTableSorting : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stepsKeepTheSortedOrder_data();
    void stepsKeepTheSortedOrder();
    void reorderRepaintsOnlyChangedRows();
    void chartCursorFromKeptDrawing();

private:
    void Open();
    QTableView* Table() { return window_->Table(); }
    QAbstractItemModel* Rows() { return Table()->model(); }
    QString Cell(int row, int column) { return Rows()->index(row, column).data().toString(); }
    std::vector<int> Positions();
    // The table as the window's backing store holds it now.
    QImage Shown();
    // Whether the table shows what a repaint of all of it would.
    bool ShownAsRepainted();

    const WodFile file_ = ShufflingWod();
    viewer_test::Form1Harness<> h_;
    viewer::AllChannelsWindow* window_ = nullptr;
};

void TestChannelTableSorting::init() {
    h_.Start();
    h_.UseCalibration(CalibrationWithout(kUncalibrated));
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), file_));
    window_ = nullptr;
}

void TestChannelTableSorting::cleanup() { h_.Stop(); }

void TestChannelTableSorting::Open() {
    h_.Find<QAction>(QStringLiteral("MnuAllChannels"))->trigger();
    window_ = h_.Form->AllChannels();
    if (window_ == nullptr) qFatal("no All Channels window");
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("All Channels never shown");
}

std::vector<int> TestChannelTableSorting::Positions() {
    std::vector<int> positions;
    for (int row = 0; row < Rows()->rowCount(); ++row)
        positions.push_back(Cell(row, ChannelTableModel::kPosition).toInt());
    return positions;
}

QImage TestChannelTableSorting::Shown() {
    // The view lays its rows out at the next turn of the event loop, and paints at the turn after.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QRect table(Table()->mapTo(window_, QPoint(0, 0)), Table()->size());
    return window_->screen()->grabWindow(window_->winId()).toImage().copy(table);
}

bool TestChannelTableSorting::ShownAsRepainted() {
    const QImage shown = Shown();
    Table()->viewport()->repaint();
    const QImage again = Shown();
    if (again != shown) {
        // Where the two differ, said with the failure.
        int x0 = 99999, y0 = 99999, x1 = -1, y1 = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != again.pixel(x, y)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        qWarning("diff %d,%d - %d,%d; rows %d", x0, y0, x1, y1,
                 static_cast<viewer::ChannelTableView*>(Table())->RowsRepainted());
    }
    return again == shown;
}

void TestChannelTableSorting::stepsKeepTheSortedOrder_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("scrolled");
    using C = ChannelTableModel;
    QTest::newRow("value down") << int(C::kValue) << Qt::DescendingOrder << QString() << false;
    QTest::newRow("value up") << int(C::kValue) << Qt::AscendingOrder << QString() << false;
    QTest::newRow("raw up") << int(C::kRaw) << Qt::AscendingOrder << QString() << false;
    QTest::newRow("raw down, scrolled to the end")
        << int(C::kRaw) << Qt::DescendingOrder << QString() << true;
    QTest::newRow("value up, filtered")
        << int(C::kValue) << Qt::AscendingOrder << QStringLiteral("Name1") << false;
}

void TestChannelTableSorting::stepsKeepTheSortedOrder() {
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QString, filter);
    QFETCH(bool, scrolled);
    Open();
    window_->Filter()->setText(filter);
    Table()->sortByColumn(column, order);
    // The channel of position 12 charted (it passes the filter).
    const int chosen = 12;
    for (int row = 0; row < Rows()->rowCount(); ++row)
        if (Cell(row, ChannelTableModel::kPosition).toInt() == chosen) Table()->selectRow(row);
    if (scrolled) Table()->verticalScrollBar()->setValue(Table()->verticalScrollBar()->maximum());
    QCOMPARE(window_->PlottedPosition(), chosen);

    auto* selector = h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"));
    const int rows = Rows()->rowCount();
    for (const int frame : {2, 3, 17, 4, 30, 29, 1, 11}) {
        selector->SetPosition(frame);
        QCOMPARE(Rows()->rowCount(), rows);
        // Each row's key against the next: in order, with no value after every number.
        for (int row = 0; row + 1 < rows; ++row) {
            const QVariant a = Rows()->index(row, column).data(ChannelTableModel::kSortRole);
            const QVariant b = Rows()->index(row + 1, column).data(ChannelTableModel::kSortRole);
            QVERIFY2(a.isValid() || !b.isValid(), qPrintable(QString::number(frame)));
            if (!a.isValid() || !b.isValid()) continue;
            const bool ordered = order == Qt::AscendingOrder ? a.toDouble() <= b.toDouble()
                                                             : a.toDouble() >= b.toDouble();
            QVERIFY2(ordered, qPrintable(QStringLiteral("frame %1, row %2").arg(frame).arg(row)));
        }
        // The key shown is the selected frame's: raw samples as the file holds them.
        const auto first = std::size_t(Cell(0, ChannelTableModel::kPosition).toInt() - 1);
        QCOMPARE(Cell(0, ChannelTableModel::kRaw).toInt(),
                 int(file_.Frames[std::size_t(frame - 1)][first]));
        const QModelIndex current = Table()->currentIndex();
        QCOMPARE(Cell(current.row(), ChannelTableModel::kPosition).toInt(), chosen);
        QCOMPARE(Table()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(window_->PlottedPosition(), chosen);
        QVERIFY(ShownAsRepainted());
    }
    if (filter.isEmpty() && column == ChannelTableModel::kValue)
        QCOMPARE(Positions().back(), kUncalibrated);
}

void TestChannelTableSorting::reorderRepaintsOnlyChangedRows() {
    Open();
    auto* table = qobject_cast<viewer::ChannelTableView*>(Table());
    QVERIFY(table != nullptr);
    auto* selector = h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"));
    table->sortByColumn(ChannelTableModel::kValue, Qt::AscendingOrder);
    selector->SetPosition(2);
    (void)Shown();
    // A new order of the same rows repaints those that moved, no more than the rows shown.
    selector->SetPosition(3);
    (void)Shown();
    QVERIFY(table->RowsRepainted() >= 0);
    QVERIFY(table->RowsRepainted() <= table->rowAt(table->viewport()->height() - 1) + 1);
    QVERIFY(ShownAsRepainted());

    // Rows filtered out lay the table out in full at the next new order.
    window_->Filter()->setText(QStringLiteral("Name2"));
    selector->SetPosition(4);
    (void)Shown();
    QCOMPARE(table->RowsRepainted(), -1);
    QVERIFY(ShownAsRepainted());
    selector->SetPosition(5);
    (void)Shown();
    QVERIFY(table->RowsRepainted() >= 0);
    QVERIFY(ShownAsRepainted());
}

void TestChannelTableSorting::chartCursorFromKeptDrawing() {
    Open();
    viewer::LineChart& chart = window_->Chart();
    auto* selector = h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"));
    auto shownChart = [this, &chart] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QRect area(chart.mapTo(window_, QPoint(0, 0)), chart.size());
        return window_->screen()->grabWindow(window_->winId()).toImage().copy(area);
    };
    for (const int frame : {2, 9, 30, 1, 12, 7}) {
        selector->SetPosition(frame);
        QCOMPARE(chart.CursorRow(), frame);
        // Zoomed in, and then the whole file again: the kept drawing follows the line.
        if (frame == 12) chart.ZoomToRows(5, 20);
        if (frame == 7) chart.ResetZoom();
        const QImage shown = shownChart();
        chart.repaint();
        QVERIFY2(shownChart() == shown, qPrintable(QString::number(frame)));
    }
    // A saved SVG picture draws the lines as lines, not as the view's pixmap of it.
    const QString svg = h_.Dir->filePath(QStringLiteral("chart.svg"));
    QVERIFY(chart.SaveImage(svg));
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("<polyline"));
    QVERIFY(!text.contains("<image"));
}

QTEST_MAIN(TestChannelTableSorting)
#include "test_channel_table_sorting.moc"
