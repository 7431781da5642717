// The Orbit Trend window and the limits file: each lane's bands, the excursions marked, listed
// newest first and zoomed to by a click, the status line, the readout's levels, and a bad or
// missing limits file.

#include "decoding/channel_limits.h"
#include "decoding/limit_excursions.h"
#include "tests/viewer/orbit_trend_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/orbit_trend/trend_plot.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

using viewer::OrbitTrendWindow;
using viewer::TrendPlot;
using viewer_test::kStart;
using viewer_test::Orbit;

namespace {

// Name1 converts as value = C: frames k of each file hold 100 + k. Frame 0 (100 < 101) is
// warning, frames 8 and 9 (108 > 107, 109 > 108) a critical run; Name2 (56 ... 60.5) stays
// within its limits; Temp (channel 3) has none.
constexpr char kLimits[] = "1,,101,107,108\n2;0;10;90;100\n";
// The second file an hour after the first: a gap between them, so four excursions.
constexpr std::uint32_t kSecond = kStart + 3600;

// Puts an excursion into one line of text, so that two lists can be compared at once and a failure
// shows readable values. It includes the file and first frame, which the pane's columns don't
// show.
QString Describe(const wod::LimitExcursion& e) {
    return QStringLiteral("%1 %2 %3-%4 %5 %6 f%7#%8")
        .arg(e.Channel)
        .arg(wod::LimitLevelText(e.Level))
        .arg(e.From)
        .arg(e.To)
        .arg(e.Frames)
        .arg(e.Extreme)
        .arg(e.File)
        .arg(e.FirstFrame);
}

// Looks for boxes on the screen itself, beside the texts the harness collects.
bool AnyMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) return true;
    }
    return false;
}

}  // namespace

// The tests share one scene: Open() loads two files of ten frames, an hour apart, and
// WriteLimits() puts a limits file where the window looks for it. The limits are read during the
// load, so WriteLimits() has to come before Open(), or before another Load. Plot, pane, status
// line and readout are then compared with excursions worked out by hand from samples of 100 to
// 109.
class TestOrbitTrendLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        viewer_test::previousHandler = qInstallMessageHandler(viewer_test::DropOffscreenLimits);
    }
    // Start() must come first, as it provides the folder used on the next line. Pointing
    // XDG_CONFIG_HOME there keeps a limits file of the user running the tests from being picked
    // up.
    void init() {
        h_.Start();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(h_.Dir->path()));
    }
    void cleanup() {
        h_.Stop();
        qunsetenv("XDG_CONFIG_HOME");
    }
    void bandsOnTheLanesWithLimits();
    void paneListsTheExcursionsNewestFirst();
    void clickOnARowZoomsToIt();
    void readoutGivesEachLanesLevel_data();
    void readoutGivesEachLanesLevel();
    void withoutUsableLimitsTheWindowIsAsBefore_data();
    void withoutUsableLimitsTheWindowIsAsBefore();
    void limitsReadAfreshAtEveryLoad();

private:
    // Can be called again within a test to replace the file, since mkpath() also succeeds when the
    // folder exists. It returns void because QVERIFY leaves the function by a plain return.
    void WriteLimits(const QByteArray& text) {
        QVERIFY(QDir(h_.Dir->path()).mkpath(QStringLiteral("Vexal")));
        QVERIFY(
            viewer_test::WriteBytes(h_.Dir->filePath(QStringLiteral("Vexal/WodLimits.csv")), text));
    }
    // Gives null when the window didn't open or didn't reach the screen in time, so callers check
    // the result before using it. The fixed size and the wait matter to the tests that read pixels
    // or move the pointer.
    OrbitTrendWindow* Open() {
        const QString a = h_.Write("a.wod", Orbit(kStart, 10, 100, {1, 2, 3}));
        const QString b = h_.Write("b.wod", Orbit(kSecond, 10, 100, {1, 2, 3}));
        OrbitTrendWindow* window = h_.OpenTrend({a, b});
        if (!window) return nullptr;
        viewer_test::OrbitTrendHarness::Resize(*window, {1000, 700});
        if (!QTest::qWaitForWindowExposed(window)) return nullptr;
        return window;
    }
    viewer_test::OrbitTrendHarness h_;
};

