// The chart's menu: its entries, the copied rows, the saved and copied images, and the
// statistics box it shows.

#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "tests/viewer/chart_fixtures.h"
#include "viewer/chart/chart_statistics.h"
#include "viewer/chart/line_chart.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace chart_test;
using viewer::LineChart;

// Runs the actions of the chart's context menu on a bare LineChart and checks what each leaves
// behind: a reset zoom, text or an image on the clipboard, a file on disk, or the statistics box.
// Dialogs and message boxes are replaced by callbacks that supply an answer or collect the text,
// so nothing waits for a user. Saved files go to a temporary directory that init creates for each
// test, which lets the tests list everything a save wrote. ComputeStatistics is also tested alone,
// on plain values without a chart.
class TestChartMenu : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuEntries();
    void copyVisibleData_data();
    void copyVisibleData();
    void saveImage_data();
    void saveImage();
    void saveFailureLeavesNoFile();
    void copyImage();
    void statistics_data();
    void statistics();
    void statisticsBoxFollowsZoom();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestChartMenu::init() {
    // copyVisibleData sets other default locales, so each test and data row starts from US English
    // again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestChartMenu::cleanup() { dir_.reset(); }

void TestChartMenu::menuEntries() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(100));
    // Zoomed first, so that the test can tell whether the right-click or the Reset Zoom entry
    // cleared it.
    chart.ZoomToRows(10, 20);
    ExpectMenuPopupWarnings();
    // The click returns with the menu still open, so the menu can be examined here without a
    // nested event loop.
    QTest::mouseClick(&chart, Qt::RightButton, {}, AtRow(chart, 15));
    auto* menu = chart.findChild<QMenu*>(QStringLiteral("ChartMenu"));
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    // A right-click no longer resets on its own.
    QVERIFY(chart.Zoomed());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    // The order matters as well as the texts, because the checks below take the first entry as the
    // reset and the last as the statistics switch.
    QCOMPARE(texts, (QStringList{"Reset Zoom", QString::fromUtf8("Save Chart Image\u2026"),
                                 "Copy Chart Image", "Copy Visible Data", "Show Statistics"}));
    QVERIFY(menu->actions().last()->isCheckable());
    QVERIFY(!menu->actions().last()->isChecked());
    // Triggers the action itself, which does not close the popup; that is why the menu is hidden
    // by hand afterwards.
    menu->actions().first()->trigger();
    menu->hide();
    QVERIFY(!chart.Zoomed());
}

void TestChartMenu::copyVisibleData_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("header");
    QTest::newRow("English, volts") << QLocale(QLocale::English, QLocale::UnitedStates) << "V"
                                    << "Time\tBattery [V]";
    QTest::newRow("German, no unit") << QLocale(QLocale::German, QLocale::Germany) << ""
                                     << "Time\tBattery";
}

void TestChartMenu::copyVisibleData() {
    QFETCH(QLocale, locale);
    QFETCH(QString, unit);
    QFETCH(QString, header);
    QLocale::setDefault(locale);
    LineChart chart;
    ShowChart(chart);
    // Rows 1 and 6 (1.5 and 6) lie outside the zoom to rows 2 to 5 and must not be copied. The
    // others cover a negative value, one with more than three decimals, a whole number and a large
    // one.
    Fill(chart, {1.5, -2.25, 3.0125, 4, 1e6, 6});
    chart.SetValueName(QStringLiteral("Battery"));
    chart.SetUnit(unit);
    chart.ZoomToRows(2, 5);
    chart.CopyDataAction()->trigger();
    const QString text = QApplication::clipboard()->text();

    // The expected numbers come from the same formatter with three decimals and the row's locale,
    // so German lines expect a decimal comma.
    const wod::FixedFormatter number(locale, 3);
    QStringList expected{header};
    const double values[] = {-2.25, 3.0125, 4, 1e6};
    // Row 2 is the first visible one: its time is the start plus one interval of 60 s, and its
    // value has index 0.
    for (int row = 2; row <= 5; ++row)
        expected << wod::GeneralDateTimeText(wod::UnixToDate(kStart + 60 * (row - 1))) +
                        QLatin1Char('\t') + number.Text(values[row - 2]);
    // The last line ends with a line feed too, so pasted text closes its final row.
    QCOMPARE(text, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    QVERIFY(!text.contains(QLatin1Char('\r')));
    QVERIFY(!text.contains(QLatin1Char('"')));
    // Two columns on every line.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QCOMPARE(line.count(QLatin1Char('\t')), 1);
}

// The extension chooses the format without regard to case, and the chosen name keeps its spelling.
// A name without an extension gets .png added.
void TestChartMenu::saveImage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("PNG") << "chart.png"
                         << "chart.png";
    QTest::newRow("PNG upper case") << "CHART.PNG"
                                    << "CHART.PNG";
    QTest::newRow("SVG") << "chart.svg"
                         << "chart.svg";
    QTest::newRow("no extension") << "chart"
                                  << "chart.png";
}

