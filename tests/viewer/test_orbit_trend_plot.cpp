// The Orbit Trend window's plot driven through its controls: the cursor readout, zoom, pan and
// zoom back, "Open This Orbit", the saved image, the copied rows and statistics, breaks in the
// line, the per-orbit summary.

#include "decoding/telemetry_tables.h"
#include "tests/viewer/orbit_trend_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/main_window/form1.h"
#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using viewer::OrbitTrendWindow;
using viewer::TrendPlot;
using viewer_test::Action;
using viewer_test::kStart;
using viewer_test::Orbit;
using viewer_test::WodFile;

// Each test writes small orbit files through the harness, opens them in a trend window and drives
// the plot with synthetic mouse, wheel, key and menu events, then compares what the window and
// plot report with numbers worked out from the files. The files hold frames 60 seconds apart whose
// Name1 value rises by one per frame, so a frame's time and value follow from its place in the
// file. Most checks read state straight from the plot, such as its view, series and axes, and
// pixel positions are taken from the plot too, so they follow its real layout. Work that ends
// later, such as loading, opening and saving, is waited for before its result is read.
class TestOrbitTrendPlot : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. qInstallMessageHandler returns the handler it replaces, and
    // that one is kept in viewer_test::previousHandler.
    void initTestCase() {
        viewer_test::previousHandler = qInstallMessageHandler(viewer_test::DropOffscreenLimits);
    }
    // Qt Test calls init and cleanup around every test function, and around each data row of
    // saveImage, so no files or windows carry over from one run to the next. The cleanup also runs
    // after a failed check.
    void init() { h_.Start(); }
    void cleanup() { h_.Stop(); }
    void hoverReadoutNamesSourceFileAndFrame();
    void wheelZoomsAroundPointerDragPansDoubleClickShowsAll();
    void openThisOrbitOpensFileAtFrame();
    void saveImage_data();
    void saveImage();
    void saveImageByExtension();
    void copyVisibleDataAndStatistics();
    void gapsAndMissingChannelsBreakTheLine();
    void cursorReadsEveryLane();
    void zoomBackReturnsToThePreviousRange();
    void perOrbitSummaryShowsEachFile();
    void perOrbitSummaryCheckedBeforeTheLoad();

private:
    // Shared by all tests but restarted for each. It supplies the temporary folder, the main form
    // and the calibration, and the tests do not delete the windows that OpenTrend hands them.
    viewer_test::OrbitTrendHarness h_;
};

void TestOrbitTrendPlot::hoverReadoutNamesSourceFileAndFrame() {
    // File a covers 0 to 240 s after kStart and b starts at 240 s, so the two share one frame
    // time. The repeated frame is counted once: rows 0 to 4 are a's, row 5 is b's frame 2 and row
    // 6 is b's frame 3.
    const QString a = h_.Write("first-station.wod", Orbit(kStart, 5, 100));
    const QString b = h_.Write("second-station.wod", Orbit(kStart + 240, 5, 100));
    OrbitTrendWindow* window = h_.OpenTrend({a, b});
    QVERIFY(window);
    window->resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TrendPlot& plot = window->Plot();
    // Row 6 is frame 3 of the second file (its first frame repeats a's last).
    const QPoint at = h_.PointPosition(plot, 0, 6);
    h_.Hover(plot, at);
    // The frame lies 240 + 2 * 60 = 360 s after kStart, six minutes past 1:10:55, and its value is
    // 100 + 2. The frame number counts from 1 within its own file, not along the joined rows.
    QCOMPARE(window->ReadoutText(),
             "12/4/2009 1:16:55 PM UTC   Name1 [U1] = 102.000 U1   second-station.wod, frame 3");
    // A point in the window's corner is outside the plot area, so the readout must be emptied
    // rather than keep the last frame.
    h_.Hover(plot, QPoint(2, 2));
    QVERIFY(window->ReadoutText().isEmpty());
}

