/*
 * Tests the All Channels window through the main window that owns it. A typical test writes a
 * small WOD file, has the main window decode it, opens the window from its menu entry and compares
 * table cells, chart rows, captions or report text. In the counting files the sample at list
 * position j of frame k is 100 k + j, so 233 is position 33 in frame 2 and expected numbers can be
 * worked out by hand. Table rows are mostly looked up by list position, because sorting and
 * filtering move them.
 */
#include "viewer/all_channels/all_channels_window.h"

#include "decoding/file_report.h"
#include "decoding/telemetry_tables.h"
#include "tests/viewer/form1_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/all_channels/channel_table_model.h"
#include "viewer/all_channels/file_report_view.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <functional>
#include <vector>

using viewer::ChannelTableModel;
using viewer_test::CountingWod;
using viewer_test::WodFile;

namespace {

// The main window, running a check at every turn a decode gives the event loop.
class WatchedForm1 : public viewer::Form1 {
public:
    std::function<void()> OnYield;
    // The check runs before the base class handles events, so it sees the state exactly as the
    // decode left it at that point.
    void YieldEvents() override {
        if (OnYield) OnYield();
        viewer::Form1::YieldEvents();
    }
};

// Channels 1 .. 60 as value = C, except 5 and 45, which no row calibrates, and 6, which has a
// name and coefficients of 0.
QByteArray CalibrationWithGaps() {
    QStringList lines;
    // Channel 5 falls among the 30 rows of the main window when channels are listed in order, and
    // channel 45 beyond them, so a missing record can be tested in both places. Channel 6 is the
    // counterpart: its record exists, and its value is a real 0.
    for (int n = 1; n <= 60; ++n) {
        if (n == 5 || n == 45) continue;
        lines << (n == 6 ? QStringLiteral("ID6,6,Name6,0,0,0,0,0,0,U6,0,0,About 6")
                         : viewer_test::CalibrationRow(n, 0, 1));
    }
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

}  // namespace

// The helpers read the table through the model its view shows, so a row number is a place on
// screen after sorting and filtering. They go through window_ without a check, which is why a test
// has to call OpenWindow before using them.
class TestAllChannels : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each data row of one,
    // so no decoded file, calibration or window carries over to the next run.
    void init();
    void cleanup();

    void viewMenuBetweenFileAndInfo();
    void windowIsModelessAndShownOnce();
    // A slot whose name ends in _data is not a test. It fills the table of cases over which Qt
    // Test runs the slot of the same name, once per row.
    void listsEveryChannelInListOrder_data();
    void listsEveryChannelInListOrder();
    void followsTheFrameSelector();
    void statisticsOverTheWholeFile();
    void statisticsLeaveOutWhatTheChartLeavesOut();
    void fileWithoutValidFrames();
    void emptyCalibrationIsMarked();
    void sortsByAnyColumn_data();
    void sortsByAnyColumn();
    void headerClickSorts();
    void filtersByNameIdentifierOrNumber_data();
    void filtersByNameIdentifierOrNumber();
    void copiesSelectedRowsAsTabSeparatedText();
    void chartShowsAnyRowsChannel();
    void doubleClickSelectsInTheMainWindow_data();
    void doubleClickSelectsInTheMainWindow();
    void rowsEmptyWhileADecodeRuns();
    void nextFileReplacesTheRows();
    void failedDecodeAndTheRows_data();
    void failedDecodeAndTheRows();
    void fileReportTab();
    void fileReportOfAFailedExport();

private:
    viewer::AllChannelsWindow* OpenWindow();
    QTableView* Table() { return window_->Table(); }
    QAbstractItemModel* Rows() { return Table()->model(); }
    QString Cell(int row, int column) { return Rows()->index(row, column).data().toString(); }
    // The row showing a channel-list position, -1 when none does.
    int RowOf(int position);
    std::vector<int> Positions();
    void ClickRow(int position, Qt::KeyboardModifiers modifiers = {});
    QRadioButton* Option(int row) {
        return h_.Find<QRadioButton>(QStringLiteral("Option1(%1)").arg(row));
    }

    viewer_test::Form1Harness<WatchedForm1> h_;
    // Not owned here: the main window is its parent and deletes it, so the pointer is stale once
    // cleanup has run. That is why init sets it back to null.
    viewer::AllChannelsWindow* window_ = nullptr;
};

void TestAllChannels::init() {
    // Has to come first, because it makes the temporary folder that the configuration path below
    // is set to.
    h_.Start();
    // No limits file of the machine's user reaches the rows.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h_.Dir->path()));
    window_ = nullptr;
}

void TestAllChannels::cleanup() { h_.Stop(); }

viewer::AllChannelsWindow* TestAllChannels::OpenWindow() {
    // The menu entry is triggered before the window is asked for, since the entry is what brings
    // it up. The wait for exposure matters to the mouse tests, which need a table that has been
    // laid out to find the rows they click.
    h_.Find<QAction>(QStringLiteral("MnuAllChannels"))->trigger();
    window_ = h_.Form->AllChannels();
    if (window_ == nullptr) qFatal("no All Channels window");
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("All Channels never shown");
    return window_;
}

