// The Orbit Trend window, driven through its controls on the offscreen platform.

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "viewer/form1.h"
#include "viewer/orbit_trend_window.h"
#include "viewer/scroll_bar.h"
#include "viewer_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

using viewer::OrbitTrendWindow;
using viewer::TrendPlot;
using viewer_test::kStart;
using viewer_test::WodFile;

namespace {

// Frames of `count` channels 1.. (or the list given), sample of column j in frame k is
// base + k + 10 j.
WodFile Orbit(std::uint32_t start, int frames, std::uint16_t base,
              std::vector<std::uint8_t> channels = {1, 2}, std::uint16_t interval = 60) {
    WodFile file;
    file.start = start;
    file.end = start + std::uint32_t(frames) * interval;
    file.interval = interval;
    file.channels = channels;
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint16_t> frame;
        for (std::size_t j = 0; j < channels.size(); ++j) {
            frame.push_back(std::uint16_t(base + k + 10 * j));
        }
        file.frames.push_back(frame);
    }
    return file;
}

// The window and its dialogs set size limits and raise themselves, which the offscreen platform
// cannot pass on and says so; every other message goes through.
QtMessageHandler previousHandler = nullptr;
void DropOffscreenLimits(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == "This plugin does not support propagateSizeHints()" ||
        text == "This plugin does not support raise()") {
        return;
    }
    previousHandler(type, context, text);
}

QAction* Action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    qFatal("no menu entry %s", qPrintable(text));
}

}  // namespace

class TestOrbitTrend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(DropOffscreenLimits); }
    void init();
    void cleanup();
    void menuEntryOpensTheWindowOnAFolder();
    void statusLineCountsAndListsSkippedFiles();
    void channelPickerPlotsUpToFour();
    void hoverReadoutNamesSourceFileAndFrame();
    void wheelZoomsAroundPointerDragPansDoubleClickShowsAll();
    void openThisOrbitOpensFileAtFrame();
    void saveImage_data();
    void saveImage();
    void copyVisibleDataAndStatistics();
    void gapsAndMissingChannelsBreakTheLine();
    void cancelKeepsWhatWasRead();
    void calibrationFailureShownOnceInTheWindow();
    void mainWindowTablesUntouched();
    void sourceDialogTakesFilesOrAFolder_data();
    void sourceDialogTakesFilesOrAFolder();

private:
    QString Write(const QString& name, const WodFile& file) {
        const QString path = dir_->filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        if (!viewer_test::WriteBytes(path, file.Bytes()))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void WriteCalibration() {
        QStringList lines;
        lines << viewer_test::CalibrationRow(1, 0, 1) << viewer_test::CalibrationRow(2, 1, 0.5)
              << "ID3,3,Temp,-40,0.25,0,0,0,0,degC,0,0,t"
              << "ID4,4,Volts,0,1,0,0,0,0,U1,0,0,v"
              << "ID5,5,Five,0,1,0,0,0,0,,0,0,f";
        QVERIFY(viewer_test::WriteBytes(calibration_, lines.join("\r\n").toLatin1() + "\r\n"));
    }
    // Opens the window through File, "Open Orbits…" with the sources as the dialog's answer.
    OrbitTrendWindow* OpenTrend(const QStringList& sources) {
        viewer::SetOrbitSourceChooser([sources](QWidget*) { return sources; });
        auto* action = form_->findChild<QAction*>("MnuOpenOrbits");
        action->trigger();
        auto* window = form_->findChild<OrbitTrendWindow*>("OrbitTrend");
        if (!window) return nullptr;
        if (window->Loading()) {
            QSignalSpy loaded(window, &OrbitTrendWindow::Loaded);
            if (!loaded.wait(10000)) return nullptr;
        }
        return window;
    }
    // A widget position of the plot where point `index` of series `s` lies.
    QPoint PointPosition(TrendPlot& plot, int s, int index) {
        const viewer::TrendPoint& pt = plot.Series()[std::size_t(s)].Points[std::size_t(index)];
        const int x = int(std::lround(plot.XOf(pt.Time)));
        const QRect area = plot.PlotArea();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const TrendPlot::Hit hit = plot.PointAt(QPoint(x, y));
            if (hit.Series == s && hit.Index == index) return QPoint(x, y);
        }
        return QPoint(x, area.center().y());
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<viewer::Form1> form_;
    QString calibration_;
    QStringList boxTexts_;
};