void TestOrbitTrendPlot::wheelZoomsAroundPointerDragPansDoubleClickShowsAll() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 200, 100));
    OrbitTrendWindow* window = h_.OpenTrend({a});
    QVERIFY(window);
    window->resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TrendPlot& plot = window->Plot();
    const double first = plot.ViewFirst(), last = plot.ViewLast();
    const QRect area = plot.PlotArea();
    // A quarter of the way in, not the middle: a zoom that wrongly kept the centre fixed would
    // shift the time under this pointer and be caught.
    const QPoint pointer(area.left() + area.width() / 4, area.center().y());
    const double under = plot.TimeAt(pointer.x());
    // An angle delta of 240 is two ordinary wheel notches of 120 each, turned away from the user,
    // which zooms in.
    QWheelEvent wheel(pointer, plot.mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    QVERIFY(plot.ViewLast() - plot.ViewFirst() < (last - first) * 0.7);
    // The anchor is compared within one second, since the time under a pixel is a computed
    // floating-point value.
    QVERIFY(std::abs(plot.TimeAt(pointer.x()) - under) < 1);

    // Dragging to the right pulls earlier times into view, so the first visible time must drop.
    // This needs the zoom above: with the whole archive shown there would be nothing earlier to
    // pan to.
    const double before = plot.ViewFirst();
    QTest::mousePress(&plot, Qt::LeftButton, {}, area.center());
    QTest::mouseMove(&plot, area.center() + QPoint(100, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, area.center() + QPoint(100, 0));
    QVERIFY(plot.ViewFirst() < before);

    QTest::mouseDClick(&plot, Qt::LeftButton, {}, area.center());
    QCOMPARE(plot.ViewFirst(), first);
    QCOMPARE(plot.ViewLast(), last);
    // The view never leaves the archive.
    plot.PanBy(-100000);
    // The double click has already brought back the whole archive, so a large pan towards earlier
    // times has nowhere to go and the start stays put.
    QCOMPARE(plot.ViewFirst(), first);
}

void TestOrbitTrendPlot::openThisOrbitOpensFileAtFrame() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 5, 100));
    // b starts 300 s after kStart, 60 s after a's last frame, so no frame repeats here. Rows 0 to
    // 4 are a's and row 7 is b's third frame.
    const QString b = h_.Write("b.wod", Orbit(kStart + 300, 5, 100));
    OrbitTrendWindow* window = h_.OpenTrend({a, b});
    QVERIFY(window);
    window->resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TrendPlot& plot = window->Plot();
    const QPoint at = h_.PointPosition(plot, 0, 7);  // b's frame 3
    QMenu* menu = window->BuildMenu(at);
    QCOMPARE(menu->objectName(), "TrendMenu");
    QStringList texts;
    // Separators are actions as well; they are skipped so that the list holds just the entries a
    // user can pick, in their order.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    QCOMPARE(texts, (QStringList{"Open This Orbit", "Zoom Back", "Reset Zoom", "Per-Orbit Summary",
                                 "Save Chart Image…", "Copy Chart Image", "Copy Visible Data",
                                 "Show Statistics"}));
    // The spy is created before the trigger so that the signal cannot be missed.
    QSignalSpy ended(h_.Form.get(), &viewer::Form1::OpenEnded);
    Action(menu, "Open This Orbit")->trigger();
    // The open starts once the menu's handling has returned.
    QVERIFY(ended.wait(10000));
    // Both the form's path and the decoded telemetry must name b: the first shows what was asked
    // for, the second what was really decoded. The scroll bar then has to stand on frame 3,
    // counted from 1 as in the readout.
    QCOMPARE(h_.Form->OpenPath(), b);
    QCOMPARE(wod::Telemetry().DecodedPath, b);
    QCOMPARE(h_.Form->findChild<viewer::ScrollBar*>("HScroll1")->Position(), 3);
    QVERIFY(h_.BoxTexts.isEmpty());
    // BuildMenu leaves the menu to its caller. The other tests hold it in a unique_ptr instead.
    delete menu;
}

