// The Orbit Trend window on its sources: the menu entry, the status line, the channel picker,
// a cancelled or failed read, and the main window left as it was.

#include "decoding/telemetry_tables.h"
#include "tests/viewer/orbit_trend_harness.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/main_window/form1.h"
#include "viewer/orbit_trend/orbit_trend_window.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using viewer::OrbitTrendWindow;
using viewer::TrendPlot;
using viewer_test::Action;
using viewer_test::kStart;
using viewer_test::Orbit;
using viewer_test::WodFile;

// Drives the trend window with small generated orbit files: a test writes them into the harness's
// folder, opens them through the main form's menu action or a direct Load, and compares what the
// window, its plot and its archive report. Frames lie 60 s apart unless a test passes another
// step, and samples rise by one per frame, so counts, times and values can be worked out by hand.
// A load ends with the Loaded signal, so a test that starts one itself must wait for it before
// reading the results. Qt calls init and cleanup around each test function and data row, which
// gives each run a freshly started harness.
class TestOrbitTrend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        viewer_test::previousHandler = qInstallMessageHandler(viewer_test::DropOffscreenLimits);
    }
    void init() { h_.Start(); }
    void cleanup() { h_.Stop(); }
    void menuEntryOpensTheWindowOnAFolder();
    void statusLineCountsAndListsSkippedFiles();
    void channelPickerPlotsUpToEight();
    void cancelKeepsWhatWasRead();
    void calibrationFailureShownOnceInTheWindow();
    void mainWindowTablesUntouched();
    void sourceDialogTakesFilesOrAFolder_data();
    void sourceDialogTakesFilesOrAFolder();

private:
    viewer_test::OrbitTrendHarness h_;
};

void TestOrbitTrend::menuEntryOpensTheWindowOnAFolder() {
    auto* file = h_.Form->findChild<QMenu*>("MnuFile");
    QStringList texts;
    for (QAction* a : file->actions()) texts << a->text();
    // The whole list is compared, so a renamed, moved or added entry in the File menu fails here,
    // and so does a separator, which would show up as an empty text.
    QCOMPARE(texts,
             (QStringList{"Open FTP", "Open File", "Open Orbits…", "Open from Server…", "Exit"}));
    auto* action = h_.Form->findChild<QAction*>("MnuOpenOrbits");
    QCOMPARE(action->shortcut(), QKeySequence("Ctrl+Shift+O"));

    // The dialog cancelled: no window.
    bool asked = false;
    // Stands in for the modal dialog, which would block the test. An empty list means the user
    // cancelled.
    viewer::SetOrbitSourceChooser([&asked](QWidget*) {
        asked = true;
        return QStringList();
    });
    action->trigger();
    WAIT_VERIFY(asked);
    QVERIFY(!h_.Form->findChild<OrbitTrendWindow*>());

    h_.Write("archive/2009-12/a.wod", Orbit(kStart, 5, 100));
    // The folder is searched below its top level and the extension matched in either case, so this
    // file counts while notes.txt, which holds equally valid frames, does not. It starts at +300,
    // one 60 s step after a.wod's last frame at +240, hence no gap in the status line.
    h_.Write("archive/2009-12/late/b.WOD", Orbit(kStart + 300, 5, 200));
    h_.Write("archive/notes.txt", Orbit(kStart + 600, 5, 300));
    OrbitTrendWindow* window = h_.OpenTrend({h_.Dir->filePath("archive")});
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), "Orbit Trend — archive");
    QVERIFY(window->isVisible());
    QCOMPARE(window->Archive()->FileCount(), 2);
    QCOMPARE(window->StatusText(),
             "2 files read, 10 frames, 0 duplicates, 0 conflicts, 0 gaps, 0 files skipped");
    auto* picker = window->findChild<QListWidget*>("TrendChannels");
    QCOMPARE(picker->count(), 2);
    QCOMPARE(picker->item(0)->text(), "  1  Name1 [U1]");
    QCOMPARE(picker->item(1)->text(), "  2  Name2 [U2]");
    // The first channel is plotted at once, over the whole archive.
    QCOMPARE(picker->item(0)->checkState(), Qt::Checked);
    QCOMPARE(int(window->Plot().Series().size()), 1);
    QCOMPARE(window->Plot().ViewFirst(), double(kStart));
    // The second file starts at +300 and its fifth frame is 4 * 60 s later, so the view ends at
    // +540.
    QCOMPARE(window->Plot().ViewLast(), double(kStart + 540));
}