void TestOrbitTrend::init() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    wod::ResetTelemetry();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    calibration_ = dir_->filePath("TaviCoef.csv");
    wod::SetCalibrationFilePath(calibration_);
    WriteCalibration();
    boxTexts_.clear();
    form_ = std::make_unique<viewer::Form1>();
    form_->SetMessageBox([this](const QString&, const QString& text) { boxTexts_ << text; });
    form_->show();
}

void TestOrbitTrend::cleanup() {
    form_.reset();
    dir_.reset();
    viewer::SetOrbitSourceChooser(nullptr);
    wod::SetCalibrationFilePath(QString());
}

void TestOrbitTrend::menuEntryOpensTheWindowOnAFolder() {
    auto* file = form_->findChild<QMenu*>("MnuFile");
    QStringList texts;
    for (QAction* a : file->actions()) texts << a->text();
    QCOMPARE(texts, (QStringList{"Open FTP", "Open File", "Open Orbits…", "Exit"}));
    auto* action = form_->findChild<QAction*>("MnuOpenOrbits");
    QCOMPARE(action->shortcut(), QKeySequence("Ctrl+Shift+O"));

    // The dialog cancelled: no window.
    viewer::SetOrbitSourceChooser([](QWidget*) { return QStringList(); });
    action->trigger();
    QVERIFY(!form_->findChild<OrbitTrendWindow*>());

    Write("archive/2009-12/a.wod", Orbit(kStart, 5, 100));
    Write("archive/2009-12/late/b.WOD", Orbit(kStart + 300, 5, 200));
    Write("archive/notes.txt", Orbit(kStart + 600, 5, 300));
    OrbitTrendWindow* window = OpenTrend({dir_->filePath("archive")});
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), "Orbit Trend");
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
    QCOMPARE(window->Plot().ViewLast(), double(kStart + 540));
}

void TestOrbitTrend::statusLineCountsAndListsSkippedFiles() {
    const QString a = Write("a.wod", Orbit(kStart, 6, 100));
    const QString b = Write("b.wod", Orbit(kStart + 120, 6, 500));  // 4 duplicates, differing
    const QString c = Write("c.wod", Orbit(kStart + 360, 4, 103));  // 2 duplicates of b
    const QString cut = dir_->filePath("cut.wod");
    QVERIFY(viewer_test::WriteBytes(cut, QByteArray("\x01\x02\x03", 3)));
    const QString still = Write("still.wod", Orbit(kStart + 90000, 3, 0, {1}, 0));
    const QString later = Write("later.wod", Orbit(kStart + 86400, 3, 0));
    OrbitTrendWindow* window = OpenTrend({a, b, c, cut, still, later});
    QVERIFY(window);
    // a: 0..300, b: 120..420 (dropped 120..300: 4, all differ), c: 360..540 (360, 420 dupes of b;
    // b's samples there are 504,505 against c's 103,104: conflicts), later: a gap.
    QCOMPARE(window->StatusText(),
             "4 files read, 13 frames, 6 duplicates, 6 conflicts, 1 gaps, 2 files skipped");
    auto* status = window->findChild<QPushButton*>("TrendStatus");
    QCOMPARE(status->text(), window->StatusText());
    QTest::mouseClick(status, Qt::LeftButton);
    auto* dialog = window->findChild<QDialog*>("TrendSkipped");
    QVERIFY(dialog && dialog->isVisible());
    const QString list = dialog->findChild<QPlainTextEdit*>("TrendSkippedList")->toPlainText();
    QCOMPARE(list, cut + "\tError # 9: Subscript out of range\n" + still +
                       "\tinterval 0: its frames have no distinct times, so it was skipped\n");
}