void TestOrbitTrendPlot::saveImage_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "trend.png";
    // The upper-case extension checks that the picture format is chosen without regard to case.
    QTest::newRow("svg") << "trend.SVG";
}

void TestOrbitTrendPlot::saveImage() {
    QFETCH(QString, name);
    OrbitTrendWindow* window = h_.OpenTrend({h_.Write("a.wod", Orbit(kStart, 50, 100))});
    QVERIFY(window);
    const QString path = h_.Dir->filePath(name);
    // Replaces the step that asks for a file name, so the menu entry can run without anyone at a
    // dialog. The path is captured by value because the function outlives this statement.
    window->ChooseImagePath = [path] { return path; };
    std::unique_ptr<QMenu> menu(window->BuildMenu(window->Plot().PlotArea().center()));
    Action(menu.get(), "Save Chart Image…")->trigger();
    // The file may appear only after the trigger has returned, so its size is polled.
    WAIT_VERIFY(QFileInfo(path).size() > 0);
    if (name.endsWith("png")) {
        const QImage image(path);
        // The PNG is drawn at twice the plot's size in each direction, so a plot of 800 by 400
        // would give a picture of 1600 by 800.
        QCOMPARE(image.size(), window->Plot().size() * 2);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        QVERIFY(svg.contains("<svg"));
        // The channel label must be present as plain characters, which holds only while the SVG
        // keeps its text as text rather than as outlines.
        QVERIFY(svg.contains("Name1 [U1]"));
        // The time axis says which time it shows.
        QVERIFY(svg.contains(TrendPlot::kTimeAxisTitle));
    }
    // A folder that is not there: told in the window, nothing written.
    window->ChooseImagePath = [this] { return h_.Dir->filePath("none/trend.png"); };
    // The same menu serves again: the path function is called at each trigger, so the replacement
    // set after the menu was built takes effect.
    Action(menu.get(), "Save Chart Image…")->trigger();
    WAIT_VERIFY(window->MessageText().contains("could not be saved"));
}

// A name without an extension is saved as PNG; another picture format is refused, with nothing
// written, as the main chart's menu does.
void TestOrbitTrendPlot::saveImageByExtension() {
    OrbitTrendWindow* window = h_.OpenTrend({h_.Write("a.wod", Orbit(kStart, 50, 100))});
    QVERIFY(window);
    // SaveImage is called directly here and reports success itself, so the file can be read at
    // once. The name "plain" becomes "plain.png", and no file may be left under the bare name.
    QVERIFY(window->SaveImage(h_.Dir->filePath("plain")));
    QVERIFY(QImage(h_.Dir->filePath("plain.png")).size() == window->Plot().size() * 2);
    QVERIFY(!QFileInfo::exists(h_.Dir->filePath("plain")));
    QVERIFY(!window->SaveImage(h_.Dir->filePath("trend.jpg")));
    QVERIFY(!QFileInfo::exists(h_.Dir->filePath("trend.jpg")));
}

