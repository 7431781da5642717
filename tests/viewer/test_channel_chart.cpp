/*
 * Tests the path from the telemetry tables to a drawn chart, in two halves. The first fills the
 * global tables, runs PlotRow against a chart that only logs its calls, and compares the log with
 * the expected sequence of spacing, row count, row data and a final draw. The second drives a real
 * LineChart through the same interface and reads back its axis ranges, labels, line data, menu and
 * hover text. In both halves rows count from 1, and the chart's results are read only after Draw.
 */
#include "decoding/telemetry_tables.h"
#include "viewer/chart/channel_plot.h"
#include "viewer/chart/line_chart.h"

#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

using viewer::LineChart;

namespace {

// Records every chart operation in order, as text.
class RecordingChart : public viewer::ChartControl {
public:
    // The log grows for as long as the chart lives, so each test makes a new one.
    QStringList Calls;
    // A bool goes into the text as a number: true is logged as "auto 1", false as "auto 0".
    void SetAutoScale(bool on) override { Calls << QStringLiteral("auto %1").arg(on); }
    void SetDivisionsPerLabel(int n) override { Calls << QStringLiteral("label %1").arg(n); }
    void SetDivisionsPerTick(int n) override { Calls << QStringLiteral("tick %1").arg(n); }
    void SetRowCount(int rows) override { Calls << QStringLiteral("rows %1").arg(rows); }
    // The double is written in its shortest form, so 10.0 is logged as "10".
    void SetRowValue(int row, int column, double value) override {
        Calls << QStringLiteral("value %1 %2 %3").arg(row).arg(column).arg(value);
    }
    void SetRowLabel(int row, const QString& label) override {
        Calls << QStringLiteral("rowlabel %1 %2").arg(row).arg(label);
    }
    void Draw() override { Calls << QStringLiteral("draw"); }
};

// A file of validFrames frames, one minute apart from 13:10:55, channel 2 valued 10 * frame.
void FillTables(int validFrames) {
    // The tables are global, so a reset comes first to keep one test's frames out of the next.
    wod::ResetTelemetry();
    wod::TelemetryTables& tables = wod::Telemetry();
    tables.Header.ChannelCount = 2;
    // The counter stands one past the last valid frame: three valid frames give a counter of 4.
    tables.FrameCounter = validFrames + 1;
    // The loop also fills the entry the counter points at. With three valid frames, entry 4 holds
    // 40, so a plot that ran one frame too far would log real data and fail the comparison.
    for (int k = 1; k <= validFrames + 1; ++k) {
        tables.FrameTable[k].Time = 1259932255 + 60 * (k - 1);
        tables.FrameTable[k].Values[2] = 10.0 * k;
    }
}

// A popup menu asks the window system to raise it and to grab the keyboard, which the offscreen
// platform cannot do.
void ExpectMenuPopupWarnings() {
    // Qt Test fails a test when an announced message never arrives, so this is called just before
    // a menu is opened and nowhere else.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
}

}  // namespace

class TestChannelChart : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests. The expected number texts, such as "6.000" in the hover
    // text, are written with a decimal point and need this locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void fixedCategorySpacing_data();
    void fixedCategorySpacing();
    void plotRowSpacingAtThresholds_data();
    void plotRowSpacingAtThresholds();
    void plotRowValuesAndLabels();
    void chartCaption();
    void repeatedLabelsAllShown();
    void flatLineIsPadded();
    void nonFiniteValueLeftOut();
    void zoomAndReset();
    void hoverAndDragZoom();
    void valueAxisLabelsInLocale_data();
    void valueAxisLabelsInLocale();
};