void TestOrbitTrend::channelPickerPlotsUpToFour() {
    const QString a = Write("a.wod", Orbit(kStart, 5, 100, {1, 2, 3}));
    const QString b = Write("b.wod", Orbit(kStart + 300, 5, 100, {4, 5, 6}));
    OrbitTrendWindow* window = OpenTrend({a, b});
    QVERIFY(window);
    auto* picker = window->findChild<QListWidget*>("TrendChannels");
    QCOMPARE(picker->count(), 6);
    // Channel 6 has no calibration row: named by its number.
    QCOMPARE(picker->item(5)->text(), "  6  ch 6");
    QCOMPARE(picker->item(4)->text(), "  5  Five");
    TrendPlot& plot = window->Plot();
    QCOMPARE(int(plot.Series().size()), 1);
    const QRect oneAxis = plot.PlotArea();
    for (int i = 1; i < 4; ++i) picker->item(i)->setCheckState(Qt::Checked);
    QCOMPARE(int(plot.Series().size()), 4);
    QVERIFY(window->MessageText().isEmpty());
    picker->item(4)->setCheckState(Qt::Checked);
    QCOMPARE(picker->item(4)->checkState(), Qt::Unchecked);
    QCOMPARE(int(plot.Series().size()), 4);
    QCOMPARE(window->MessageText(), "At most four channels are plotted at once.");
    QStringList labels;
    QSet<QRgb> colours;
    for (const viewer::TrendSeries& s : plot.Series()) {
        labels << s.Label;
        colours.insert(s.Colour.rgb());
    }
    QCOMPARE(labels, (QStringList{"Name1 [U1]", "Name2 [U2]", "Temp [degC]", "Volts [U1]"}));
    QCOMPARE(colours.size(), 4);
    // Volts shares U1 with Name1: three value axes, the second on the right and the third on
    // the left, so the plot gives up one axis' room on each side.
    const QRect threeAxes = plot.PlotArea();
    QVERIFY(threeAxes.left() > oneAxis.left());
    QCOMPARE(oneAxis.right() - threeAxes.right(), threeAxes.left() - oneAxis.left());
    // Channel 1 is only in a, channel 4 only in b.
    QCOMPARE(int(plot.Series()[0].Points.size()), 5);
    QCOMPARE(int(plot.Series()[3].Points.size()), 5);
    QCOMPARE(plot.Series()[3].Points[0].Time, std::int32_t(kStart + 300));
    QCOMPARE(plot.Series()[2].Points[1].Value, -40 + 0.25 * (100 + 1 + 20));
    picker->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(plot.Series().front().Label, "Name2 [U2]");
}

void TestOrbitTrend::hoverReadoutNamesSourceFileAndFrame() {
    const QString a = Write("first-station.wod", Orbit(kStart, 5, 100));
    const QString b = Write("second-station.wod", Orbit(kStart + 240, 5, 100));
    OrbitTrendWindow* window = OpenTrend({a, b});
    QVERIFY(window);
    window->resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TrendPlot& plot = window->Plot();
    // Row 6 is frame 3 of the second file (its first frame repeats a's last).
    const QPoint at = PointPosition(plot, 0, 6);
    QTest::mouseMove(&plot, at);
    QCOMPARE(window->ReadoutText(),
             "12/4/2009 1:16:55 PM   Name1 [U1] = 102.000 U1   second-station.wod, frame 3");
    QTest::mouseMove(&plot, QPoint(2, 2));
    QVERIFY(window->ReadoutText().isEmpty());
}

void TestOrbitTrend::wheelZoomsAroundPointerDragPansDoubleClickShowsAll() {
    const QString a = Write("a.wod", Orbit(kStart, 200, 100));
    OrbitTrendWindow* window = OpenTrend({a});
    QVERIFY(window);
    window->resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TrendPlot& plot = window->Plot();
    const double first = plot.ViewFirst(), last = plot.ViewLast();
    const QRect area = plot.PlotArea();
    const QPoint pointer(area.left() + area.width() / 4, area.center().y());
    const double under = plot.TimeAt(pointer.x());
    QWheelEvent wheel(pointer, plot.mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    QVERIFY(plot.ViewLast() - plot.ViewFirst() < (last - first) * 0.7);
    QVERIFY(std::abs(plot.TimeAt(pointer.x()) - under) < 1);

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
    QCOMPARE(plot.ViewFirst(), first);
}

void TestOrbitTrend::openThisOrbitOpensFileAtFrame() {
    const QString a = Write("a.wod", Orbit(kStart, 5, 100));
    const QString b = Write("b.wod", Orbit(kStart + 300, 5, 100));
    OrbitTrendWindow* window = OpenTrend({a, b});
    QVERIFY(window);
    window->resize(900, 500);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TrendPlot& plot = window->Plot();
    const QPoint at = PointPosition(plot, 0, 7);  // b's frame 3
    QMenu* menu = window->BuildMenu(at);
    QCOMPARE(menu->objectName(), "TrendMenu");
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    QCOMPARE(texts, (QStringList{"Open This Orbit", "Reset Zoom", "Save Chart Image…",
                                 "Copy Chart Image", "Copy Visible Data", "Show Statistics"}));
    Action(menu, "Open This Orbit")->trigger();
    QCOMPARE(form_->OpenPath(), b);
    QCOMPARE(wod::Telemetry().DecodedPath, b);
    QCOMPARE(form_->findChild<viewer::ScrollBar*>("HScroll1")->Position(), 3);
    QVERIFY(boxTexts_.isEmpty());
    delete menu;
}

void TestOrbitTrend::saveImage_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "trend.png";
    QTest::newRow("svg") << "trend.SVG";
}

