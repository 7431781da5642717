// Every way a user starts the open command or another command that runs the event loop (a
// dialog, a decode): through the menus' own mouse handling, a drop and a double-click. Each must
// start after the handler that asked for it has returned, so that nothing the handler still uses
// (the trend's context menu deletes itself on closing) is destroyed under it. Run under
// AddressSanitizer, a command started inside the menu's handler shows as a use after free.

#include "decoding/telemetry_tables.h"
#include "tests/viewer/orbit_trend_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/main_window/form1.h"
#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

using viewer::Form1;
using viewer::OrbitTrendWindow;
using viewer_test::Action;
using viewer_test::kStart;
using viewer_test::Orbit;

namespace {

// What the offscreen platform cannot do for a popup or a window, and says so.
QtMessageHandler previous = nullptr;
void DropOffscreenLimits(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support "))) return;
    previous(type, context, text);
}

// Runs the event loop for a moment, as a modal dialog's own loop does while the user chooses.
void YieldAsADialog() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

QMenu* OpenPopup() {
    QMenu* menu = nullptr;
    (void)testwait::WaitUntil(
        [&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr && menu->isVisible();
        },
        5000);
    return menu;
}

}  // namespace

class TestEntrances : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { previous = qInstallMessageHandler(DropOffscreenLimits); }
    void init() { h_.Start(); }
    void cleanup() { h_.Stop(); }
    void trendOpenThisOrbitClicked();
    void trendClosedWhileItsOrbitOpens();
    void trendSaveChartImageClicked();
    void fileOpenFileClicked();
    void fileOpenOrbitsClicked();
    void fileDropped();

private:
    // A press and a release on a menu entry, at its place in the open menu; `inHandler` is true
    // while the menu handles them.
    void ClickEntry(QMenu* menu, const QString& text) {
        const QRect place = menu->actionGeometry(Action(menu, text));
        QVERIFY(place.isValid());
        QTest::mouseMove(menu, place.center());
        inHandler_ = true;
        QTest::mousePress(menu, Qt::LeftButton, {}, place.center());
        QTest::mouseRelease(menu, Qt::LeftButton, {}, place.center());
        inHandler_ = false;
    }
    // Opens a menu of the main window's menu bar by a click on its title.
    QMenu* OpenMenuBarMenu(const QString& name) {
        auto* menu = h_.Form->findChild<QMenu*>(name);
        QMenuBar* bar = h_.Form->menuBar();
        if (!QTest::qWaitForWindowExposed(h_.Form.get())) return nullptr;
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        return OpenPopup() == menu ? menu : nullptr;
    }
    // The trend window on two files, the second of 40 frames so that its decode yields often.
    OrbitTrendWindow* TwoOrbitTrend() {
        first_ = h_.Write("a.wod", Orbit(kStart, 5, 100));
        second_ = h_.Write("b.wod", Orbit(kStart + 300, 40, 100));
        OrbitTrendWindow* window = h_.OpenTrend({first_, second_});
        if (window == nullptr) return nullptr;
        if (!QTest::qWaitForWindowExposed(window)) return nullptr;
        h_.Resize(*window, {900, 500});
        return window;
    }
    // Opens the trend's context menu by a right-click at a position of its plot.
    QMenu* TrendMenuAt(OrbitTrendWindow& window, QPoint at) {
        h_.Hover(window.Plot(), at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, window.Plot().mapToGlobal(at));
        QApplication::sendEvent(&window.Plot(), &event);
        QMenu* menu = OpenPopup();
        return menu != nullptr && menu->objectName() == "TrendMenu" ? menu : nullptr;
    }
    // Records whether each decode starts inside a handler of the test's clicks.
    void WatchDecodes() {
        QObject::connect(h_.Form.get(), &Form1::DecodeStarting, h_.Form.get(),
                         [this](const QString&) { startedInHandler_ << inHandler_; });
    }

    viewer_test::OrbitTrendHarness h_;
    QString first_;
    QString second_;
    bool inHandler_ = false;
    QList<bool> startedInHandler_;
};