// The argument is the counter, one more than the valid frames. The expected spacings are the
// counter divided by 20, with halves rounded to the even number: 130 / 20 = 6.5 gives 6, 150 / 20
// = 7.5 gives 8 and 170 / 20 = 8.5 gives 8. Up to a counter of 100 no fixed spacing is expected.
void TestChannelChart::fixedCategorySpacing_data() {
    QTest::addColumn<int>("frameCounter");
    QTest::addColumn<int>("spacing");  // 0: automatic
    QTest::newRow("empty file") << 1 << 0;
    QTest::newRow("99 valid frames") << 100 << 0;
    QTest::newRow("100 valid frames") << 101 << 5;
    QTest::newRow("130 ties to even down") << 130 << 6;
    QTest::newRow("150 ties to even up") << 150 << 8;
    QTest::newRow("170 ties to even down") << 170 << 8;
    QTest::newRow("largest file") << 6000 << 300;
}

void TestChannelChart::fixedCategorySpacing() {
    QFETCH(int, frameCounter);
    QFETCH(int, spacing);
    const std::optional<int> got = viewer::FixedCategorySpacing(frameCounter);
    // No spacing is turned into the table's 0, so a single column covers both outcomes.
    QCOMPARE(got.value_or(0), spacing);
}

void TestChannelChart::plotRowSpacingAtThresholds_data() {
    QTest::addColumn<int>("validFrames");
    // Only the opening calls are listed; the rest of the log is checked by its length and its last
    // entry.
    QTest::addColumn<QStringList>("head");
    QTest::newRow("0 frames") << 0
                              << QStringList{QStringLiteral("auto 1"), QStringLiteral("rows 0"),
                                             QStringLiteral("draw")};
    QTest::newRow("99 frames") << 99
                               << QStringList{QStringLiteral("auto 1"), QStringLiteral("rows 99")};
    QTest::newRow("100 frames") << 100
                                << QStringList{QStringLiteral("auto 0"), QStringLiteral("label 5"),
                                               QStringLiteral("tick 5"),
                                               QStringLiteral("rows 100")};
}

void TestChannelChart::plotRowSpacingAtThresholds() {
    QFETCH(int, validFrames);
    QFETCH(QStringList, head);
    FillTables(validFrames);
    RecordingChart chart;
    viewer::PlotRow(chart, 2);
    QCOMPARE(chart.Calls.mid(0, head.size()), head);
    // A fixed spacing takes three calls (auto, label, tick), an automatic one just the first.
    const int spacingCalls = validFrames >= 100 ? 3 : 1;
    // After the spacing come one row count, a value and a label for each frame, and one draw: 100
    // frames make 3 + 1 + 200 + 1 = 205 calls, no frames make 3.
    QCOMPARE(chart.Calls.size(), spacingCalls + 1 + 2 * validFrames + 1);
    QCOMPARE(chart.Calls.last(), QStringLiteral("draw"));
}

void TestChannelChart::plotRowValuesAndLabels() {
    FillTables(3);
    RecordingChart chart;
    viewer::PlotRow(chart, 2);
    // Each row's value comes before its label, and the value goes to column 1 although channel 2
    // is plotted. The seconds are cut off, not rounded: 13:10:55 is labelled 13:10.
    const QStringList expected{
        QStringLiteral("auto 1"),       QStringLiteral("rows 3"),
        QStringLiteral("value 1 1 10"), QStringLiteral("rowlabel 1 13:10"),
        QStringLiteral("value 2 1 20"), QStringLiteral("rowlabel 2 13:11"),
        QStringLiteral("value 3 1 30"), QStringLiteral("rowlabel 3 13:12"),
        QStringLiteral("draw"),
    };
    QCOMPARE(chart.Calls, expected);
}

void TestChannelChart::chartCaption() {
    wod::CoefRecord rec;
    // A blank record still yields the fixed text and its spaces.
    QCOMPARE(viewer::ChartCaption(rec), QStringLiteral("Ch:  =   [  ]"));
    rec.Id = QStringLiteral("T1");
    rec.Name = QStringLiteral("Battery");
    rec.Unit = QStringLiteral("V");
    QCOMPARE(viewer::ChartCaption(rec), QStringLiteral("Ch: T1 = Battery  [ V ]"));
}

