// The chart of the trend window on its own: what a wide view keeps of many points.

#include "viewer/orbit_trend/trend_plot.h"

#include <QImage>
#include <QLocale>
#include <QTest>

#include <cmath>

using viewer::TrendPlot;

class TestTrendPlot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void wideViewKeepsEveryExtremeAndGap();
    void bandWhereFramesCrowdLineWhereSparse();
    void statisticsOfAWideViewMatchEveryPoint_data();
    void statisticsOfAWideViewMatchEveryPoint();
};

// 100,000 points in about 900 columns: the band of a single-point spike and dip still reaches
// their values, and neither line nor band crosses the gap.
void TestTrendPlot::wideViewKeepsEveryExtremeAndGap() {
    viewer::TrendSeries series{"Spiky", "V", QColor(255, 0, 0), {}, {}, {}};
    for (std::uint32_t i = 0; i < 100000; ++i) {
        const bool late = i >= 50000;
        viewer::TrendPoint point{};
        point.Time = std::int32_t(i * 10 + (late ? 200000 : 0));
        point.Value = i == 12345 ? 100 : i == 77777 ? -100 : (i % 7) * 0.1;
        point.Row = i & 0x7FFFFFFFU;
        point.BreakBefore = i == 0 || i == 50000;
        series.Points.push_back(point);
    }
    TrendPlot plot;
    plot.resize(1000, 400);
    plot.SetSeries({series});
    plot.SetSpan(0, series.Points.back().Time);
    const QImage image = plot.Picture();
    const QRect area = plot.PlotArea();
    // The line, the band or its edge: red over white, lighter or darker.
    auto redIn = [&](int x0, int x1, int y0, int y1) {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < c.red() - 40 && c.blue() < c.red() - 40)
                    return true;
            }
        return false;
    };
    const int spike = int(plot.XOf(123450));
    const int dip = int(plot.XOf(777770 + 200000));
    const int top = int(plot.ValueAxis(0)->coordToPixel(100));
    const int bottom = int(plot.ValueAxis(0)->coordToPixel(-100));
    QVERIFY(area.contains(spike, top) && area.contains(dip, bottom));
    QVERIFY(redIn(spike - 1, spike + 1, top - 2, top + 2));
    QVERIFY(redIn(dip - 1, dip + 1, bottom - 2, bottom + 2));
    // Nothing else comes near those values.
    QVERIFY(!redIn(area.left(), spike - 4, area.top(), top + 20));
    const int gapFirst = int(plot.XOf(500000)) + 2;
    const int gapLast = int(plot.XOf(700000)) - 2;
    QVERIFY(gapLast > gapFirst + 50);
    QVERIFY(!redIn(gapFirst, gapLast, area.top(), area.bottom()));
    QVERIFY(redIn(gapFirst - 4, gapFirst - 2, area.top(), area.bottom()));
}

