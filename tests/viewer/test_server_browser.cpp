// "Open from Server…" as a user reaches it: a click into the open File menu, a URL typed into
// the dialog, a file chosen and "Open" clicked, against a real FTP server on 127.0.0.1.

#include "tests/fetch/fetch_fixtures.h"
#include "tests/viewer/form1_harness.h"
#include "tests/wait_until.h"
#include "viewer/main_window/server_browser.h"
#include "viewer/orbit_trend/orbit_trend_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

using viewer_test::CountingWod;

class TestServerBrowser : public QObject {
    Q_OBJECT

    viewer_test::Form1Harness<> h_;
    QTemporaryDir home_;
    QTemporaryDir root_;
    FetchServer server_;

    // Opens the File menu by a click on its title and clicks the entry named name in it.
    void ClickFileMenuEntry(const QString& name) {
        QMenuBar* bar = h_.Form->menuBar();
        auto* file = h_.Find<QMenu>(QStringLiteral("MnuFile"));
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(file->menuAction()).center());
        WAIT_VERIFY(file->isVisible());
        auto* entry = h_.Find<QAction>(name);
        const QPoint at = file->actionGeometry(entry).center();
        QTest::mousePress(file, Qt::LeftButton, {}, at);
        QTest::mouseRelease(file, Qt::LeftButton, {}, at);
    }

    // File, "Open from Server…"; the dialog, or nothing when it did not appear.
    viewer::ServerBrowser* OpenBrowser() {
        ClickFileMenuEntry(QStringLiteral("MnuOpenServer"));
        viewer::ServerBrowser* browser = nullptr;
        const bool shown = testwait::WaitUntil(
            [&] {
                browser = h_.Form->findChild<viewer::ServerBrowser*>();
                return browser && browser->isVisible();
            },
            5000);
        return shown ? browser : nullptr;
    }

    static QTreeWidgetItem* ItemNamed(QTreeWidget* tree, const QString& name) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == name) return *it;
        return nullptr;
    }

    static void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item,
                          Qt::KeyboardModifiers keys = {}) {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, keys,
                          tree->visualItemRect(item).center());
    }

    QString CacheFolder() const {
        return home_.path() +
               QStringLiteral("/cache/vexal-wod-decoder/ftp/127.0.0.1_%1").arg(server_.Port());
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid() && root_.isValid());
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home_.path() + QStringLiteral("/cache")).toLocal8Bit());
        QVERIFY(QDir().mkpath(root_.filePath(QStringLiteral("2010-01"))));
        QVERIFY(viewer_test::WriteBytes(root_.filePath(QStringLiteral("one.wod")),
                                        CountingWod(3, 4).Bytes()));
        QVERIFY(viewer_test::WriteBytes(root_.filePath(QStringLiteral("2010-01/two.wod")),
                                        CountingWod(2, 5).Bytes()));
        QVERIFY(viewer_test::WriteBytes(root_.filePath(QStringLiteral("2010-01/three.wod")),
                                        CountingWod(2, 6).Bytes()));
        QVERIFY(server_.Start(QStringLiteral("ftp"), root_.path()));
    }

    void init() { h_.Start(); }
    void cleanup() { h_.Stop(); }

    void entryFollowsOpenOrbits() {
        auto* file = h_.Find<QMenu>(QStringLiteral("MnuFile"));
        QStringList names;
        for (const QAction* action : file->actions()) names << action->objectName();
        QCOMPARE(names, QStringList({"MnuFTPOpen", "MenuFileOpen", "MnuOpenOrbits", "MnuOpenServer",
                                     "MenuFileExit"}));
        QCOMPARE(h_.Find<QAction>(QStringLiteral("MnuOpenServer"))->text(),
                 QStringLiteral("Open from Server…"));
    }

    // One file chosen: fetched into the cache and opened as a dropped file opens, after the
    // dialog's handlers have returned; the dialog is gone.
    void openOneFile() {
        QPointer<viewer::ServerBrowser> browser = OpenBrowser();
        QVERIFY(browser);
        auto* url = browser->findChild<QLineEdit*>(QStringLiteral("ServerUrl"));
        QCOMPARE(url->placeholderText(), QStringLiteral("ftp://host/path/ or https://host/path/"));
        QVERIFY(browser->findChild<QProgressBar*>(QStringLiteral("ServerProgress")) != nullptr);
        QVERIFY(browser->findChild<QPushButton*>(QStringLiteral("ServerCancel")) != nullptr);
        url->setFocus();
        QTest::keyClicks(url, server_.Url());
        QTest::keyClick(url, Qt::Key_Return);
        auto* tree = browser->findChild<QTreeWidget*>(QStringLiteral("ServerFiles"));
        QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
        WAIT_VERIFY(ItemNamed(tree, QStringLiteral("three.wod")) != nullptr &&
                    ItemNamed(tree, QStringLiteral("one.wod")) != nullptr &&
                    browser->findChild<QPushButton*>(QStringLiteral("ServerOpen"))->isEnabled());
        QTreeWidgetItem* one = ItemNamed(tree, QStringLiteral("one.wod"));
        QCOMPARE(one->text(1), QString::number(CountingWod(3, 4).Bytes().size()));
        QVERIFY(one->text(3).isEmpty());
        ClickItem(tree, one);
        QTest::mouseClick(browser->findChild<QPushButton*>(QStringLiteral("ServerOpen")),
                          Qt::LeftButton);
        const QString local = CacheFolder() + QStringLiteral("/one.wod");
        WAIT_COMPARE_WITH_TIMEOUT(wod::Telemetry().DecodedPath, local, 20000);
        QCOMPARE(h_.Form->OpenPath(), local);
        WAIT_VERIFY(browser.isNull());
        QVERIFY(h_.BoxTexts.isEmpty());
    }

    // The URL of the last use is offered; a cached file shows so and opens without a fetch;
    // two files open in Orbit Trend.
    void cachedAndSeveral() {
        QPointer<viewer::ServerBrowser> browser = OpenBrowser();
        QVERIFY(browser);
        auto* url = browser->findChild<QLineEdit*>(QStringLiteral("ServerUrl"));
        QCOMPARE(url->text(), server_.Url());
        QTest::mouseClick(browser->findChild<QPushButton*>(QStringLiteral("ServerList")),
                          Qt::LeftButton);
        auto* tree = browser->findChild<QTreeWidget*>(QStringLiteral("ServerFiles"));
        WAIT_VERIFY(ItemNamed(tree, QStringLiteral("three.wod")) != nullptr &&
                    ItemNamed(tree, QStringLiteral("one.wod")) != nullptr &&
                    browser->findChild<QPushButton*>(QStringLiteral("ServerOpen"))->isEnabled());
        QCOMPARE(ItemNamed(tree, QStringLiteral("one.wod"))->text(3), QStringLiteral("yes"));
        ClickItem(tree, ItemNamed(tree, QStringLiteral("two.wod")));
        ClickItem(tree, ItemNamed(tree, QStringLiteral("three.wod")), Qt::ControlModifier);
        QCOMPARE(tree->selectedItems().size(), 2);
        QTest::mouseClick(browser->findChild<QPushButton*>(QStringLiteral("ServerOpen")),
                          Qt::LeftButton);
        WAIT_VERIFY_WITH_TIMEOUT(browser.isNull(), 20000);
        WAIT_VERIFY(h_.Form->findChild<viewer::OrbitTrendWindow*>() != nullptr);
        QVERIFY(QFile::exists(CacheFolder() + QStringLiteral("/2010-01/two.wod")));
        QVERIFY(QFile::exists(CacheFolder() + QStringLiteral("/2010-01/three.wod")));
    }

    // "Open" on some tens of files from a server that sends slowly: while they arrive, the
    // window goes on handling events, no gap between two of them over 50 ms.
    void staysResponsiveWhileFetching() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        constexpr int kFiles = 30;
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(viewer_test::WriteBytes(
                root.filePath(QStringLiteral("burst-%1.wod").arg(i, 2, 10, QLatin1Char('0'))),
                CountingWod(2, 4 + i % 5).Bytes()));
        // Every transfer waits a tenth of a second on the server: the fetch lasts seconds.
        FetchServer slow;
        QVERIFY(slow.Start(QStringLiteral("ftp"), root.path(),
                           {QStringLiteral("--mode"), QStringLiteral("slow"),
                            QStringLiteral("--rate"), QStringLiteral("1000000")}));

        QPointer<viewer::ServerBrowser> browser = OpenBrowser();
        QVERIFY(browser);
        auto* url = browser->findChild<QLineEdit*>(QStringLiteral("ServerUrl"));
        url->clear();
        QTest::keyClicks(url, slow.Url());
        QTest::keyClick(url, Qt::Key_Return);
        auto* tree = browser->findChild<QTreeWidget*>(QStringLiteral("ServerFiles"));
        QTreeWidgetItem* first = nullptr;
        WAIT_VERIFY((first = ItemNamed(tree, QStringLiteral("burst-00.wod"))) != nullptr &&
                    ItemNamed(tree, QStringLiteral("burst-29.wod")) != nullptr &&
                    browser->findChild<QPushButton*>(QStringLiteral("ServerOpen"))->isEnabled());
        ClickItem(tree, first);
        QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(tree->selectedItems().size(), kFiles);

        // A 5 ms timer: the longest time between two of its ticks is the longest time the
        // event loop was kept from events, until the fetch ends (the progress bar, busy or
        // counting while files arrive, goes back to its idle range).
        QPointer<QProgressBar> progress =
            browser->findChild<QProgressBar*>(QStringLiteral("ServerProgress"));
        bool started = false;
        bool fetching = true;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(5);
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        int ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            if (!fetching) return;
            longestGap = std::max(longestGap, sinceTick.restart());
            ++ticks;
            const bool busy = progress && progress->maximum() != 1;
            started = started || busy;
            if (!progress || (started && !busy)) fetching = false;
        });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start();
        QTest::mouseClick(browser->findChild<QPushButton*>(QStringLiteral("ServerOpen")),
                          Qt::LeftButton);
        // The ticker sees the end too when the dialog has closed (its progress bar gone).
        WAIT_VERIFY_WITH_TIMEOUT(!fetching, 60000);
        ticker.stop();
        const qint64 fetchMs = clock.elapsed();
        QVERIFY(!fetching);
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(QFile::exists(
                home_.path() +
                QStringLiteral("/cache/vexal-wod-decoder/ftp/127.0.0.1_%1/burst-%2.wod")
                    .arg(slow.Port())
                    .arg(i, 2, 10, QLatin1Char('0'))));
        qInfo("fetch of %d files: %lld ms, %d ticks, longest gap between events %lld ms", kFiles,
              fetchMs, ticks, longestGap);
        // The measure means something only when the fetch took a while.
        QVERIFY2(fetchMs > 500, qPrintable(QString::number(fetchMs)));
        QVERIFY2(longestGap < 50, qPrintable(QStringLiteral("%1 ms").arg(longestGap)));
        WAIT_VERIFY_WITH_TIMEOUT(browser.isNull(), 20000);
        WAIT_VERIFY(h_.Form->findChild<viewer::OrbitTrendWindow*>() != nullptr);
    }

    // A server that is not there: the error shows in the dialog, not in a message box.
    void errorInTheDialog() {
        QPointer<viewer::ServerBrowser> browser = OpenBrowser();
        QVERIFY(browser);
        auto* url = browser->findChild<QLineEdit*>(QStringLiteral("ServerUrl"));
        url->clear();
        // Port 9 (discard) on the loopback address: nothing listens there.
        QTest::keyClicks(url, QStringLiteral("ftp://127.0.0.1:9/"));
        QTest::keyClick(url, Qt::Key_Return);
        auto* errors = browser->findChild<QPlainTextEdit*>(QStringLiteral("ServerErrors"));
        auto* progress = browser->findChild<QProgressBar*>(QStringLiteral("ServerProgress"));
        // Until the run has ended too (the progress bar back at its idle range): Cancel during
        // a run only stops the run, and the error may come before the run's end.
        WAIT_VERIFY_WITH_TIMEOUT(
            errors->toPlainText().contains(QStringLiteral("ftp://127.0.0.1:9/")) &&
                progress->maximum() == 1,
            20000);
        QVERIFY(h_.BoxTexts.isEmpty());
        QTest::mouseClick(browser->findChild<QPushButton*>(QStringLiteral("ServerCancel")),
                          Qt::LeftButton);
        WAIT_VERIFY(browser.isNull() || !browser->isVisible());
    }
};

QTEST_MAIN(TestServerBrowser)
#include "test_server_browser.moc"