void TestChartMenu::saveImage() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(50));
    chart.SetCaption(QStringLiteral("Ch: BV = Battery  [ V ]"));
    QStringList boxes;
    chart.SetMessageBox([&boxes](const QString&, const QString& text) { boxes << text; });
    int asked = 0;
    chart.SetSaveChooser([&](QWidget* parent, const QString&) {
        ++asked;
        // The callback has to return a path, so QVERIFY, which returns nothing on failure, cannot
        // be used in it; qFatal stops the run instead.
        if (parent != &chart) qFatal("dialog without the chart as its parent");
        return dir_->filePath(name);
    });
    chart.SaveImageAction()->trigger();
    // One trigger may ask for a name only once, and a successful save says nothing.
    QCOMPARE(asked, 1);
    QCOMPARE(boxes, QStringList());
    const QString path = dir_->filePath(written);
    QVERIFY(QFile::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (written.endsWith(QLatin1String(".svg"))) {
        QVERIFY(bytes.contains("<svg"));
        // The caption can be found in the file only because it is stored as text and not as
        // outlines or pixels.
        QVERIFY(bytes.contains("Ch: BV = Battery  [ V ]"));
        // Drawn as lines and text, not as a picture of the screen.
        QVERIFY(!bytes.contains("<image"));
        QVERIFY(bytes.contains("<polyline") || bytes.contains("<path"));
    } else {
        // PNG files begin with the byte 0x89 and the letters PNG, so this checks the real content
        // and not just the name.
        QVERIFY(bytes.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(bytes, "PNG");
        QVERIFY(image.width() >= chart.width());
        QVERIFY(image.height() > chart.height());
        // The line's own colour is drawn.
        bool line = false;
        // Stops at the first pixel of exactly this colour. One is enough to show that the data
        // line was drawn and not only the frame and labels.
        for (int y = 0; y < image.height() && !line; ++y)
            for (int x = 0; x < image.width() && !line; ++x)
                line = image.pixelColor(x, y) == QColor(0, 0, 160);
        QVERIFY(line);
    }
    // Nothing beside it: the temporary file of the write is gone.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{written});
}

void TestChartMenu::saveFailureLeavesNoFile() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(50));
    QStringList boxes;
    chart.SetMessageBox([&boxes](const QString&, const QString& text) { boxes << text; });
    // One answer for each of the three saves below: an extension that is not supported, a
    // directory that does not exist, and an empty name for a cancelled dialog. A save that asked
    // twice would use up the next answer and upset the counts.
    QStringList answers{dir_->filePath(QStringLiteral("chart.jpg")),
                        dir_->filePath(QStringLiteral("missing/chart.png")), QString()};
    chart.SetSaveChooser([&](QWidget*, const QString&) { return answers.takeFirst(); });
    chart.SaveImageWithDialog();
    QCOMPARE(boxes.size(), 1);
    // The message names the formats that would work, while the one for the failed write names the
    // path.
    QVERIFY2(boxes.last().contains(QLatin1String(".png or .svg")), qPrintable(boxes.last()));
    chart.SaveImageWithDialog();
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.last().contains(QLatin1String("missing/chart.png")));
    // Cancelled: nothing written, nothing said.
    chart.SaveImageWithDialog();
    QCOMPARE(boxes.size(), 2);
    // Directories are listed as well, so a save that created the missing folder would be noticed,
    // just like a leftover temporary file.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestChartMenu::copyImage() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(50));
    // Nothing was saved or zoomed before, so the copy has to render the image by itself.
    chart.CopyImageAction()->trigger();
    const QImage image = QApplication::clipboard()->image();
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= chart.width());
    QVERIFY(image.height() > chart.height());
}