void TestOrbitTrendPlot::copyVisibleDataAndStatistics() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 4, 100, {1, 2}));
    // The second file carries channel 2 alone, so its rows have times and Name2 values but nothing
    // for Name1.
    const QString b = h_.Write("b.wod", Orbit(kStart + 240, 2, 300, {2}));
    OrbitTrendWindow* window = h_.OpenTrend({a, b});
    QVERIFY(window);
    // Channel 1 is plotted from the start; this adds channel 2 as a second column and lane.
    QVERIFY(window->SetChannelPlotted(2, true));
    std::unique_ptr<QMenu> menu(window->BuildMenu(window->Plot().PlotArea().center()));
    Action(menu.get(), "Copy Visible Data")->trigger();
    // A row is written for each frame time, whichever channels have it. An empty cell keeps its
    // tab, so in the last two rows Name2 stays in the third column instead of sliding under Name1.
    QCOMPARE(QApplication::clipboard()->text(),
             "Time\tName1 [U1]\tName2 [U2]\n"
             "12/4/2009 1:10:55 PM\t100.000\t56.000\n"
             "12/4/2009 1:11:55 PM\t101.000\t56.500\n"
             "12/4/2009 1:12:55 PM\t102.000\t57.000\n"
             "12/4/2009 1:13:55 PM\t103.000\t57.500\n"
             "12/4/2009 1:14:55 PM\t\t151.000\n"
             "12/4/2009 1:15:55 PM\t\t151.500\n");
    // Both ends of the view count as visible: the frames at exactly 60 s and 120 s are kept, which
    // with the heading makes three lines.
    window->Plot().SetView(kStart + 60, kStart + 120);
    QCOMPARE(window->VisibleDataText().count('\n'), 3);

    QAction* statistics = Action(menu.get(), "Show Statistics");
    QVERIFY(statistics->isCheckable());
    statistics->trigger();
    QVERIFY(window->Plot().StatisticsShown());
    // The statistics cover the visible range, two points per channel. The deviation divides by n -
    // 1: for 101 and 102 the squares sum to 0.25 + 0.25 = 0.5, and the root of 0.5 / 1 is 0.707,
    // where dividing by n would give 0.5.
    QCOMPARE(window->Plot().StatisticsLines(),
             (QStringList{"Name1 [U1]: 2 points, min 101.000 at 12/4/2009 1:11:55 PM, max 102.000 "
                          "at 12/4/2009 1:12:55 PM, mean 101.500, sd 0.707",
                          "Name2 [U2]: 2 points, min 56.500 at 12/4/2009 1:11:55 PM, max 57.000 "
                          "at 12/4/2009 1:12:55 PM, mean 56.750, sd 0.354"}));
}

void TestOrbitTrendPlot::gapsAndMissingChannelsBreakTheLine() {
    // Without d the files run on evenly, with frames at 0 to 120 s, 180 to 240 s and 300 to 360 s.
    // So any break in channel 2 before d would be wrong, while channel 1 has a hole where b lies.
    const QString a = h_.Write("a.wod", Orbit(kStart, 3, 100, {1, 2}));
    const QString b = h_.Write("b.wod", Orbit(kStart + 180, 2, 100, {2}));  // no channel 1
    const QString c = h_.Write("c.wod", Orbit(kStart + 300, 2, 100, {1, 2}));
    const QString d = h_.Write("d.wod", Orbit(kStart + 3600, 2, 100, {1, 2}));  // after a gap
    OrbitTrendWindow* window = h_.OpenTrend({a, b, c, d});
    QVERIFY(window);
    QVERIFY(window->SetChannelPlotted(2, true));
    const auto& one = window->Plot().Series()[0].Points;
    const auto& two = window->Plot().Series()[1].Points;
    // Channel 1 has 3 + 0 + 2 + 2 points and channel 2 has 3 + 2 + 2 + 2. A frame without the
    // channel adds no point at all, so the indices below count points of that channel, not frames.
    QCOMPARE(int(one.size()), 7);
    QCOMPARE(int(two.size()), 9);
    QList<int> breaksOne, breaksTwo;
    for (std::size_t i = 0; i < one.size(); ++i)
        if (one[i].BreakBefore) breaksOne << int(i);
    for (std::size_t i = 0; i < two.size(); ++i)
        if (two[i].BreakBefore) breaksTwo << int(i);
    // The first point is always marked as a break because nothing precedes it. Channel 1 breaks
    // again at point 3, where c resumes after b, and at point 5, where d starts after the long
    // gap.
    QCOMPARE(breaksOne, (QList<int>{0, 3, 5}));
    // Channel 2 runs unbroken through a, b and c, points 0 to 6, and breaks just at d.
    QCOMPARE(breaksTwo, (QList<int>{0, 7}));
}