int TestAllChannels::RowOf(int position) {
    // Positions start at 1, so a cell without a number, which reads as 0, cannot match by
    // accident.
    for (int row = 0; row < Rows()->rowCount(); ++row)
        if (Cell(row, ChannelTableModel::kPosition).toInt() == position) return row;
    // Reached when the position is filtered out or the file has fewer channels. An index made from
    // -1 is invalid and its text is empty, so callers pass positions that are shown.
    return -1;
}

std::vector<int> TestAllChannels::Positions() {
    std::vector<int> positions;
    for (int row = 0; row < Rows()->rowCount(); ++row)
        positions.push_back(Cell(row, ChannelTableModel::kPosition).toInt());
    return positions;
}

void TestAllChannels::ClickRow(int position, Qt::KeyboardModifiers modifiers) {
    const QModelIndex index = Rows()->index(RowOf(position), ChannelTableModel::kName);
    // The scroll has to come before visualRect, which answers in viewport coordinates: a row
    // further down, such as position 35, would otherwise give a point outside the visible part,
    // and the click would miss it.
    Table()->scrollTo(index);
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers,
                      Table()->visualRect(index).center());
}

void TestAllChannels::viewMenuBetweenFileAndInfo() {
    const QList<QAction*> top = h_.Form->menuBar()->actions();
    QStringList names;
    for (const QAction* action : top) names << action->objectName();
    // The names are compared in the order of the menu bar, so a menu added, missing or moved fails
    // here.
    QCOMPARE(names, (QStringList{"MnuFile", "MnuView", "MnuInfo"}));
    auto* view = h_.Find<QMenu>(QStringLiteral("MnuView"));
    QCOMPARE(view->title(), QStringLiteral("View"));
    QCOMPARE(view->actions().size(), 1);
    QAction* entry = view->actions().first();
    QCOMPARE(entry->objectName(), QStringLiteral("MnuAllChannels"));
    QCOMPARE(entry->text(), QStringLiteral("All Channels"));
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

    // A shortcut works only in an active window, so the key press has to wait for that. This test
    // never calls OpenWindow, hence window_ stays null and the main window is asked instead.
    QVERIFY(QTest::qWaitForWindowActive(h_.Form.get()));
    QTest::keyClick(h_.Form.get(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(h_.Form->AllChannels() != nullptr);
    QVERIFY(h_.Form->AllChannels()->isVisible());
}

void TestAllChannels::windowIsModelessAndShownOnce() {
    // Opened before any file on purpose: the window has to cope with empty tables and then fill
    // itself when a file is decoded.
    OpenWindow();
    QCOMPARE(window_->objectName(), QStringLiteral("AllChannels"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("All Channels"));
    QVERIFY(window_->isWindow());
    QCOMPARE(window_->windowModality(), Qt::NonModal);
    QCOMPARE(window_->parentWidget(), h_.Form.get());
    QVERIFY(window_->findChild<QTableView*>(QStringLiteral("ChannelTable")) != nullptr);
    QVERIFY(window_->findChild<QLineEdit*>(QStringLiteral("ChannelFilter")) != nullptr);
    QVERIFY(window_->findChild<viewer::LineChart*>() != nullptr);
    QCOMPARE(window_->Tabs()->count(), 2);
    QCOMPARE(window_->Tabs()->tabText(0), QStringLiteral("Channels"));
    QCOMPARE(window_->Tabs()->tabText(1), QStringLiteral("File"));
    QCOMPARE(window_->Tabs()->widget(1)->objectName(), QStringLiteral("FileReport"));
    // Before any file: no rows, and the report says so.
    QCOMPARE(Rows()->rowCount(), 0);
    QCOMPARE(window_->Report().ShownText(), QStringLiteral("File: none decoded yet\n"));

    // The main window stays usable beside it, and a second choice brings the same window.
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 2)));
    QCOMPARE(Rows()->rowCount(), 3);
    // Closing must only hide the window. The pointer is compared with the one the menu brings
    // back, and the count of children shows that no second window was made beside it.
    window_->close();
    h_.Find<QAction>(QStringLiteral("MnuAllChannels"))->trigger();
    QCOMPARE(h_.Form->AllChannels(), window_);
    QVERIFY(window_->isVisible());
    QCOMPARE(h_.Form->findChildren<viewer::AllChannelsWindow*>().size(), 1);
}

void TestAllChannels::listsEveryChannelInListOrder_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("cells");
    // Channels 40, 39, ... 1 in the list, frame 1 sample 100 + position.
    QTest::newRow("first") << 1 << QStringList{"1",       "28",      "40",  "ID40",     "Name40",
                                               "101",     "101.000", "U40", "About 40", "101.000",
                                               "301.000", "201.000", ""};
    // Position 30 holds channel 41 - 30 = 11, hexadecimal 0B. Its samples in the three frames are
    // 130, 230 and 330, which gives the minimum 130, the maximum 330 and the mean 230. The last
    // cell, for limits, is empty.
    QTest::newRow("row 30, the last of the main grid")
        << 30 << QStringList{"30",  "0B",       "11",      "ID11",    "Name11",  "130", "130.000",
                             "U11", "About 11", "130.000", "330.000", "230.000", ""};
    QTest::newRow("beyond the main grid")
        << 40 << QStringList{"40", "01",      "1",       "ID1",     "Name1",   "140", "140.000",
                             "U1", "About 1", "140.000", "340.000", "240.000", ""};
}