void TestOrbitTrend::saveImage() {
    QFETCH(QString, name);
    OrbitTrendWindow* window = OpenTrend({Write("a.wod", Orbit(kStart, 50, 100))});
    QVERIFY(window);
    const QString path = dir_->filePath(name);
    window->ChooseImagePath = [path] { return path; };
    std::unique_ptr<QMenu> menu(window->BuildMenu(window->Plot().PlotArea().center()));
    Action(menu.get(), "Save Chart Image…")->trigger();
    QVERIFY(QFileInfo(path).size() > 0);
    if (name.endsWith("png")) {
        const QImage image(path);
        QCOMPARE(image.size(), window->Plot().size() * 2);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains("Name1 [U1]"));
    }
    // A folder that is not there: told in the window, nothing written.
    window->ChooseImagePath = [this] { return dir_->filePath("none/trend.png"); };
    Action(menu.get(), "Save Chart Image…")->trigger();
    QVERIFY(window->MessageText().contains("could not be saved"));
}

void TestOrbitTrend::copyVisibleDataAndStatistics() {
    const QString a = Write("a.wod", Orbit(kStart, 4, 100, {1, 2}));
    const QString b = Write("b.wod", Orbit(kStart + 240, 2, 300, {2}));
    OrbitTrendWindow* window = OpenTrend({a, b});
    QVERIFY(window);
    QVERIFY(window->SetChannelPlotted(2, true));
    std::unique_ptr<QMenu> menu(window->BuildMenu(window->Plot().PlotArea().center()));
    Action(menu.get(), "Copy Visible Data")->trigger();
    QCOMPARE(QApplication::clipboard()->text(),
             "Time\tName1 [U1]\tName2 [U2]\n"
             "12/4/2009 1:10:55 PM\t100.000\t56.000\n"
             "12/4/2009 1:11:55 PM\t101.000\t56.500\n"
             "12/4/2009 1:12:55 PM\t102.000\t57.000\n"
             "12/4/2009 1:13:55 PM\t103.000\t57.500\n"
             "12/4/2009 1:14:55 PM\t\t151.000\n"
             "12/4/2009 1:15:55 PM\t\t151.500\n");
    window->Plot().SetView(kStart + 60, kStart + 120);
    QCOMPARE(window->VisibleDataText().count('\n'), 3);

    QAction* statistics = Action(menu.get(), "Show Statistics");
    QVERIFY(statistics->isCheckable());
    statistics->trigger();
    QVERIFY(window->Plot().StatisticsShown());
    QCOMPARE(window->Plot().StatisticsLines(),
             (QStringList{"Name1 [U1]: 2 points, min 101.000 at 12/4/2009 1:11:55 PM, max 102.000 "
                          "at 12/4/2009 1:12:55 PM, mean 101.500, sd 0.707",
                          "Name2 [U2]: 2 points, min 56.500 at 12/4/2009 1:11:55 PM, max 57.000 "
                          "at 12/4/2009 1:12:55 PM, mean 56.750, sd 0.354"}));
}

void TestOrbitTrend::gapsAndMissingChannelsBreakTheLine() {
    const QString a = Write("a.wod", Orbit(kStart, 3, 100, {1, 2}));
    const QString b = Write("b.wod", Orbit(kStart + 180, 2, 100, {2}));  // no channel 1
    const QString c = Write("c.wod", Orbit(kStart + 300, 2, 100, {1, 2}));
    const QString d = Write("d.wod", Orbit(kStart + 3600, 2, 100, {1, 2}));  // after a gap
    OrbitTrendWindow* window = OpenTrend({a, b, c, d});
    QVERIFY(window);
    QVERIFY(window->SetChannelPlotted(2, true));
    const auto& one = window->Plot().Series()[0].Points;
    const auto& two = window->Plot().Series()[1].Points;
    QCOMPARE(int(one.size()), 7);
    QCOMPARE(int(two.size()), 9);
    QList<int> breaksOne, breaksTwo;
    for (std::size_t i = 0; i < one.size(); ++i)
        if (one[i].BreakBefore) breaksOne << int(i);
    for (std::size_t i = 0; i < two.size(); ++i)
        if (two[i].BreakBefore) breaksTwo << int(i);
    QCOMPARE(breaksOne, (QList<int>{0, 3, 5}));
    QCOMPARE(breaksTwo, (QList<int>{0, 7}));
}