// The cursor through every lane: the readout gives each lane's value at the first lane's frame
// under it, "—" for a lane with no frame within half an interval.
void TestOrbitTrendPlot::cursorReadsEveryLane() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 4, 100, {1, 2}));
    const QString b = h_.Write("b.wod", Orbit(kStart + 240, 2, 300, {2}));
    OrbitTrendWindow* window = h_.OpenTrend({a, b});
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    h_.Resize(*window, {900, 600});
    QVERIFY(window->SetChannelPlotted(2, true));
    TrendPlot& plot = window->Plot();
    // A little off the frame's time, in the second lane: still that frame.
    const int x = int(std::lround(plot.XOf(kStart + 60 + 10)));
    h_.Hover(plot, QPoint(x, plot.LaneArea(1).center().y()));
    QCOMPARE(window->ReadoutText(),
             "12/4/2009 1:11:55 PM UTC   Name1 [U1] = 101.000 U1   Name2 [U2] = 56.500 U2   "
             "a.wod, frame 2");
    // The cursor stays at the time under the pointer; it does not snap to the frame that the
    // readout names.
    QVERIFY(std::abs(plot.CursorTime() - plot.TimeAt(x)) < 1e-6);
    // Where channel 1 has no frame: its lane says so, the time is the cursor's.
    const int late = int(std::lround(plot.XOf(kStart + 290)));
    h_.Hover(plot, QPoint(late, plot.LaneArea(0).center().y()));
    QVERIFY2(window->ReadoutText().endsWith(" UTC   Name1 [U1] = —   Name2 [U2] = 151.500 U2"),
             qPrintable(window->ReadoutText()));
    // 290 s after 1:10:55 is 1:15:45. Just the tens of seconds are checked, as rounding to a pixel
    // can move the time slightly.
    QVERIFY(window->ReadoutText().startsWith("12/4/2009 1:15:4"));
    // Off the lanes: no cursor, no readout.
    h_.Hover(plot, QPoint(2, 2));
    QVERIFY(std::isnan(plot.CursorTime()));
    QVERIFY(window->ReadoutText().isEmpty());
}