void TestAllChannels::listsEveryChannelInListOrder() {
    QFETCH(int, position);
    QFETCH(QStringList, cells);
    WodFile file = CountingWod(40, 3);
    // Reverses the channel list, so position and channel number differ in every row (position 1 is
    // channel 40) and a mix-up of the two would show. The samples are left alone and still count
    // by position.
    for (int j = 1; j <= 40; ++j) file.Channels[std::size_t(j - 1)] = std::uint8_t(41 - j);
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), file));
    OpenWindow();

    QCOMPARE(Rows()->rowCount(), 40);
    const std::vector<int> positions = Positions();
    for (int row = 0; row < 40; ++row) QCOMPARE(positions[std::size_t(row)], row + 1);
    QStringList shown;
    // The loop above has shown that row and position differ by exactly one, so the cells can be
    // read without a lookup.
    for (int column = 0; column < ChannelTableModel::kColumns; ++column)
        shown << Cell(position - 1, column);
    QCOMPARE(shown, cells);
}

void TestAllChannels::followsTheFrameSelector() {
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(35, 4)));
    auto* selector = h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"));
    // A window opened after the selector moved starts at its frame.
    selector->SetPosition(3);
    OpenWindow();
    QCOMPARE(Cell(RowOf(33), ChannelTableModel::kRaw), QStringLiteral("333"));
    QCOMPARE(window_->FrameText(), QStringLiteral("Frame #3 / 4   2009 December 04, 13:11:15"));

    // Steps back from frame 3 to frame 2 through the slider's own action, as its arrow would,
    // instead of setting the position. The frames are 10 seconds apart from 13:10:55, so frame 3
    // is at 13:11:15 and frame 2 at 13:11:05.
    selector->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(Cell(RowOf(33), ChannelTableModel::kRaw), QStringLiteral("233"));
    QCOMPARE(Cell(RowOf(33), ChannelTableModel::kValue), QStringLiteral("233.000"));
    QCOMPARE(window_->FrameText(), QStringLiteral("Frame #2 / 4   2009 December 04, 13:11:05"));

    // Frame 4 gives position 1 the sample 401, while its minimum is still the 101 of frame 1.
    selector->SetPosition(4);
    QCOMPARE(Cell(RowOf(1), ChannelTableModel::kRaw), QStringLiteral("401"));
    // The statistics stay those of the whole file.
    QCOMPARE(Cell(RowOf(1), ChannelTableModel::kMinimum), QStringLiteral("101.000"));
}

void TestAllChannels::statisticsOverTheWholeFile() {
    WodFile file = CountingWod(2, 4);
    // Channel 1 is -5 + 0.5 C, so 10, 30, 20, 0 become 0, 10, 5, -5: the sum 10 over 4 frames is
    // 2.5. Channel 2 takes the samples as they are, 65535 + 0 + 1 + 2 = 65538, over 4 is 16384.5.
    // The sample 65535 also shows that samples are read as unsigned.
    file.Frames = {{10, 65535}, {30, 0}, {20, 1}, {0, 2}};
    h_.UseCalibration(
        QByteArray("A,1,Neg,-5,0.5,0,0,0,0,V,0,0,x\r\nB,2,Big,0,1,0,0,0,0,V,0,0,y\r\n"));
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), file));
    OpenWindow();
    QCOMPARE(Cell(0, ChannelTableModel::kMinimum), QStringLiteral("-5.000"));
    QCOMPARE(Cell(0, ChannelTableModel::kMaximum), QStringLiteral("10.000"));
    QCOMPARE(Cell(0, ChannelTableModel::kMean), QStringLiteral("2.500"));
    QCOMPARE(Cell(1, ChannelTableModel::kMinimum), QStringLiteral("0.000"));
    QCOMPARE(Cell(1, ChannelTableModel::kMaximum), QStringLiteral("65535.000"));
    QCOMPARE(Cell(1, ChannelTableModel::kMean), QStringLiteral("16384.500"));
}