void TestOrbitTrend::statusLineCountsAndListsSkippedFiles() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 6, 100));
    const QString b = h_.Write("b.wod", Orbit(kStart + 120, 6, 500));  // 4 duplicates, differing
    const QString c = h_.Write("c.wod", Orbit(kStart + 360, 4, 103));  // 2 duplicates of b
    const QString cut = h_.Dir->filePath("cut.wod");
    QVERIFY(viewer_test::WriteBytes(cut, QByteArray("\x01\x02\x03", 3)));
    // The last argument is the step between frames: with 0 all three carry the same time, which
    // gets the file skipped although it can be decoded.
    const QString still = h_.Write("still.wod", Orbit(kStart + 90000, 3, 0, {1}, 0));
    const QString later = h_.Write("later.wod", Orbit(kStart + 86400, 3, 0));
    OrbitTrendWindow* window = h_.OpenTrend({a, b, c, cut, still, later});
    QVERIFY(window);
    // a: 0..300, b: 120..420 (dropped 120..300: 4, all differ), c: 360..540 (360, 420 dupes of b;
    // b's samples there are 504,505 against c's 103,104: conflicts), later: a gap.
    QCOMPARE(window->StatusText(),
             "4 files read, 13 frames, 6 duplicates, 6 conflicts, 1 gaps, 2 files skipped");
    // The title counts the files chosen, the two skipped ones included.
    QCOMPARE(window->windowTitle(), "Orbit Trend — 6 files");
    auto* status = window->findChild<QPushButton*>("TrendStatus");
    QCOMPARE(status->text(), window->StatusText());
    QTest::mouseClick(status, Qt::LeftButton);
    auto* dialog = window->findChild<QDialog*>("TrendSkipped");
    // The click has to return with the dialog still open: a dialog run by a blocking exec() would
    // hold the test inside mouseClick.
    QVERIFY(dialog && dialog->isVisible());
    const QString list = dialog->findChild<QPlainTextEdit*>("TrendSkippedList")->toPlainText();
    // One line per skipped file, path and reason parted by a tab, in the order the files were
    // given.
    QCOMPARE(list, cut + "\tError # 9: Subscript out of range\n" + still +
                       "\tinterval 0: its frames have no distinct times, so it was skipped\n");
}

// The two files share channel 4 and have nine channels between them, one more than the plot takes.
// That lets one archive show the limit, a channel joined across files and channels found in one
// file only.
void TestOrbitTrend::channelPickerPlotsUpToEight() {
    const QString a = h_.Write("a.wod", Orbit(kStart, 5, 100, {1, 2, 3, 4, 5}));
    const QString b = h_.Write("b.wod", Orbit(kStart + 300, 5, 100, {4, 6, 7, 8, 9}));
    OrbitTrendWindow* window = h_.OpenTrend({a, b});
    QVERIFY(window);
    h_.Resize(*window, {1000, 800});
    auto* picker = window->findChild<QListWidget*>("TrendChannels");
    QCOMPARE(picker->count(), 9);
    // Channel 6 has no calibration row: named by its number.
    QCOMPARE(picker->item(5)->text(), "  6  ch 6");
    QCOMPARE(picker->item(4)->text(), "  5  Five");
    TrendPlot& plot = window->Plot();
    QCOMPARE(int(plot.Series().size()), 1);
    // Starts at row 1 because row 0 was checked by the load; checking it again would change
    // nothing.
    for (int i = 1; i < 8; ++i) picker->item(i)->setCheckState(Qt::Checked);
    QCOMPARE(int(plot.Series().size()), 8);
    QVERIFY(window->MessageText().isEmpty());
    // The ninth check is refused at once: the window unchecks the item again within this call,
    // leaves the eight series alone and explains why in its message line.
    picker->item(8)->setCheckState(Qt::Checked);
    QCOMPARE(picker->item(8)->checkState(), Qt::Unchecked);
    QCOMPARE(int(plot.Series().size()), 8);
    QCOMPARE(window->MessageText(), "At most eight channels are plotted at once.");
    QStringList labels;
    // A set drops repeats, so a size of 8 below proves that no two series share a colour.
    QSet<QRgb> colours;
    for (const viewer::TrendSeries& s : plot.Series()) {
        labels << s.Label;
        colours.insert(s.Colour.rgb());
    }
    QCOMPARE(labels, (QStringList{"Name1 [U1]", "Name2 [U2]", "Temp [degC]", "Volts [U1]", "Five",
                                  "ch 6", "ch 7", "ch 8"}));
    QCOMPARE(colours.size(), 8);
    // A lane per channel, each with its own value axis titled with its unit (Volts shares U1
    // with Name1 and still has a lane of its own), stacked top to bottom and lined up.
    QStringList units;
    for (int lane = 0; lane < 8; ++lane) {
        units << plot.ValueAxis(lane)->label();
        const QRect area = plot.LaneArea(lane);
        QVERIFY(area.height() > 20);
        QCOMPARE(area.left(), plot.LaneArea(0).left());
        QCOMPARE(area.right(), plot.LaneArea(0).right());
        // QRect::bottom() is the last row inside the rectangle, so a strictly greater top means
        // that neighbouring lanes share no pixel row.
        if (lane > 0) QVERIFY(area.top() > plot.LaneArea(lane - 1).bottom());
    }
    QCOMPARE(units, (QStringList{"U1", "U2", "degC", "U1", "", "", "", ""}));
    QCOMPARE(plot.PlotArea(), plot.LaneArea(0) | plot.LaneArea(7));
    // Channel 1 is only in a, channel 6 only in b.
    QCOMPARE(int(plot.Series()[0].Points.size()), 5);
    // Channel 4 is in both files, so its series joins 5 + 5 points. A channel missing from a file
    // gets no points for that file's frames, not zeros, which is why channel 6 starts at +300.
    QCOMPARE(int(plot.Series()[3].Points.size()), 10);
    QCOMPARE(int(plot.Series()[5].Points.size()), 5);
    QCOMPARE(plot.Series()[5].Points[0].Time, std::int32_t(kStart + 300));
    // Channel 3's raw sample is the base 100, plus 1 for frame 1, plus 20 for the channel: 121.
    // The calibration makes that -40 + 0.25 * 121 = -9.75.
    QCOMPARE(plot.Series()[2].Points[1].Value, -40 + 0.25 * (100 + 1 + 20));
    // Lanes follow the series by position: with channel 1 gone, channel 2 moves up into lane 0 and
    // takes its axis there.
    picker->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(plot.Series().front().Label, "Name2 [U2]");
    QCOMPARE(plot.ValueAxis(0)->label(), "U2");
}