void TestOrbitTrendLimits::bandsOnTheLanesWithLimits() {
    WriteLimits(kLimits);
    OrbitTrendWindow* window = Open();
    QVERIFY(window);
    // Channel 1 is plotted by the load itself, so this makes Name1 lane 0 and Temp lane 1.
    QVERIFY(window->SetChannelPlotted(3, true));
    TrendPlot& plot = window->Plot();
    QCOMPARE(plot.Series().size(), std::size_t(2));
    QVERIFY(plot.HasLimitBands(0));
    QVERIFY(!plot.HasLimitBands(1));
    // Each file gives two marks: one for frame 0 and one for the run of frames 8 and 9.
    QCOMPARE(plot.Marks().size(), std::size_t(4));

    // Over the gap between the files no data is drawn: at the top of Name1's lane (above 108,
    // critical) the light red band, at its bottom (below 101, warning) the light amber one,
    // Temp's lane white.
    const QImage picture = plot.Picture();
    // The first file ends at +540 and the second starts at +3600, so +2000 is well inside the gap
    // and no curve covers the bands.
    const int x = int(plot.XOf(kStart + 2000));
    const QRect lane0 = plot.LaneArea(0), lane1 = plot.LaneArea(1);
    const QColor top = picture.pixelColor(x, lane0.top() + 3);
    const QColor bottom = picture.pixelColor(x, lane0.bottom() - 8);
    const QColor plain = picture.pixelColor(x, lane1.top() + 3);
    // The tints are judged by the distance between colour components, not by exact shades. Red has
    // to stand clear of green in the critical band, while in the warning band green also has to
    // exceed blue, which makes it amber.
    QVERIFY2(top != Qt::white && top.red() > top.green() + 10 && top.green() > top.blue() - 10,
             qPrintable(top.name()));
    QVERIFY2(bottom != Qt::white && bottom.red() > bottom.blue() + 10 &&
                 bottom.green() > bottom.blue() + 5,
             qPrintable(bottom.name()));
    QCOMPARE(plain, QColor(Qt::white));
    // The excursion marks along the bottom of the lowest lane: red under the critical run.
    const QColor mark = picture.pixelColor(int(plot.XOf(kSecond + 510)), lane1.bottom() - 1);
    QCOMPARE(mark, TrendPlot::LevelColour(true));
}

void TestOrbitTrendLimits::paneListsTheExcursionsNewestFirst() {
    WriteLimits(kLimits);
    OrbitTrendWindow* window = Open();
    QVERIFY(window);
    auto* pane = window->findChild<QGroupBox*>("TrendExcursionPane");
    QVERIFY(pane && pane->isVisible());
    QCOMPARE(pane->title(), "Limit Excursions");
    QTableView& list = window->ExcursionList();
    QCOMPARE(list.objectName(), "TrendExcursions");
    QAbstractItemModel* rows = list.model();
    QStringList headers;
    for (int c = 0; c < rows->columnCount(); ++c)
        headers << rows->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Channel", "Level", "From", "To", "Frames", "Extreme"}));

    // The excursions of one search over the window's archive, newest first.
    std::vector<wod::LimitExcursion> found =
        wod::FindExcursions(*window->Archive(), *window->Limits());
    QStringList expected, shown;
    // The search returns the excursions oldest first; walking it backwards gives the order the
    // pane must have.
    for (auto it = found.rbegin(); it != found.rend(); ++it) expected << Describe(*it);
    for (const wod::LimitExcursion& e : window->Excursions()) shown << Describe(e);
    QCOMPARE(shown, expected);
    QCOMPARE(rows->rowCount(), 4);
    QStringList texts;
    for (int row = 0; row < rows->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < rows->columnCount(); ++c)
            cells << rows->index(row, c).data().toString();
        texts << cells.join(" | ");
    }
    // The first file starts at 1:10:55 PM, so its frame 8 is 8 minutes later, at 1:18:55, and
    // frame 9 at 1:19:55; the second file repeats this an hour on. Frame 8 alone would be a
    // warning, but the run takes the level of its worst frame. The extreme is the value furthest
    // out: 109 above the limits, 100 below them.
    QCOMPARE(texts,
             (QStringList{"1 Name1 | critical | 12/4/2009 2:18:55 PM | 12/4/2009 2:19:55 PM | 2 | "
                          "109.000 U1",
                          "1 Name1 | warning | 12/4/2009 2:10:55 PM | 12/4/2009 2:10:55 PM | 1 | "
                          "100.000 U1",
                          "1 Name1 | critical | 12/4/2009 1:18:55 PM | 12/4/2009 1:19:55 PM | 2 | "
                          "109.000 U1",
                          "1 Name1 | warning | 12/4/2009 1:10:55 PM | 12/4/2009 1:10:55 PM | 1 | "
                          "100.000 U1"}));
    QCOMPARE(rows->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
             TrendPlot::LevelColour(true));
    QCOMPARE(window->StatusText(),
             "2 files read, 20 frames, 0 duplicates, 0 conflicts, 1 gaps, 0 files skipped, "
             "4 excursions (2 critical)");
}