void TestAllChannels::statisticsLeaveOutWhatTheChartLeavesOut() {
    // Channel 1 is 2 at a raw sample of 0 and overflows to infinity at 60000; channel 2 always
    // overflows.
    h_.UseCalibration(
        QByteArray("A,1,Edge,2,0,0,0,0,1e300,V,0,0,x\r\n"
                   "B,2,Inf,1e308,1e308,0,0,0,0,V,0,0,y\r\n"));
    WodFile file = CountingWod(2, 3);
    // Channel 1 is finite in frames 1 and 3 only, 2 both times, so minimum, maximum and mean are
    // all 2. Channel 2 is at least 1e308 + 5 * 1e308 = 6e308, beyond the largest double of about
    // 1.8e308, so no frame counts and its statistics stay empty while the value cell still reads
    // inf.
    file.Frames = {{0, 5}, {60000, 6}, {0, 7}};
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), file));
    OpenWindow();
    QCOMPARE(Cell(0, ChannelTableModel::kMinimum), QStringLiteral("2.000"));
    QCOMPARE(Cell(0, ChannelTableModel::kMaximum), QStringLiteral("2.000"));
    QCOMPARE(Cell(0, ChannelTableModel::kMean), QStringLiteral("2.000"));
    QCOMPARE(Cell(1, ChannelTableModel::kValue), QStringLiteral("inf"));
    QVERIFY(Cell(1, ChannelTableModel::kMinimum).isEmpty());
    QVERIFY(Cell(1, ChannelTableModel::kMean).isEmpty());
    // In frame 2 both channels are infinite. The sort that follows therefore meets a tie, and the
    // rows are expected to stay in list order.
    h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"))->SetPosition(2);
    QCOMPARE(Cell(0, ChannelTableModel::kValue), QStringLiteral("inf"));
    // Undefined and infinite values sort after every number.
    Table()->sortByColumn(ChannelTableModel::kValue, Qt::AscendingOrder);
    QCOMPARE(Positions(), (std::vector<int>{1, 2}));
}

void TestAllChannels::fileWithoutValidFrames() {
    // A file with a channel list but no frames still gets its rows: what comes from the
    // calibration is filled in, and what needs a sample stays empty.
    h_.Open(h_.Write(QStringLiteral("empty.wod"), CountingWod(3, 0)));
    OpenWindow();
    QCOMPARE(Rows()->rowCount(), 3);
    QCOMPARE(Cell(0, ChannelTableModel::kName), QStringLiteral("Name1"));
    QVERIFY(Cell(0, ChannelTableModel::kRaw).isEmpty());
    QVERIFY(Cell(0, ChannelTableModel::kValue).isEmpty());
    QVERIFY(Cell(0, ChannelTableModel::kMean).isEmpty());
    QCOMPARE(window_->FrameText(), QStringLiteral("Frame #1 / 0: no frame"));
    QCOMPARE(window_->Chart().RowCount(), 0);
    // The first channel counts as chosen although there is nothing to draw, so the caption names
    // it above a chart of no rows.
    QCOMPARE(window_->ChartCaption(), QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));
    QVERIFY(window_->Report().ShownText().contains(QStringLiteral("Frames: 0 decoded")));
}

void TestAllChannels::emptyCalibrationIsMarked() {
    h_.UseCalibration(CalibrationWithGaps());
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(50, 3)));
    OpenWindow();

    const int five = RowOf(5);
    // Only what depends on the calibration is missing. The raw sample, 100 + 5 in frame 1, does
    // not need it and is shown.
    QCOMPARE(Cell(five, ChannelTableModel::kValue), QStringLiteral("no calibration"));
    QCOMPARE(Cell(five, ChannelTableModel::kRaw), QStringLiteral("105"));
    QVERIFY(Cell(five, ChannelTableModel::kMinimum).isEmpty());
    QVERIFY(Cell(five, ChannelTableModel::kMaximum).isEmpty());
    QVERIFY(Cell(five, ChannelTableModel::kMean).isEmpty());
    QVERIFY(Cell(five, ChannelTableModel::kName).isEmpty());
    QVERIFY(Rows()
                ->index(five, ChannelTableModel::kValue)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("no calibration record")));
    QVERIFY(
        Rows()->index(five, ChannelTableModel::kValue).data(Qt::FontRole).value<QFont>().italic());
    // Beyond the main grid as well.
    QCOMPARE(Cell(RowOf(45), ChannelTableModel::kValue), QStringLiteral("no calibration"));
    QCOMPARE(Cell(RowOf(45), ChannelTableModel::kRaw), QStringLiteral("145"));

    // A named record with coefficients of 0 is a calibration that gives 0.
    const int six = RowOf(6);
    QCOMPARE(Cell(six, ChannelTableModel::kValue), QStringLiteral("0.000"));
    QCOMPARE(Cell(six, ChannelTableModel::kMean), QStringLiteral("0.000"));
    QCOMPARE(Cell(six, ChannelTableModel::kRaw), QStringLiteral("106"));

    // The chart of an uncalibrated channel is drawn as the main window draws it.
    ClickRow(5);
    QCOMPARE(window_->PlottedPosition(), 5);
    QCOMPARE(window_->Chart().RowCount(), 3);
    // The caption keeps its fixed signs around an identifier, name and unit that are all empty.
    QCOMPARE(window_->ChartCaption(), QStringLiteral("Ch:  =   [  ]"));
}