// Zoom Back by its keys, the mouse's back button and its menu entry: each view before the last
// zoom, pan or reset comes back in turn.
void TestOrbitTrendPlot::zoomBackReturnsToThePreviousRange() {
    OrbitTrendWindow* window = h_.OpenTrend({h_.Write("a.wod", Orbit(kStart, 200, 100))});
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    h_.Resize(*window, {900, 500});
    TrendPlot& plot = window->Plot();
    // Takes both ends of the view at once, so that views can be compared whole.
    auto view = [&] { return std::make_pair(plot.ViewFirst(), plot.ViewLast()); };
    auto* zoomBack = window->findChild<QAction*>("TrendZoomBack");
    // With no earlier view to return to, the action exists but is disabled.
    QVERIFY(zoomBack && !zoomBack->isEnabled());
    QCOMPARE(zoomBack->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    const auto whole = view();
    const QRect area = plot.PlotArea();
    const QPoint pointer(area.left() + area.width() / 3, area.center().y());
    QWheelEvent wheel(pointer, plot.mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    const auto zoomed = view();
    QVERIFY(zoomed != whole);
    // The press, the move and the release together count as one step back, as the single key press
    // below shows by returning to the zoomed view.
    QTest::mousePress(&plot, Qt::LeftButton, {}, area.center());
    QTest::mouseMove(&plot, area.center() + QPoint(80, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, area.center() + QPoint(80, 0));
    const auto panned = view();
    QVERIFY(panned != zoomed);
    QVERIFY(zoomBack->isEnabled());

    // A shortcut is delivered only to the active window, so the key press has to wait for
    // activation.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(view(), zoomed);
    QTest::mousePress(&plot, Qt::BackButton, {}, area.center());
    QTest::mouseRelease(&plot, Qt::BackButton, {}, area.center());
    QCOMPARE(view(), whole);
    // Two changes were made and two were taken back. Going back does not itself add a step, or the
    // action would still be enabled.
    QVERIFY(!zoomBack->isEnabled());

    // Reset Zoom shows the whole archive and can be taken back.
    plot.ZoomAt(pointer.x(), 0.5);
    const auto half = view();
    std::unique_ptr<QMenu> menu(window->BuildMenu(area.center()));
    QAction* entry = Action(menu.get(), "Zoom Back");
    QCOMPARE(entry->objectName(), "TrendZoomBack");
    QVERIFY(entry->isEnabled());
    Action(menu.get(), "Reset Zoom")->trigger();
    QCOMPARE(view(), whole);
    // The first step undoes the reset and the second undoes the zoom, so the views return in the
    // reverse order of their making.
    entry->trigger();
    QCOMPARE(view(), half);
    entry->trigger();
    QCOMPARE(view(), whole);
}

// One point per file at its middle time: the minimum, mean and maximum of the orbit, broken
// where a gap lies before the orbit.
void TestOrbitTrendPlot::perOrbitSummaryShowsEachFile() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 5, 100));
    // b begins 60 s after a's last frame, the normal spacing, so it joins on without a break. c
    // begins 3180 s after b's last frame.
    const QString b = h_.Write("b.wod", Orbit(kStart + 300, 3, 120));
    const QString c = h_.Write("c.wod", Orbit(kStart + 3600, 5, 200));  // after a gap
    OrbitTrendWindow* window = h_.OpenTrend({a, b, c});
    QVERIFY(window);
    TrendPlot& plot = window->Plot();
    QVERIFY(!plot.PerOrbit());
    std::unique_ptr<QMenu> menu(window->BuildMenu(plot.PlotArea().center()));
    QAction* entry = Action(menu.get(), "Per-Orbit Summary");
    QCOMPARE(entry->objectName(), "TrendPerOrbit");
    QVERIFY(entry->isCheckable() && !entry->isChecked());
    const double first = plot.ViewFirst(), last = plot.ViewLast();
    entry->trigger();
    QVERIFY(plot.PerOrbit());
    // Switching to the summary changes what is drawn, not which times are shown.
    QCOMPARE(plot.ViewFirst(), first);
    QCOMPARE(plot.ViewLast(), last);
    const auto& orbits = plot.Series()[0].Orbits;
    QCOMPARE(int(orbits.size()), 3);
    // a's frames run from 0 to 240 s with values 100 to 104, giving the middle time 120 s and the
    // mean 102. b runs from 300 to 420 s, giving 360 s and the mean 121 of 120, 121 and 122. c's
    // middle is 3600 + 120 s.
    QCOMPARE(orbits[0].Time, double(kStart + 120));
    QCOMPARE(orbits[0].Low, 100.0);
    QCOMPARE(orbits[0].Mean, 102.0);
    QCOMPARE(orbits[0].High, 104.0);
    QCOMPARE(orbits[1].Time, double(kStart + 360));
    QCOMPARE(orbits[1].Mean, 121.0);
    QCOMPARE(orbits[2].Time, double(kStart + 3720));
    QCOMPARE(orbits[2].High, 204.0);
    QCOMPARE(QList<bool>({orbits[0].BreakBefore, orbits[1].BreakBefore, orbits[2].BreakBefore}),
             QList<bool>({true, false, true}));
    // The lane's axis holds every orbit's spread; a second channel gets its orbits too.
    plot.Picture();
    // The plot is drawn first, then the axis is read. It must reach from a's minimum to c's
    // maximum, which the means alone, 102 to 202, would not ensure.
    QVERIFY(plot.ValueAxis(0)->range().contains(100) && plot.ValueAxis(0)->range().contains(204));
    QVERIFY(window->SetChannelPlotted(2, true));
    // A channel added while the summary is on is summarised at once, without switching it off and
    // on again.
    QCOMPARE(int(plot.Series()[1].Orbits.size()), 3);
    entry->trigger();
    QVERIFY(!plot.PerOrbit());
}