// The files are many so that the load is still running when the test reaches the Cancel button.
// Each holds 10 frames and starts 600 s after the one before, so no frame is a duplicate and the
// rows must number exactly ten per file read.
void TestOrbitTrend::cancelKeepsWhatWasRead() {
    QStringList files;
    for (int i = 0; i < 3000; ++i) {
        files << h_.Write(QString("orbits/%1.wod").arg(i, 4, 10, QChar('0')),
                          Orbit(kStart + std::uint32_t(i) * 600, 10, 100));
    }
    // Triggers the action itself instead of calling OpenTrend, which the other tests use to get a
    // window whose load has finished; here the window is needed in the middle of loading.
    viewer::SetOrbitSourceChooser(
        [this](QWidget*) { return QStringList{h_.Dir->filePath("orbits")}; });
    h_.Form->findChild<QAction*>("MnuOpenOrbits")->trigger();
    OrbitTrendWindow* window = nullptr;
    QVERIFY(testwait::WaitUntil(
        [&] { return (window = h_.Form->findChild<OrbitTrendWindow*>("OrbitTrend")); }, 10000));
    QVERIFY(window->Loading());
    auto* cancel = window->findChild<QPushButton*>("TrendCancel");
    QVERIFY(cancel->isVisible());
    QVERIFY(window->findChild<QWidget*>("TrendProgress")->isVisible());
    QSignalSpy loaded(window, &OrbitTrendWindow::Loaded);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // wait() counts only signals that arrive while it runs, so Loaded has to come through the
    // event loop after the click, not from inside it. A cancelled load still emits it.
    QVERIFY(loaded.wait(10000));
    QVERIFY(!cancel->isVisible());
    const int read = window->Archive()->FileCount();
    QVERIFY(read < 3000);
    QVERIFY(window->StatusText().endsWith(
        QString(" (loading cancelled: %1 of 3000 files read)").arg(read)));
    // Cancelling falls between files: a file is in the archive with all its 10 frames or not at
    // all.
    QCOMPARE(window->Archive()->RowCount(), 10 * read);
}

void TestOrbitTrend::calibrationFailureShownOnceInTheWindow() {
    QFile::remove(h_.Calibration);
    OrbitTrendWindow* window = h_.OpenTrend({h_.Write("a.wod", Orbit(kStart, 3, 100))});
    QVERIFY(window);
    QCOMPARE(window->MessageText(),
             "The following error with TAVICOEF.CSV occured:  Error # 53 File not found");
    // The harness collects the texts of message boxes; none may appear, as the window shows the
    // error itself.
    QVERIFY(h_.BoxTexts.isEmpty());
    // Without a calibration every value is 0 and the channel is named by its number.
    QCOMPARE(window->ChannelPicker().item(0)->text(), "  1  ch 1");
    QCOMPARE(window->Plot().Series()[0].Points[2].Value, 0.0);
}