void TestChannelChart::repeatedLabelsAllShown() {
    LineChart chart;
    chart.resize(777, 273);
    chart.SetAutoScale(false);
    chart.SetDivisionsPerLabel(5);
    chart.SetDivisionsPerTick(5);
    chart.SetRowCount(100);
    for (int row = 1; row <= 100; ++row) {
        chart.SetRowValue(row, 1, row);
        chart.SetRowLabel(row, QStringLiteral("13:10"));
    }
    chart.Draw();
    const QMap<double, QString> labels = chart.RowAxisLabels();
    // One label for every five rows, starting at row 1: 1, 6, 11 and so on to 96, which is 20
    // labels. They are keyed by row, so equal texts do not merge.
    QCOMPARE(labels.size(), 20);
    for (const QString& label : labels) QCOMPARE(label, QStringLiteral("13:10"));
    QCOMPARE(labels.firstKey(), 1.0);
    QCOMPARE(labels.lastKey(), 96.0);
    QCOMPARE(chart.Line()->dataCount(), 100);
}

void TestChannelChart::flatLineIsPadded() {
    LineChart chart;
    chart.SetRowCount(10);
    for (int row = 1; row <= 10; ++row) chart.SetRowValue(row, 1, 0.0);
    chart.Draw();
    // All values are 0, so the data alone spans no height; the axis must reach strictly beyond it
    // on both sides.
    QVERIFY(chart.yAxis->range().lower < 0.0);
    QVERIFY(chart.yAxis->range().upper > 0.0);
    QCOMPARE(chart.Line()->dataCount(), 10);
}

void TestChannelChart::nonFiniteValueLeftOut() {
    LineChart chart;
    chart.SetRowCount(3);
    chart.SetRowValue(1, 1, 1.0);
    chart.SetRowValue(2, 1, std::numeric_limits<double>::infinity());
    chart.SetRowValue(3, 1, 3.0);
    chart.Draw();
    // Row 2 is dropped from the line, and the axis limits must come from the remaining 1 and 3,
    // since one infinite value would otherwise make the range useless.
    QCOMPARE(chart.Line()->dataCount(), 2);
    QVERIFY(chart.yAxis->range().lower <= 1.0);
    QVERIFY(chart.yAxis->range().upper >= 3.0);
    QVERIFY(std::isfinite(chart.yAxis->range().upper));
}

void TestChannelChart::zoomAndReset() {
    LineChart chart;
    chart.resize(777, 273);
    chart.SetAutoScale(false);
    chart.SetDivisionsPerLabel(50);
    chart.SetDivisionsPerTick(50);
    chart.SetRowCount(1000);
    for (int row = 1; row <= 1000; ++row) {
        chart.SetRowValue(row, 1, row);
        chart.SetRowLabel(row, QString::number(row));
    }
    chart.Draw();
    QCOMPARE(chart.RowAxisLabels().size(), 20);

    chart.ZoomToRows(101, 120);
    // A row occupies half a unit on either side of its number, so rows 101 to 120 span 100.5 to
    // 120.5.
    QCOMPARE(chart.xAxis->range().lower, 100.5);
    QCOMPARE(chart.xAxis->range().upper, 120.5);
    const QMap<double, QString> zoomed = chart.RowAxisLabels();
    QVERIFY(!zoomed.isEmpty());
    for (auto label = zoomed.begin(); label != zoomed.end(); ++label) {
        QVERIFY(label.key() >= 101 && label.key() <= 120);
        // Each label was set to its own row number, so this shows that zooming has not shifted
        // labels to other rows.
        QCOMPARE(label.value().toDouble(), label.key());
    }

    // Reset Zoom, the first entry of the menu a right-click opens.
    ExpectMenuPopupWarnings();
    QTest::mouseClick(&chart, Qt::RightButton, {}, QPoint(300, 100));
    QVERIFY(chart.Menu()->isVisible());
    QCOMPARE(chart.Menu()->actions().first()->text(), QStringLiteral("Reset Zoom"));
    chart.Menu()->actions().first()->trigger();
    // The menu stays open after the click and after the entry is triggered from code, so it is
    // closed here.
    chart.Menu()->hide();
    QCOMPARE(chart.xAxis->range().lower, 0.5);
    QCOMPARE(chart.xAxis->range().upper, 1000.5);
    QCOMPARE(chart.RowAxisLabels().size(), 20);
}