void TestAllChannels::sortsByAnyColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    // Only the two ends of the expected order are given, both read from top to bottom. For
    // position down, 12, 11 is the top of the table and 2, 1 the bottom.
    QTest::addColumn<std::vector<int>>("first");
    QTest::addColumn<std::vector<int>>("last");
    using C = ChannelTableModel;
    const auto up = Qt::AscendingOrder;
    const auto down = Qt::DescendingOrder;
    QTest::newRow("position down")
        << int(C::kPosition) << down << std::vector<int>{12, 11} << std::vector<int>{2, 1};
    QTest::newRow("hex up") << int(C::kHex) << up << std::vector<int>{1, 2}
                            << std::vector<int>{12, 3};
    QTest::newRow("number down") << int(C::kNumber) << down << std::vector<int>{3, 12}
                                 << std::vector<int>{2, 1};
    // Names sort as text, so Name10 comes before Name2 and Name9 ends the list, after the Name60
    // of position 3. Position 5 has no name, and empty text comes before any other.
    QTest::newRow("name up, text order, empty first")
        << int(C::kName) << up << std::vector<int>{5, 1, 10} << std::vector<int>{9};
    QTest::newRow("identifier down")
        << int(C::kIdentifier) << down << std::vector<int>{9, 8} << std::vector<int>{5};
    QTest::newRow("raw down") << int(C::kRaw) << down << std::vector<int>{3, 12}
                              << std::vector<int>{1};
    // In frame 1 position 6 is 0, position 1 is 101 and position 3 is 900. Position 5 has no value
    // and belongs at the end in both directions, unlike an empty name, which moves to the other
    // end when the order is turned.
    QTest::newRow("value up, no calibration last")
        << int(C::kValue) << up << std::vector<int>{6, 1} << std::vector<int>{3, 5};
    QTest::newRow("value down, no calibration last")
        << int(C::kValue) << down << std::vector<int>{3, 12} << std::vector<int>{6, 5};
    // The means are 0 for position 6, (101 + 201) / 2 = 151 for position 1 and (900 + 203) / 2 =
    // 551.5 for position 3. Position 5 has none and comes last.
    QTest::newRow("mean up") << int(C::kMean) << up << std::vector<int>{6, 1}
                             << std::vector<int>{3, 5};
    QTest::newRow("unit up") << int(C::kUnit) << up << std::vector<int>{5, 1}
                             << std::vector<int>{9};
}

void TestAllChannels::sortsByAnyColumn() {
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(std::vector<int>, first);
    QFETCH(std::vector<int>, last);
    h_.UseCalibration(CalibrationWithGaps());
    // Positions 1 .. 12 hold channels 1 .. 12 but position 3 holds channel 60: the largest
    // samples, and the highest number.
    WodFile file = CountingWod(12, 2);
    file.Channels[2] = 60;
    // Changes frame 1 only. In frame 2 position 3 keeps its counted sample of 203.
    file.Frames[0][2] = 900;
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), file));
    OpenWindow();

    Table()->sortByColumn(column, order);
    const std::vector<int> positions = Positions();
    QCOMPARE(positions.size(), std::size_t(12));
    // The size check above has to pass first, since these iterators assume at least as many rows
    // as the case lists.
    const std::vector<int> head(positions.begin(), positions.begin() + long(first.size()));
    const std::vector<int> tail(positions.end() - long(last.size()), positions.end());
    QCOMPARE(head, first);
    QCOMPARE(tail, last);

    // The order holds while the selector moves and the values change under it.
    h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"))->SetPosition(2);
    // Raw and value are left out because their order may rightly change: position 3 falls from 900
    // in frame 1 to 203 in frame 2, below position 12 with 212. The other columns do not depend on
    // the frame.
    if (column != ChannelTableModel::kRaw && column != ChannelTableModel::kValue)
        QCOMPARE(Positions(), positions);
}

void TestAllChannels::headerClickSorts() {
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(8, 2)));
    OpenWindow();
    QHeaderView* header = Table()->horizontalHeader();
    // Ten pixels into the section, away from its edge, where a press could start a resize instead
    // of a sort.
    const QPoint raw(header->sectionViewportPosition(ChannelTableModel::kRaw) + 10,
                     header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, raw);
    QCOMPARE(header->sortIndicatorSection(), int(ChannelTableModel::kRaw));
    // Which direction the first click gives is left open. The test reads it and expects the
    // matching end: the samples are 101 to 108, so ascending starts with position 1 and descending
    // with position 8. The second click has to turn that round.
    const Qt::SortOrder once = header->sortIndicatorOrder();
    QCOMPARE(Positions().front(), once == Qt::AscendingOrder ? 1 : 8);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, raw);
    QVERIFY(header->sortIndicatorOrder() != once);
    QCOMPARE(Positions().front(), once == Qt::AscendingOrder ? 8 : 1);
}

void TestAllChannels::filtersByNameIdentifierOrNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::vector<int>>("positions");
    // Two lists have a special meaning to the test: an empty one stands for all 35 rows, and one
    // holding just -1 for no row at all.
    QTest::newRow("nothing typed: every row") << "" << std::vector<int>{};
    QTest::newRow("name, any case") << "nAME3" << std::vector<int>{3, 30, 31, 32, 33, 34, 35};
    QTest::newRow("identifier") << "ID2"
                                << std::vector<int>{2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    QTest::newRow("hexadecimal with 0x") << "0x1A" << std::vector<int>{26};
    QTest::newRow("hexadecimal bare") << "1a" << std::vector<int>{26};
    // The text is read both ways: 12 as a decimal number, and hexadecimal 12, which is 18.
    QTest::newRow("decimal and hexadecimal") << "12" << std::vector<int>{12, 18};
    QTest::newRow("blanks around") << " 0x23 " << std::vector<int>{35};
    QTest::newRow("no match") << "zzz" << std::vector<int>{-1};
}