// The crash: the menu deleted itself inside the decode's yields while its mouse handler still
// ran, and that handler then wrote into the freed menu.
void TestEntrances::trendOpenThisOrbitClicked() {
    startedInHandler_.clear();
    OrbitTrendWindow* window = TwoOrbitTrend();
    QVERIFY(window);
    WatchDecodes();
    QMenu* menu = TrendMenuAt(*window, h_.PointPosition(window->Plot(), 0, 7));  // b's frame 3
    QVERIFY(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    QCOMPARE(texts, (QStringList{"Open This Orbit", "Zoom Back", "Reset Zoom", "Per-Orbit Summary",
                                 "Save Chart Image…", "Copy Chart Image", "Copy Visible Data",
                                 "Show Statistics"}));
    QPointer<QMenu> guard(menu);
    QSignalSpy ended(h_.Form.get(), &Form1::OpenEnded);
    ClickEntry(menu, "Open This Orbit");
    // The menu outlives its own handling: closed, deleted later. Read through the plain pointer,
    // as the menu's handler itself goes on reading it.
    QVERIFY(!menu->isVisible());
    QVERIFY(startedInHandler_.isEmpty());
    QVERIFY(ended.wait(10000));
    QCOMPARE(startedInHandler_, QList<bool>{false});
    QCOMPARE(h_.Form->OpenPath(), second_);
    QCOMPARE(wod::Telemetry().DecodedPath, second_);
    QCOMPARE(h_.Form->Selector().Position(), 3);
    QVERIFY(h_.BoxTexts.isEmpty());
    WAIT_VERIFY(guard.isNull());
}

// The trend window closed while the decode it asked for runs: the decode goes on to its end and
// the selector still moves to the frame asked for.
void TestEntrances::trendClosedWhileItsOrbitOpens() {
    OrbitTrendWindow* window = TwoOrbitTrend();
    QVERIFY(window);
    QMenu* menu = TrendMenuAt(*window, h_.PointPosition(window->Plot(), 0, 2));  // a's frame 3
    QVERIFY(menu);
    QPointer<OrbitTrendWindow> trend(window);
    QObject::connect(
        h_.Form.get(), &Form1::DecodeStarting, window,
        [window](const QString&) { window->close(); }, Qt::SingleShotConnection);
    QSignalSpy ended(h_.Form.get(), &Form1::OpenEnded);
    ClickEntry(menu, "Open This Orbit");
    QVERIFY(ended.count() == 1 || ended.wait(10000));
    QVERIFY(trend.isNull());
    QCOMPARE(wod::Telemetry().DecodedPath, first_);
    QCOMPARE(h_.Form->Selector().Position(), 3);
}

// The save dialog runs the event loop as the decode does.
void TestEntrances::trendSaveChartImageClicked() {
    OrbitTrendWindow* window = TwoOrbitTrend();
    QVERIFY(window);
    const QString path = h_.Dir->filePath("trend.png");
    bool askedInHandler = true;
    window->ChooseImagePath = [&] {
        askedInHandler = inHandler_;
        YieldAsADialog();
        return path;
    };
    QMenu* menu = TrendMenuAt(*window, window->Plot().PlotArea().center());
    QVERIFY(menu);
    QPointer<QMenu> guard(menu);
    ClickEntry(menu, "Save Chart Image…");
    QVERIFY(!menu->isVisible());
    WAIT_VERIFY(QFileInfo(path).size() > 0);
    QVERIFY(!askedInHandler);
    WAIT_VERIFY(guard.isNull());
}

void TestEntrances::fileOpenFileClicked() {
    startedInHandler_.clear();
    const QString path = h_.Write("orbit.wod", Orbit(kStart, 40, 100));
    bool askedInHandler = true;
    h_.Form->CommonDialog1().SetChooser([&](const viewer::CommonDialog&) {
        askedInHandler = inHandler_;
        YieldAsADialog();
        return path;
    });
    WatchDecodes();
    QSignalSpy ended(h_.Form.get(), &Form1::OpenEnded);
    QMenu* menu = OpenMenuBarMenu("MnuFile");
    QVERIFY(menu);
    ClickEntry(menu, "Open File");
    QVERIFY(ended.count() == 1 || ended.wait(10000));
    QVERIFY(!askedInHandler);
    QCOMPARE(startedInHandler_, QList<bool>{false});
    QCOMPARE(h_.Form->OpenPath(), path);
    QCOMPARE(h_.Form->Selector().Max(), 40);
    QVERIFY(h_.BoxTexts.isEmpty());
}

void TestEntrances::fileOpenOrbitsClicked() {
    const QString path = h_.Write("orbit.wod", Orbit(kStart, 40, 100));
    bool askedInHandler = true;
    viewer::SetOrbitSourceChooser([&](QWidget*) {
        askedInHandler = inHandler_;
        YieldAsADialog();
        return QStringList{path};
    });
    QMenu* menu = OpenMenuBarMenu("MnuFile");
    QVERIFY(menu);
    ClickEntry(menu, "Open Orbits…");
    OrbitTrendWindow* window = nullptr;
    QVERIFY(testwait::WaitUntil(
        [&] { return (window = h_.Form->findChild<OrbitTrendWindow*>("OrbitTrend")); }, 10000));
    QVERIFY(!askedInHandler);
    if (window->Loading()) {
        QSignalSpy loaded(window, &OrbitTrendWindow::Loaded);
        QVERIFY(loaded.wait(10000));
    }
    QCOMPARE(window->Archive()->FileCount(), 1);
}

void TestEntrances::fileDropped() {
    startedInHandler_.clear();
    const QString path = h_.Write("dropped.wod", Orbit(kStart, 40, 100));
    WatchDecodes();
    QSignalSpy ended(h_.Form.get(), &Form1::OpenEnded);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint centre = h_.Form->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h_.Form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    inHandler_ = true;
    QApplication::sendEvent(h_.Form.get(), &drop);
    inHandler_ = false;
    QVERIFY(drop.isAccepted());
    QVERIFY(ended.count() == 1 || ended.wait(10000));
    QCOMPARE(startedInHandler_, QList<bool>{false});
    QCOMPARE(wod::Telemetry().DecodedPath, path);
}

QTEST_MAIN(TestEntrances)
#include "test_entrances.moc"