// The deviation divides by n - 1: for 1 to 5 the squared distances from 3 add up to 10, and 10 / 4
// = 2.5. A single point has no such deviation and gives NaN. Equal extremes report the first row
// that holds them.
void TestChartMenu::statistics_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<int>("minimumRow");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("maximumRow");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("deviation");  // NaN: undefined
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("1 to 5") << QList<double>{1, 2, 3, 4, 5} << 5 << 1.0 << 1 << 5.0 << 5 << 3.0
                            << std::sqrt(2.5);
    QTest::newRow("first of equal extremes")
        << QList<double>{2, 7, 2, 7} << 4 << 2.0 << 1 << 7.0 << 2 << 4.5 << std::sqrt(25.0 / 3);
    QTest::newRow("one point") << QList<double>{4} << 1 << 4.0 << 1 << 4.0 << 1 << 4.0 << nan;
    // Infinity and NaN drop out of the count, yet the rows keep their numbers: 1 is still in row 2
    // and 3 in row 4.
    QTest::newRow("non-finite left out")
        << QList<double>{inf, 1, nan, 3} << 2 << 1.0 << 2 << 3.0 << 4 << 2.0 << std::sqrt(2.0);
    // Squares near 1e18 are too large for a double to resolve steps of 1, so subtracting large
    // sums of squares would lose the deviation of 1 here.
    QTest::newRow("far from zero") << QList<double>{1e9 + 1, 1e9 + 2, 1e9 + 3} << 3 << 1e9 + 1 << 1
                                   << 1e9 + 3 << 3 << 1e9 + 2 << 1.0;
}

void TestChartMenu::statistics() {
    QFETCH(QList<double>, values);
    QFETCH(int, points);
    QFETCH(double, minimum);
    QFETCH(int, minimumRow);
    QFETCH(double, maximum);
    QFETCH(int, maximumRow);
    QFETCH(double, mean);
    QFETCH(double, deviation);
    std::vector<double> all(values.begin(), values.end());
    // Rows outside the range count for nothing.
    all.insert(all.begin(), -1000);
    all.push_back(1000);
    const viewer::ChartStatistics stats =
        viewer::ComputeStatistics(all, 2, static_cast<int>(all.size()) - 1);
    QCOMPARE(stats.Points, points);
    QCOMPARE(stats.Minimum, minimum);
    QCOMPARE(stats.MinimumRow, minimumRow + 1);
    QCOMPARE(stats.Maximum, maximum);
    QCOMPARE(stats.MaximumRow, maximumRow + 1);
    QCOMPARE(stats.Mean, mean);
    // NaN is not equal even to itself, so the undefined case needs its own test. Otherwise the
    // tolerance grows with the expected value but is never below 1e-9.
    if (std::isnan(deviation))
        QVERIFY(std::isnan(stats.Deviation));
    else
        QVERIFY(std::abs(stats.Deviation - deviation) < 1e-9 * std::max(1.0, deviation));
}

void TestChartMenu::statisticsBoxFollowsZoom() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(100));
    chart.SetUnit(QStringLiteral("V"));
    // The statistics give the time of an extreme as the row's hover text, so this sets the short
    // label that the expected texts below contain.
    chart.SetHoverText([&chart](int row) { return chart.RowLabel(row); });
    QVERIFY(!chart.StatisticsBox()->visible());
    chart.StatisticsAction()->trigger();
    QVERIFY(chart.StatisticsShown());
    QVERIFY(chart.StatisticsBox()->visible());
    QVERIFY(chart.StatisticsText().startsWith(QLatin1String("Points: 100\n")));
    // Row 100 is 99 minutes after 13:10:55, which is 14:49:55 and is shown without the seconds.
    QVERIFY(chart.StatisticsText().contains(QLatin1String("Max: 100.000 V  at 14:49")));

    chart.ZoomToRows(11, 15);
    // The box is already on and must follow the zoom by itself. Rows 11 to 15 hold the values 11
    // to 15: their mean is 13 and their deviation is the root of 10 / 4, about 1.581.
    QCOMPARE(chart.StatisticsText(),
             QStringLiteral("Points: 5\nMin: 11.000 V  at 13:20\nMax: 15.000 V  at 13:24\n"
                            "Mean: 13.000 V\nStd dev: 1.581 V"));
    // In the plot's top right corner.
    const QRectF box(chart.StatisticsBox()->topLeft->pixelPosition(),
                     chart.StatisticsBox()->bottomRight->pixelPosition());
    const QRectF plot = chart.axisRect()->rect();
    QVERIFY(plot.contains(box));
    // Pixel rows count downwards, so a top edge smaller than the centre's y lies in the upper
    // half.
    QVERIFY(box.right() > plot.center().x() && box.top() < plot.center().y());

    // Panned with the wheel's zoom as well.
    Wheel(chart, AtRow(chart, 13), -120);
    QVERIFY(!chart.StatisticsText().startsWith(QLatin1String("Points: 5\n")));

    // The same action switches the box off again, so its state alternates with each trigger.
    chart.StatisticsAction()->trigger();
    QVERIFY(!chart.StatisticsBox()->visible());
}

QTEST_MAIN(TestChartMenu)
#include "test_chart_menu.moc"