void TestAllChannels::filtersByNameIdentifierOrNumber() {
    QFETCH(QString, typed);
    QFETCH(std::vector<int>, positions);
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(35, 2)));
    OpenWindow();
    // Typed key by key, so the filter runs through each partial text, and only the rows left after
    // the last key are compared.
    QTest::keyClicks(window_->Filter(), typed);
    QCOMPARE(window_->Filter()->text(), typed);
    std::vector<int> expected = positions;
    if (expected.empty())
        for (int j = 1; j <= 35; ++j) expected.push_back(j);
    if (expected == std::vector<int>{-1}) expected.clear();
    QCOMPARE(Positions(), expected);

    // Clearing the field shows every row again.
    window_->Filter()->clear();
    QCOMPARE(Rows()->rowCount(), 35);
}

void TestAllChannels::copiesSelectedRowsAsTabSeparatedText() {
    h_.UseCalibration(
        QByteArray("ID1,1,Bat\tV,0,1,0,0,0,0,V,0,0,line one\r\n"
                   "ID2,2,Sun,0,1,0,0,0,0,A,0,0,two\r\n"
                   "ID3,3,Temp,0,2,0,0,0,0,C,0,0,three\r\n"));
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 2)));
    OpenWindow();
    // Puts position 3 above position 1, while the clicks below select 1 before 3. Order of
    // selection and order in the table therefore differ, and the copied text shows which one is
    // used.
    Table()->sortByColumn(ChannelTableModel::kPosition, Qt::DescendingOrder);
    QApplication::clipboard()->clear();
    ClickRow(1);
    // The control key adds to the selection. Position 2 lies between the two rows, is not selected
    // and must be missing from the text.
    ClickRow(3, Qt::ControlModifier);
    // Both the active window and the focus on the table are needed for the copy shortcut to reach
    // it.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    Table()->setFocus();
    QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
    // In the table's order; a tab inside a name becomes a space.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("#\tHex\tDec\tIdentifier\tName\tRaw\tValue\tUnit\tDescription\t"
                            "Minimum\tMaximum\tMean\tLimits\n"
                            "3\t03\t3\tID3\tTemp\t103\t206.000\tC\tthree\t206.000\t406.000\t"
                            "306.000\t\n"
                            "1\t01\t1\tID1\tBat V\t101\t101.000\tV\tline one\t101.000\t201.000\t"
                            "151.000\t\n"));
    // The same through the table's context menu entry.
    QApplication::clipboard()->clear();
    // The clipboard was emptied again just before, so text left by the shortcut cannot make this
    // second way of copying pass.
    QCOMPARE(window_->CopyAction()->text(), QStringLiteral("Copy Rows"));
    QVERIFY(Table()->actions().contains(window_->CopyAction()));
    window_->CopyAction()->trigger();
    QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("151.000\t\n")));
}

void TestAllChannels::chartShowsAnyRowsChannel() {
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(40, 4)));
    OpenWindow();
    // Position 1 is chosen as soon as the window opens on a decoded file, before any click.
    QCOMPARE(window_->PlottedPosition(), 1);
    QCOMPARE(window_->ChartCaption(), QStringLiteral("Ch: ID1 = Name1  [ U1 ]"));

    ClickRow(35);
    QCOMPARE(window_->PlottedPosition(), 35);
    QCOMPARE(window_->ChartCaption(), QStringLiteral("Ch: ID35 = Name35  [ U35 ]"));
    viewer::LineChart& chart = window_->Chart();
    QCOMPARE(chart.RowCount(), 4);
    // Row k of the chart is frame k, so position 35 gives 135, 235, 335 and 435.
    for (int k = 1; k <= 4; ++k) QCOMPARE(chart.RowValue(k), 100.0 * k + 35);
    QCOMPARE(chart.RowLabel(2), QStringLiteral("13:11"));
    QVERIFY2(chart.RowHoverText(2).startsWith(QStringLiteral("#2  12/4/2009 1:11:05")),
             qPrintable(chart.RowHoverText(2)));
    // The main window keeps its own channel.
    QVERIFY(Option(1)->isChecked());
    // Frame 2 of channel 1, 201, is still in the main window's chart although the other chart now
    // shows channel 35.
    QCOMPARE(h_.Form->Chart().RowValue(2), 201.0);

    // The keyboard moves the selection, and the chart with it.
    Table()->setFocus();
    // Moves on from the row clicked above: position 36, whose sample in frame 1 is 136.
    QTest::keyClick(Table(), Qt::Key_Down);
    QCOMPARE(window_->PlottedPosition(), 36);
    QCOMPARE(chart.RowValue(1), 136.0);
}

void TestAllChannels::doubleClickSelectsInTheMainWindow_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("selected");
    QTest::newRow("row 7") << 7 << 7;
    QTest::newRow("row 30") << 30 << 30;
    // The main window has 30 rows, so it cannot select position 31 and stays at its first channel.
    // The All Channels chart still follows the click.
    QTest::newRow("row 31: not in the main window") << 31 << 1;
}

