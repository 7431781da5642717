// The chart's saved picture: the name "Save Chart Image…" offers, a PNG as sharp as the screen
// (this program runs at two device pixels per pixel) and an SVG whose line stays in the plot.

#include "tests/viewer/chart_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/chart/line_chart.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using namespace chart_test;
using viewer::LineChart;

class TestChartImage : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    void offeredName_data();
    void offeredName();
    void offeredThroughTheMenu();
    void pngAtTheScreensPixelRatio();
    void svgLineCutToThePlot();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestChartImage::offeredName_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<int>("first");  // 0: the whole file
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("times");
    QTest::addColumn<QString>("offered");
    // Row r is 13:10:55 + (r - 1) minutes on 4 Dec 2009.
    QTest::newRow("whole file") << "EPS00" << 0 << 0 << true
                                << "EPS00_20091204T131055_20091204T144955.png";
    QTest::newRow("zoomed") << "EPS00" << 10 << 20 << true
                            << "EPS00_20091204T131955_20091204T132955.png";
    QTest::newRow("other characters made _")
        << "a/b c:d.e*\"\\" << 1 << 5 << true << "a_b_c_d_e____20091204T131055_20091204T131455.png";
    QTest::newRow("letters of any script, - and _ kept")
        << QString::fromUtf8("Temp-\u00dc_\u0394") << 1 << 5 << true
        << QString::fromUtf8("Temp-\u00dc_\u0394_20091204T131055_20091204T131455.png");
    QTest::newRow("no identifier")
        << "" << 1 << 5 << true << "chart_20091204T131055_20091204T131455.png";
    QTest::newRow("rows without times") << "EPS00" << 0 << 0 << false << "EPS00.png";
}

void TestChartImage::offeredName() {
    QFETCH(QString, identifier);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, times);
    QFETCH(QString, offered);
    LineChart chart;
    ShowChart(chart);
    if (times) {
        Fill(chart, Ramp(100));
    } else {
        chart.SetRowCount(100);
        chart.Draw();
    }
    chart.SetIdentifier(identifier);
    if (first > 0) chart.ZoomToRows(first, last);
    QCOMPARE(chart.SuggestedImageName(), offered);
}

void TestChartImage::offeredThroughTheMenu() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(100));
    chart.SetIdentifier(QStringLiteral("EPS00"));
    chart.ZoomToRows(10, 20);
    QStringList offered;
    chart.SetSaveChooser([&offered](QWidget*, const QString& suggested) {
        offered << suggested;
        return QString();
    });
    ExpectMenuPopupWarnings();
    QTest::mouseClick(&chart, Qt::RightButton, {}, AtRow(chart, 15));
    QMenu* menu = chart.Menu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QPoint at = menu->actionGeometry(chart.SaveImageAction()).center();
    QTest::mousePress(menu, Qt::LeftButton, {}, at);
    QTest::mouseRelease(menu, Qt::LeftButton, {}, at);
    WAIT_COMPARE(offered, QStringList{"EPS00_20091204T131955_20091204T132955.png"});
}

void TestChartImage::pngAtTheScreensPixelRatio() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(50));
    QCOMPARE(chart.screen()->devicePixelRatio(), 2.0);
    const QString path = dir_->filePath(QStringLiteral("chart.png"));
    QVERIFY(chart.SaveImage(path));
    QImage image;
    QVERIFY(image.load(path, "PNG"));
    // The chart's 777 pixels and the caption band above its 273, each two device pixels.
    QCOMPARE(image.width(), 2 * chart.width());
    QCOMPARE(image.height() % 2, 0);
    QVERIFY2(image.height() / 2 > chart.height() && image.height() / 2 < chart.height() + 40,
             qPrintable(QString::number(image.height())));
}

// The SVG writer keeps no clip: a zoomed line ran over the value axis' labels.
void TestChartImage::svgLineCutToThePlot() {
    LineChart chart;
    ShowChart(chart);
    Fill(chart, Ramp(100));
    chart.ZoomToRows(30, 50);
    const QString path = dir_->filePath(QStringLiteral("chart.svg"));
    QVERIFY(chart.SaveImage(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    const QList<QPointF> points = LinePoints(svg, chart.Line()->pen().color().name(QColor::HexRgb));
    QVERIFY2(points.size() >= 20, qPrintable(QString::number(points.size())));

    // The picture is the caption band, then the chart at its own size.
    QXmlStreamReader xml(svg);
    while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::StartElement &&
                             xml.name() == QLatin1String("svg"))) {
    }
    const QStringList box =
        xml.attributes().value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
    QCOMPARE(box.size(), 4);
    const qreal band = box[3].toDouble() - chart.height();
    const QRectF plot = QRectF(chart.axisRect()->rect()).translated(0, band);
    qreal left = plot.right();
    qreal right = plot.left();
    for (const QPointF& point : points) {
        QVERIFY2(
            plot.adjusted(-0.01, -0.01, 0.01, 0.01).contains(point),
            qPrintable(QStringLiteral("%1,%2 outside the plot").arg(point.x()).arg(point.y())));
        left = std::min(left, point.x());
        right = std::max(right, point.x());
    }
    // The rows just outside the zoom are joined to it up to the plot's edges.
    QVERIFY(left - plot.left() < 0.5);
    QVERIFY(plot.right() - right < 0.5);
}

int main(int argc, char** argv) {
    // A screen of two device pixels per pixel.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestChartImage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_chart_image.moc"