void TestOrbitTrend::cancelKeepsWhatWasRead() {
    QStringList files;
    for (int i = 0; i < 3000; ++i) {
        files << Write(QString("orbits/%1.wod").arg(i, 4, 10, QChar('0')),
                       Orbit(kStart + std::uint32_t(i) * 600, 10, 100));
    }
    viewer::SetOrbitSourceChooser(
        [this](QWidget*) { return QStringList{dir_->filePath("orbits")}; });
    form_->findChild<QAction*>("MnuOpenOrbits")->trigger();
    auto* window = form_->findChild<OrbitTrendWindow*>("OrbitTrend");
    QVERIFY(window && window->Loading());
    auto* cancel = window->findChild<QPushButton*>("TrendCancel");
    QVERIFY(cancel->isVisible());
    QVERIFY(window->findChild<QWidget*>("TrendProgress")->isVisible());
    QSignalSpy loaded(window, &OrbitTrendWindow::Loaded);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(loaded.wait(10000));
    QVERIFY(!cancel->isVisible());
    const int read = window->Archive()->FileCount();
    QVERIFY(read < 3000);
    QVERIFY(window->StatusText().endsWith(
        QString(" (loading cancelled: %1 of 3000 files read)").arg(read)));
    QCOMPARE(window->Archive()->RowCount(), 10 * read);
}

void TestOrbitTrend::calibrationFailureShownOnceInTheWindow() {
    QFile::remove(calibration_);
    OrbitTrendWindow* window = OpenTrend({Write("a.wod", Orbit(kStart, 3, 100))});
    QVERIFY(window);
    QCOMPARE(window->MessageText(),
             "The following error with TAVICOEF.CSV occured:  Error # 53 File not found");
    QVERIFY(boxTexts_.isEmpty());
    // Without a calibration every value is 0 and the channel is named by its number.
    QCOMPARE(window->ChannelPicker().item(0)->text(), "  1  ch 1");
    QCOMPARE(window->Plot().Series()[0].Points[2].Value, 0.0);
}

void TestOrbitTrend::mainWindowTablesUntouched() {
    const QString opened = Write("opened.wod", Orbit(kStart, 3, 7, {3}));
    form_->OpenFile(opened);
    QCOMPARE(wod::Telemetry().FrameCounter, 4);
    const QString otherCalibration = dir_->filePath("other.csv");
    QVERIFY(viewer_test::WriteBytes(otherCalibration, "X,1,Other,5,5,0,0,0,0,V,0,0,x\r\n"));
    OrbitTrendWindow window;
    QSignalSpy loaded(&window, &OrbitTrendWindow::Loaded);
    window.Load({Write("a.wod", Orbit(kStart, 50, 100, {1, 2, 3}))}, otherCalibration);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(window.ChannelPicker().item(0)->text(), "  1  Other [V]");
    QCOMPARE(wod::Telemetry().DecodedPath, opened);
    QCOMPARE(wod::Telemetry().FrameCounter, 4);
    QCOMPARE(wod::Telemetry().Header.ChannelCount, 1);
    QCOMPARE(wod::Telemetry().CoefTable[1].Name, "Name1");
    QCOMPARE(wod::Telemetry().CoefTable[3].Name, "Temp");
}

void TestOrbitTrend::sourceDialogTakesFilesOrAFolder_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("two files") << false;
    QTest::newRow("a folder") << true;
}

// The dialog of "Open Orbits…" itself: Open with a folder selected answers with the folder
// instead of entering it; with files selected, with the files.
void TestOrbitTrend::sourceDialogTakesFilesOrAFolder() {
    QFETCH(bool, folder);
    const QString a = Write("year/a.wod", Orbit(kStart, 3, 1));
    const QString b = Write("year/b.wod", Orbit(kStart, 3, 1));
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            seen = dialog->windowTitle() == "Open Orbits" &&
                   dialog->fileMode() == QFileDialog::ExistingFiles;
            if (folder) {
                dialog->setDirectory(dir_->path());
                dialog->selectFile("year");
            } else {
                dialog->setDirectory(dir_->filePath("year"));
                dialog->selectFile("\"a.wod\" \"b.wod\"");
            }
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return;
        }
    });
    QStringList chosen = viewer::ChooseOrbitSources(form_.get());
    QVERIFY(seen);
    for (QString& path : chosen) path = QFileInfo(path).canonicalFilePath();
    chosen.sort();
    if (folder) {
        QCOMPARE(chosen, QStringList{QFileInfo(dir_->filePath("year")).canonicalFilePath()});
    } else {
        QCOMPARE(chosen,
                 (QStringList{QFileInfo(a).canonicalFilePath(), QFileInfo(b).canonicalFilePath()}));
    }
}

QTEST_MAIN(TestOrbitTrend)
#include "test_orbit_trend.moc"