void TestAllChannels::doubleClickSelectsInTheMainWindow() {
    QFETCH(int, position);
    QFETCH(int, selected);
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(40, 3)));
    OpenWindow();
    const QModelIndex index = Rows()->index(RowOf(position), ChannelTableModel::kName);
    Table()->scrollTo(index);
    // What the platform sends for a double-click: a click, then the double-click.
    const QPoint at = Table()->visualRect(index).center();
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, {}, at);

    QCOMPARE(window_->PlottedPosition(), position);
    int checked = 0;
    // Counts the checked buttons over all 30 rows, because a selection that left the old button
    // checked would pass a look at the new one alone.
    for (int row = 1; row <= 30; ++row) checked += Option(row)->isChecked() ? 1 : 0;
    QCOMPARE(checked, 1);
    QVERIFY(Option(selected)->isChecked());
    // A single arg call replaces each %1, so the same number goes into identifier, name and unit.
    QCOMPARE(h_.Find<QGroupBox>(QStringLiteral("Frame1"))->title(),
             QStringLiteral("Ch: ID%1 = Name%1  [ U%1 ]").arg(selected));
    QCOMPARE(h_.Form->Chart().RowValue(1), 100.0 + selected);
    const QColor yellow(255, 255, 192);
    QCOMPARE(h_.Find<QLineEdit>(QStringLiteral("Text1(%1)").arg(selected))
                 ->palette()
                 .color(QPalette::Base),
             yellow);
}

void TestAllChannels::rowsEmptyWhileADecodeRuns() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(3, 2)));
    OpenWindow();
    QCOMPARE(Rows()->rowCount(), 3);
    const QString second = h_.Write(QStringLiteral("second.wod"), CountingWod(5, 4));
    int yields = 0;
    // The checks run inside the decode, once for each yield. A QCOMPARE that fails here leaves
    // only this function, yet the test is still marked as failed.
    h_.Form->OnYield = [&] {
        ++yields;
        // The tables are half written: nothing of them shows, moving the selector included.
        QCOMPARE(Rows()->rowCount(), 0);
        // Moving the selector normally refreshes the rows, so this tries whether a refresh in the
        // middle of the decode brings half-written ones back.
        h_.Find<viewer::ScrollBar>(QStringLiteral("HScroll1"))->SetPosition(2);
        QCOMPARE(Rows()->rowCount(), 0);
        QCOMPARE(window_->Chart().RowCount(), 0);
        QCOMPARE(window_->Report().ShownText(), QStringLiteral("File: decoding ") + second + '\n');
    };
    h_.Open(second);
    // The function refers to locals of this test, while the window lives until cleanup, so it is
    // taken out before those locals end.
    h_.Form->OnYield = nullptr;
    // Without this the test would pass even if no yield had happened and none of the checks above
    // had run.
    QVERIFY(yields >= 5);
    QCOMPARE(Rows()->rowCount(), 5);
    QCOMPARE(window_->PlottedPosition(), 1);
    QCOMPARE(window_->Chart().RowCount(), 4);
}

void TestAllChannels::nextFileReplacesTheRows() {
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(40, 3)));
    OpenWindow();
    ClickRow(35);
    WodFile file = CountingWod(4, 6);
    // Changes the channel numbers but not the samples, which still count by position: row 6 of the
    // chart is 601 for position 1, although that is now channel 9.
    file.Channels = {9, 8, 7, 6};
    h_.Open(h_.Write(QStringLiteral("second.wod"), file));
    QCOMPARE(Rows()->rowCount(), 4);
    QCOMPARE(Cell(0, ChannelTableModel::kName), QStringLiteral("Name9"));
    // The chosen position is gone; the chart shows the first channel of the new file.
    QCOMPARE(window_->PlottedPosition(), 1);
    QCOMPARE(window_->Chart().RowCount(), 6);
    QCOMPARE(window_->Chart().RowValue(6), 601.0);
    QVERIFY(window_->Report().ShownText().contains(QStringLiteral("Channels: 4\n")));

    // A position the new file still has stays chosen, and is drawn from the new file.
    ClickRow(3);
    // The choice is kept by position, not by channel: position 3 was channel 7 in the second file
    // and is channel 3 in this one, as the caption shows.
    h_.Open(h_.Write(QStringLiteral("third.wod"), CountingWod(5, 2)));
    QCOMPARE(window_->PlottedPosition(), 3);
    QCOMPARE(window_->Chart().RowCount(), 2);
    QCOMPARE(window_->ChartCaption(), QStringLiteral("Ch: ID3 = Name3  [ U3 ]"));
}

void TestAllChannels::failedDecodeAndTheRows_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("decodeLine");
    // This failure comes before the tables are touched, so the 3 rows of the first file are still
    // valid and stay. In the two cases below the tables have already been overwritten, and no row
    // may be shown.
    QTest::newRow("file missing: the tables keep the first file")
        << "missing" << 3 << "Decode: ended early: Error # 53, File not found";
    QTest::newRow("shorter than its header: the tables were rewritten")
        << "short" << 0 << "Decode: ended early: Error # 9, Subscript out of range";
    QTest::newRow("start time overflows")
        << "overflow" << 0 << "Decode: ended early: Error # 6, Overflow";
}