void TestChannelChart::hoverAndDragZoom() {
    LineChart chart;
    chart.resize(777, 273);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.SetRowCount(10);
    for (int row = 1; row <= 10; ++row) {
        chart.SetRowValue(row, 1, row * 1.5);
        chart.SetRowLabel(row, QStringLiteral("13:%1").arg(row, 2, 10, QLatin1Char('0')));
    }
    chart.Draw();
    // The point lies at 4.2, off the centre of row 4, to show that the nearest row is picked. Row
    // 4 holds 4 * 1.5 = 6.0. The pixel is worked out after Draw, because it depends on the axis
    // ranges.
    const QPoint atWidget =
        QPointF(chart.xAxis->coordToPixel(4.2), chart.yAxis->coordToPixel(6.0)).toPoint();
    QCOMPARE(chart.RowAt(atWidget), 4);
    QCOMPARE(chart.RowHoverText(4), QStringLiteral("#4  13:04  6.000"));
    // The widget's corner is outside the plot, where 0 stands for no row.
    QCOMPARE(chart.RowAt(QPoint(1, 1)), 0);

    // A drag across the left half, as the rubber band does it, then a double-click.
    const QRectF plot = chart.axisRect()->rect();
    // Only the horizontal axis is passed, so the value axis keeps its range. Half of 0.5 to 10.5
    // ends near 5.5, hence the bound of 6 below.
    chart.axisRect()->zoom(QRectF(plot.left(), plot.top(), plot.width() / 2, plot.height()),
                           {chart.xAxis});
    QVERIFY(chart.xAxis->range().upper < 6);
    const QMap<double, QString> zoomed = chart.RowAxisLabels();
    QVERIFY(!zoomed.isEmpty());
    for (const double at : zoomed.keys()) QVERIFY(at < 6);
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, atWidget);
    QCOMPARE(chart.xAxis->range().lower, 0.5);
    QCOMPARE(chart.xAxis->range().upper, 10.5);
    QCOMPARE(chart.RowAxisLabels().size(), 10);
}

void TestChannelChart::valueAxisLabelsInLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("lowest");
    // The tick at 1000 lies below the smallest value, 1000.25, so it shows only if the axis leaves
    // room beneath the data.
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "1000.00";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "1000,00";
}

// The value fields and the hover text show "0.00" in the user's locale; the value axis beside
// them must not read otherwise (a point where they show a comma, or grouping of thousands).
void TestChannelChart::valueAxisLabelsInLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, lowest);
    QLocale::setDefault(locale);
    LineChart chart;
    chart.resize(777, 273);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.SetRowCount(3);
    const double values[] = {1000.25, 1200.5, 1100};
    for (int row = 1; row <= 3; ++row) {
        chart.SetRowValue(row, 1, values[row - 1]);
        chart.SetRowLabel(row, QStringLiteral("13:1%1").arg(row));
    }
    chart.Draw();
    QCoreApplication::processEvents();
    const QStringList shown = chart.yAxis->tickVectorLabels().toList();
    // The default is put back before the checks, because a failed check leaves the function at
    // once and would pass the German locale on to whatever runs next.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY2(shown.contains(lowest), qPrintable(shown.join(QStringLiteral(" | "))));
    // Character 4 of the expected label is its decimal separator. It is escaped because a bare
    // point would match any character. The pattern accepts "1000.00" but not "1,000.00".
    const QRegularExpression plain(QStringLiteral("^\\d+") +
                                   QRegularExpression::escape(lowest.mid(4, 1)) +
                                   QStringLiteral("\\d\\d$"));
    for (const QString& label : shown) QVERIFY2(plain.match(label).hasMatch(), qPrintable(label));
}

// The generated file included below holds the meta-object code for the class, which must be
// compiled here because the class is declared in a source file.
QTEST_MAIN(TestChannelChart)
#include "test_channel_chart.moc"