// A lane's graphs are its band's lower and upper edge, then its mean line. At a wide view the
// band is drawn and the line holds one point per column; zoomed in, the frames themselves with
// no band; a gap is a NaN break in both.
void TestTrendPlot::bandWhereFramesCrowdLineWhereSparse() {
    viewer::TrendSeries series{"Wavy", "V", QColor(0, 128, 0), {}, {}, {}};
    for (std::uint32_t i = 0; i < 20000; ++i) {
        viewer::TrendPoint point{};
        point.Time = std::int32_t(i * 60 + (i >= 10000 ? 36000 : 0));
        point.Value = std::sin(i / 2.0);  // a swing every 13 frames
        point.Row = i & 0x7FFFFFFFU;
        point.BreakBefore = i == 0 || i == 10000;
        series.Points.push_back(point);
    }
    TrendPlot plot;
    plot.resize(800, 300);
    plot.SetSeries({series});
    plot.SetSpan(0, series.Points.back().Time);
    plot.Picture();
    QCOMPARE(plot.graphCount(), 3);
    auto breaks = [&](QCPGraph* graph) {
        int nan = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            if (std::isnan(it->value)) ++nan;
        return nan;
    };
    QVERIFY(plot.graph(0)->visible() && plot.graph(1)->visible());
    const int columns = plot.LaneArea(0).width();
    QVERIFY(plot.graph(2)->dataCount() <= columns + 3);
    QCOMPARE(breaks(plot.graph(0)), 1);
    QCOMPARE(breaks(plot.graph(1)), 1);
    QCOMPARE(breaks(plot.graph(2)), 1);
    // The band spans the wave's swing, the mean lies inside it.
    QVERIFY(plot.graph(1)->data()->at(5)->value > 0.9);
    QVERIFY(plot.graph(0)->data()->at(5)->value < -0.9);

    // 31 frames across 800 pixels, the gap among them: plain lines, one point a frame.
    plot.SetView(9985 * 60, 9985 * 60 + 30 * 60 + 36000);
    plot.Picture();
    QVERIFY(!plot.graph(0)->visible() && !plot.graph(1)->visible());
    QCOMPARE(plot.graph(2)->dataCount(), 31 + 2 + 1);  // one beyond each edge, the break
    QCOMPARE(breaks(plot.graph(2)), 1);
}

void TestTrendPlot::statisticsOfAWideViewMatchEveryPoint_data() {
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::newRow("whole span") << 0.0 << 99990.0;
    QTest::newRow("runs cut at both ends") << 3337.0 << 81234.0;
    QTest::newRow("inside one run") << 505.0 << 565.0;
}

// The statistics box takes whole runs of points from their summaries; it must give what every
// point one by one gives.
void TestTrendPlot::statisticsOfAWideViewMatchEveryPoint() {
    QFETCH(double, first);
    QFETCH(double, last);
    viewer::TrendSeries series{"Noisy", "V", QColor(0, 0, 255), {}, {}, {}};
    std::uint32_t seed = 7;
    for (std::uint32_t i = 0; i < 10000; ++i) {
        seed = seed * 1103515245u + 12345u;
        viewer::TrendPoint point{};
        point.Time = std::int32_t(i * 10);
        point.Value = 1000 + (seed >> 16) % 5000 / 7.0;
        point.Row = i & 0x7FFFFFFFU;
        point.BreakBefore = i % 777 == 0;
        series.Points.push_back(point);
    }
    TrendPlot plot;
    plot.TimeText = [](double t) { return QString::number(t); };
    plot.SetSeries({series});
    plot.SetSpan(0, 99990);
    plot.SetView(first, last);
    QCOMPARE(plot.ViewFirst(), first);
    long long n = 0;
    double sum = 0, low = 1e300, high = -1e300;
    int lowTime = 0, highTime = 0;
    for (const viewer::TrendPoint& p : series.Points) {
        if (p.Time < first || p.Time > last) continue;
        ++n;
        sum += p.Value;
        if (p.Value < low) low = p.Value, lowTime = p.Time;
        if (p.Value > high) high = p.Value, highTime = p.Time;
    }
    const double mean = sum / double(n);
    double squares = 0;
    for (const viewer::TrendPoint& p : series.Points) {
        if (p.Time >= first && p.Time <= last) squares += (p.Value - mean) * (p.Value - mean);
    }
    const double sd = std::sqrt(squares / double(n - 1));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto number = [&](double v) { return locale.toString(v, 'f', 3); };
    QCOMPARE(plot.StatisticsLines(),
             QStringList{QString("Noisy: %1 points, min %2 at %3, max %4 at %5, mean %6, sd %7")
                             .arg(n)
                             .arg(number(low))
                             .arg(lowTime)
                             .arg(number(high))
                             .arg(highTime)
                             .arg(number(mean), number(sd))});
}

QTEST_MAIN(TestTrendPlot)
#include "test_trend_plot.moc"