void TestOrbitTrendLimits::clickOnARowZoomsToIt() {
    WriteLimits(kLimits);
    OrbitTrendWindow* window = Open();
    QVERIFY(window);
    TrendPlot& plot = window->Plot();
    const double first = plot.ViewFirst(), last = plot.ViewLast();
    QVERIFY(!plot.CanZoomBack());
    QTableView& list = window->ExcursionList();
    // Newest first, the rows are b's critical run, b's warning, a's critical run and a's warning,
    // so the run wanted is row 2.
    const QRect cell = list.visualRect(list.model()->index(2, 2));  // a's critical run
    QVERIFY(!cell.isEmpty());
    // visualRect() is in viewport coordinates, and the viewport is the widget that takes a table's
    // mouse events, so the click goes there and not to the list.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    const wod::LimitExcursion& e = window->Excursions()[2];
    QVERIFY2(plot.ViewFirst() < e.From && plot.ViewLast() > e.To,
             qPrintable(QStringLiteral("%1 %2").arg(plot.ViewFirst()).arg(plot.ViewLast())));
    // The full view spans 3600 + 540 = 4140 s, so the zoomed one must be under 2070 s; the run
    // itself lasts 60 s.
    QVERIFY(plot.ViewLast() - plot.ViewFirst() < (last - first) / 2);
    // Some time either side of it.
    QVERIFY(e.From - plot.ViewFirst() >= 60 && plot.ViewLast() - e.To >= 60);
    QVERIFY(plot.CanZoomBack());
    // One step back must restore the full view exactly, so the click may add only one zoom step.
    QVERIFY(plot.ZoomBack());
    QCOMPARE(plot.ViewFirst(), first);
    QCOMPARE(plot.ViewLast(), last);
}

// The points try the bounds 101, 107 and 108. A value equal to a bound is still inside it: 108 is
// above 107 but not above 108, hence a warning. The readout judges the single point, so frame 8
// reads as warning here although the pane counts it in a critical run.
void TestOrbitTrendLimits::readoutGivesEachLanesLevel_data() {
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("name1");
    QTest::newRow("warning low") << 0 << "Name1 [U1] = 100.000 U1 (warning)";
    QTest::newRow("ok") << 4 << "Name1 [U1] = 104.000 U1 (ok)";
    QTest::newRow("warning high") << 8 << "Name1 [U1] = 108.000 U1 (warning)";
    QTest::newRow("critical") << 9 << "Name1 [U1] = 109.000 U1 (critical)";
}

void TestOrbitTrendLimits::readoutGivesEachLanesLevel() {
    QFETCH(int, point);
    QFETCH(QString, name1);
    WriteLimits(kLimits);
    OrbitTrendWindow* window = Open();
    QVERIFY(window);
    QVERIFY(window->SetChannelPlotted(3, true));
    TrendPlot& plot = window->Plot();
    // Shows the first file alone, which spreads its ten points over the width so that the pointer
    // lands nearest the one meant.
    plot.SetView(kStart - 60, kStart + 600);
    // Moves the pointer to a corner first, so that the next hover is a real move even if the
    // pointer already was on the point.
    h_.Hover(plot, QPoint(2, 2));
    h_.Hover(plot, h_.PointPosition(plot, 0, point));
    const QString readout = window->ReadoutText();
    QVERIFY2(readout.contains("   " + name1 + "   Temp [degC] = "), qPrintable(readout));
    // Temp has no limits: its value alone.
    QVERIFY2(readout.count(" (") == 1, qPrintable(readout));
}