void TestAllChannels::failedDecodeAndTheRows() {
    QFETCH(QString, kind);
    QFETCH(int, rows);
    QFETCH(QString, decodeLine);
    h_.Open(h_.Write(QStringLiteral("first.wod"), CountingWod(3, 2)));
    OpenWindow();
    QString path = h_.Dir->filePath(QStringLiteral("bad.wod"));
    // The kind missing needs no preparation: its path is used as it is, and no file is ever
    // written there.
    if (kind == "short") {
        QVERIFY(viewer_test::WriteBytes(path, QByteArray(7, '\1')));
    } else if (kind == "overflow") {
        WodFile file = CountingWod(2, 2);
        // One more than 2147483647, the largest signed 32-bit number, so the start time cannot be
        // held in one.
        file.Start = 0x80000000u;
        path = h_.Write(QStringLiteral("bad.wod"), file);
    }
    h_.Open(path);
    QCOMPARE(h_.BoxTexts.size(), 1);
    QCOMPARE(Rows()->rowCount(), rows);
    // 0 stands for no channel chosen, which goes with a table without rows.
    QCOMPARE(window_->PlottedPosition(), rows > 0 ? 1 : 0);
    const QString report = window_->Report().ShownText();
    // The report names the file that failed even in the case where the rows are still those of the
    // first one.
    QVERIFY2(report.startsWith(QStringLiteral("File: ") + path + '\n'), qPrintable(report));
    QVERIFY2(report.contains(decodeLine + '\n'), qPrintable(report));
    QVERIFY(report.endsWith(QStringLiteral("Export: not written: the decode ended early\n")));
}

void TestAllChannels::fileReportTab() {
    WodFile file = CountingWod(3, 5);
    // The calibration covers channels 1 to 60, so 99, hexadecimal 63, is the one channel without a
    // record.
    file.Channels = {1, 2, 99};
    // The fifth frame comes 4 * 10 = 40 seconds after the first, so the end time agrees with the
    // five frames.
    file.End = viewer_test::kStart + 40;
    // Header and channel list take 14 bytes and five frames of three 2-byte samples take 30. The 3
    // bytes added here make 47, half a frame too many.
    QByteArray bytes = file.Bytes() + QByteArray(3, '\0');
    const QString path = h_.Dir->filePath(QStringLiteral("orbit.wod"));
    QVERIFY(viewer_test::WriteBytes(path, bytes));
    // Its bytes after every frame the header implies are a finding: the main window warns.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    h_.Open(path);
    OpenWindow();
    window_->Tabs()->setCurrentIndex(1);
    const QString shown = window_->Report().ShownText();
    // Ties the tab to the report's own text for the current tables. The lines below then check the
    // contents, which this comparison alone would not.
    QCOMPARE(shown, wod::FileReportText(wod::GatherFileReport(wod::Telemetry())));
    const QString exported = h_.Dir->filePath(QStringLiteral("orbit.csv"));
    // Each line is looked for together with its line end, so a longer line that merely starts the
    // same does not count.
    for (const QString& line :
         {QStringLiteral("File: ") + path, QStringLiteral("Size: 47 bytes"),
          QStringLiteral("Frames: 5 decoded, as the header implies"),
          QStringLiteral("Left over: 3 bytes after the last whole frame of 6 bytes: a partial "
                         "frame, dropped"),
          QStringLiteral("Frame times: no gaps or repeats"),
          QStringLiteral("Without calibration: 1 channel: 63 (99)"),
          QStringLiteral("Export: %1, %2 bytes").arg(exported).arg(QFileInfo(exported).size()),
          QStringLiteral("Check: the size, 47 bytes, is not the header and channel list (14 "
                         "bytes) and whole frames of 6 bytes: 3 bytes left over")})
        QVERIFY2(shown.contains(line + '\n'), qPrintable(line));

    QApplication::clipboard()->clear();
    auto* copy = window_->findChild<QPushButton*>(QStringLiteral("CopyReport"));
    QVERIFY(copy != nullptr);
    // The clipboard was emptied first, so the text compared next can only come from this click.
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

void TestAllChannels::fileReportOfAFailedExport() {
    OpenWindow();
    // A folder with the name of the export file stands in its way, so the export cannot be written
    // while the decode itself goes through. It has to exist before the file is opened.
    QVERIFY(QDir(h_.Dir->path()).mkdir(QStringLiteral("orbit.csv")));
    h_.Open(h_.Write(QStringLiteral("orbit.wod"), CountingWod(3, 2)));
    QCOMPARE(h_.BoxTexts.size(), 1);
    // Every frame was read, and the file is shown although its export failed.
    QCOMPARE(Rows()->rowCount(), 3);
    const QString shown = window_->Report().ShownText();
    QVERIFY2(shown.contains(QStringLiteral("Frames: 2 decoded")), qPrintable(shown));
    QVERIFY2(
        shown.contains(QStringLiteral("Export: not written: Path/File access error (Error # 75)")),
        qPrintable(shown));
}

// Makes the application object and runs the slots of the class. The moc output is included after
// it because a class with Q_OBJECT that is declared in a source file needs its generated code in
// the same translation unit.
QTEST_MAIN(TestAllChannels)
#include "test_all_channels.moc"