// Checked before a load, the summary is made with the first channel's points on the worker:
// the same orbits as when it is checked afterwards, or while the files are read. A lane
// unchecked and checked again shows the same points.
void TestOrbitTrendPlot::perOrbitSummaryCheckedBeforeTheLoad() {
    const QStringList files{h_.Write("a.wod", Orbit(kStart, 5, 100)),
                            h_.Write("b.wod", Orbit(kStart + 300, 3, 120)),
                            h_.Write("c.wod", Orbit(kStart + 3600, 5, 200))};
    // This window loads first and is switched to the summary afterwards; its orbits are the
    // reference for the two other orders.
    OrbitTrendWindow* later = h_.OpenTrend(files);
    QVERIFY(later);
    later->SetPerOrbit(true);
    const std::vector<viewer::TrendOrbit> expected = later->Plot().Series()[0].Orbits;
    QCOMPARE(int(expected.size()), 3);

    OrbitTrendWindow window;
    window.findChild<QAction*>("TrendPerOrbit")->setChecked(true);
    // Load returns before the data is ready, so the spy is connected before the call and the plot
    // is read only after Loaded has come.
    QSignalSpy loaded(&window, &OrbitTrendWindow::Loaded);
    window.Load(files, h_.Calibration);
    QVERIFY(loaded.wait(10000));
    TrendPlot& plot = window.Plot();
    QVERIFY(plot.PerOrbit());
    const auto& orbits = plot.Series()[0].Orbits;
    QCOMPARE(int(orbits.size()), int(expected.size()));
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        QCOMPARE(orbits[i].Time, expected[i].Time);
        QCOMPARE(orbits[i].Low, expected[i].Low);
        QCOMPARE(orbits[i].Mean, expected[i].Mean);
        QCOMPARE(orbits[i].High, expected[i].High);
        QCOMPARE(orbits[i].BreakBefore, expected[i].BreakBefore);
    }

    // A copy, not a reference: unchecking the channel below removes its series, and the old points
    // are needed for the comparison.
    const std::vector<viewer::TrendPoint> points = plot.Series()[0].Points;
    // 5 + 3 + 5 frames, none of them repeated between the files.
    QCOMPARE(int(points.size()), 13);
    // Channel 2 is checked before channel 1 is unchecked, so that at least one lane remains
    // throughout. Series 0 is then channel 2.
    QVERIFY(window.SetChannelPlotted(2, true));
    QVERIFY(window.SetChannelPlotted(1, false));
    QCOMPARE(plot.Series()[0].Label, "Name2 [U2]");
    // Once checked again, channel 1 is series 0 as before: the lanes follow the channel order, not
    // the order in which they were checked.
    QVERIFY(window.SetChannelPlotted(1, true));
    const auto& again = plot.Series()[0].Points;
    QCOMPARE(int(again.size()), int(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        QCOMPARE(again[i].Time, points[i].Time);
        QCOMPARE(again[i].Value, points[i].Value);
        QCOMPARE(int(again[i].Row), int(points[i].Row));
        QCOMPARE(bool(again[i].BreakBefore), bool(points[i].BreakBefore));
    }
    QCOMPARE(int(plot.Series()[1].Points.size()), 13);

    // Checked while the files are read, the summary is made once they are.
    OrbitTrendWindow during;
    QSignalSpy duringLoaded(&during, &OrbitTrendWindow::Loaded);
    // Loaded is still to come when Load returns, so the action is checked while the load is under
    // way.
    during.Load(files, h_.Calibration);
    during.findChild<QAction*>("TrendPerOrbit")->setChecked(true);
    QVERIFY(duringLoaded.wait(10000));
    QVERIFY(during.Plot().PerOrbit());
    QCOMPARE(int(during.Plot().Series()[0].Orbits.size()), int(expected.size()));
    QCOMPARE(during.Plot().Series()[0].Orbits[1].Mean, expected[1].Mean);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestOrbitTrendPlot)
#include "test_orbit_trend_plot.moc"