void TestOrbitTrendLimits::withoutUsableLimitsTheWindowIsAsBefore_data() {
    QTest::addColumn<QByteArray>("limits");  // empty: no file
    QTest::addColumn<QString>("error");
    QTest::newRow("no limits file") << QByteArray() << QString();
    // The first line is valid and only the second is wrong, yet the whole file is refused: Name1
    // must have no bands either.
    QTest::newRow("bounds out of order")
        << QByteArray("1,,101,107,108\n2,5,4,3,2\n") << "line 2: critical low";
    QTest::newRow("not a number") << QByteArray("1,,abc,107,108\n") << "line 1";
}

void TestOrbitTrendLimits::withoutUsableLimitsTheWindowIsAsBefore() {
    QFETCH(QByteArray, limits);
    QFETCH(QString, error);
    if (!limits.isEmpty()) WriteLimits(limits);
    OrbitTrendWindow* window = Open();
    QVERIFY(window);
    QVERIFY(!window->Limits());
    // A missing file is a normal state and leaves the error text empty; only a file that can't be
    // used is reported, in the window and without a message box.
    if (error.isEmpty()) {
        QVERIFY(window->LimitsErrorText().isEmpty());
    } else {
        const QString text = window->LimitsErrorText();
        QVERIFY2(text.startsWith("Limits not used: ") && text.contains("WodLimits.csv") &&
                     text.contains(error),
                 qPrintable(text));
        QVERIFY(window->findChild<QWidget*>("TrendLimitsError")->isVisible());
    }
    QVERIFY(h_.BoxTexts.isEmpty());
    QVERIFY(!AnyMessageBox());
    QVERIFY(window->MessageText().isEmpty());
    // Without limits the status line ends at the skipped files; it doesn't say "0 excursions",
    // which would mean that a search was made.
    QCOMPARE(window->StatusText(),
             "2 files read, 20 frames, 0 duplicates, 0 conflicts, 1 gaps, 0 files skipped");
    QVERIFY(!window->findChild<QGroupBox*>("TrendExcursionPane")->isVisible());
    QVERIFY(window->Excursions().empty());
    TrendPlot& plot = window->Plot();
    QVERIFY(!plot.HasLimitBands(0));
    QVERIFY(plot.Marks().empty());
    h_.Hover(plot, QPoint(2, 2));  // the pointer may still be where the last window had it
    h_.Hover(plot, h_.PointPosition(plot, 0, 9));
    // No level stands between the value and the file name. Points are counted from 0 and the
    // readout's frames from 1, so point 9 is frame 10.
    QVERIFY2(window->ReadoutText().contains("Name1 [U1] = 109.000 U1   a.wod, frame 10"),
             qPrintable(window->ReadoutText()));
}

void TestOrbitTrendLimits::limitsReadAfreshAtEveryLoad() {
    WriteLimits(kLimits);
    OrbitTrendWindow* window = Open();
    QVERIFY(window);
    QCOMPARE(window->Excursions().size(), std::size_t(4));
    // Name1 within 0 ... 200 now: nothing out of limits.
    WriteLimits("1,0,0,200,200\n");
    // Made after the first load has finished, so the signal waited for belongs to the second one.
    QSignalSpy loaded(window, &OrbitTrendWindow::Loaded);
    window->Load({h_.Dir->filePath("a.wod"), h_.Dir->filePath("b.wod")}, h_.Calibration);
    QVERIFY(loaded.wait(10000));
    QVERIFY(window->Limits());
    QVERIFY(window->Excursions().empty());
    QCOMPARE(window->ExcursionList().model()->rowCount(), 0);
    // With usable limits the counts stay in the status line even at zero, and the bands below are
    // still drawn, unlike when there are no limits.
    QVERIFY(window->StatusText().endsWith(", 0 excursions (0 critical)"));
    QVERIFY(window->Plot().HasLimitBands(0));
}

QTEST_MAIN(TestOrbitTrendLimits)
#include "test_orbit_trend_limits.moc"