// The main form works on the global wod::Telemetry() tables. The trend load here differs from the
// opened file in path, frame count, channel count and the name of channel 1, so a write to those
// tables would show in the comparisons at the end.
void TestOrbitTrend::mainWindowTablesUntouched() {
    const QString opened = h_.Write("opened.wod", Orbit(kStart, 3, 7, {3}));
    h_.Form->OpenFile(opened);
    // The counter stands one above the number of frames decoded: 4 for this file of 3.
    QCOMPARE(wod::Telemetry().FrameCounter, 4);
    const QString otherCalibration = h_.Dir->filePath("other.csv");
    QVERIFY(viewer_test::WriteBytes(otherCalibration, "X,1,Other,5,5,0,0,0,0,V,0,0,x\r\n"));
    OrbitTrendWindow window;
    QSignalSpy loaded(&window, &OrbitTrendWindow::Loaded);
    window.Load({h_.Write("a.wod", Orbit(kStart, 50, 100, {1, 2, 3}))}, otherCalibration);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(window.ChannelPicker().item(0)->text(), "  1  Other [V]");
    QCOMPARE(wod::Telemetry().DecodedPath, opened);
    QCOMPARE(wod::Telemetry().FrameCounter, 4);
    QCOMPARE(wod::Telemetry().Header.ChannelCount, 1);
    QCOMPARE(wod::Telemetry().CoefTable[1].Name, "Name1");
    QCOMPARE(wod::Telemetry().CoefTable[3].Name, "Temp");
}

void TestOrbitTrend::sourceDialogTakesFilesOrAFolder_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("two files") << "files";
    QTest::newRow("a folder selected, by its button") << "button";
    QTest::newRow("Enter on a folder enters it, then its button") << "enter";
}

// The dialog of "Open Orbits…" itself: Open (or Enter) with files selected answers with the
// files; with a folder selected it enters the folder; "Load This Folder" answers with the folder
// selected, or the one shown.
void TestOrbitTrend::sourceDialogTakesFilesOrAFolder() {
    QFETCH(QString, how);
    const QString a = h_.Write("year/a.wod", Orbit(kStart, 3, 1));
    const QString b = h_.Write("year/b.wod", Orbit(kStart, 3, 1));
    // canonicalFilePath() gives an empty string for a path that doesn't exist, so this has to come
    // after the files are written.
    const QString year = QFileInfo(h_.Dir->filePath("year")).canonicalFilePath();
    bool seen = false;
    QString entered;
    // ChooseOrbitSources blocks until its dialog closes, so the clicks are queued beforehand and
    // run inside the dialog's own event loop. Results go out through seen and entered and are
    // checked afterwards, because a QVERIFY in here would only leave the lambda and the dialog
    // would stay open.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            seen = dialog->windowTitle() == "Open Orbits" &&
                   dialog->fileMode() == QFileDialog::ExistingFiles;
            auto* button = dialog->findChild<QPushButton*>("TrendLoadFolder");
            if (!button || button->text() != "Load This Folder") {
                dialog->reject();
                return;
            }
            if (how == "files") {
                dialog->setDirectory(h_.Dir->filePath("year"));
                dialog->selectFile("\"a.wod\" \"b.wod\"");
                QTest::keyClick(dialog, Qt::Key_Return);
            } else if (how == "button") {
                dialog->setDirectory(h_.Dir->path());
                dialog->selectFile("year");
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                dialog->setDirectory(h_.Dir->path());
                dialog->selectFile("year");
                QTest::keyClick(dialog, Qt::Key_Return);
                entered = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
                // Nothing is selected after entering the folder, so the button has to answer with
                // the folder shown. entered is read before this click, while the dialog is still
                // open.
                if (dialog->isVisible()) QTest::mouseClick(button, Qt::LeftButton);
            }
            // If the steps above didn't close the dialog, it is rejected so that the blocked call
            // returns and the test fails on the comparison instead of hanging.
            if (dialog->isVisible()) dialog->reject();
            return;
        }
    });
    QStringList chosen = viewer::ChooseOrbitSources(h_.Form.get());
    QVERIFY(seen);
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link; sorting leaves the order of the dialog's answer out of the comparison.
    for (QString& path : chosen) path = QFileInfo(path).canonicalFilePath();
    chosen.sort();
    if (how == "files") {
        QCOMPARE(chosen,
                 (QStringList{QFileInfo(a).canonicalFilePath(), QFileInfo(b).canonicalFilePath()}));
    } else {
        QCOMPARE(chosen, QStringList{year});
    }
    if (how == "enter") QCOMPARE(entered, year);
}

QTEST_MAIN(TestOrbitTrend)
#include "test_orbit_trend.moc"
