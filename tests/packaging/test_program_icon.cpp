// The icon files the build draws for the desktop: every size at its size, transparent around the
// satellite, and the scalable icon showing the same picture as the largest PNG.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

QString ToolPath() { return qEnvironmentVariable("VEXAL_RENDER_PROGRAM_ICON"); }

// The share of pixels whose alpha is above half.
double Coverage(const QImage& image) {
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 127;
    }
    return double(opaque) / (image.width() * image.height());
}

}  // namespace

class TestProgramIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pngAtEachSize_data();
    void pngAtEachSize();
    void scalableIconShowsTheSamePicture();
    void unwritableFolderFails();

private:
    QTemporaryDir folder_;
};

void TestProgramIcon::initTestCase() {
    QVERIFY(folder_.isValid());
    QProcess tool;
    tool.start(ToolPath(), {folder_.path()});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(tool.readAllStandardError(), QByteArray());
}

void TestProgramIcon::pngAtEachSize_data() {
    QTest::addColumn<int>("size");
    for (const int size : {16, 32, 48, 64, 128, 256}) QTest::addRow("%d", size) << size;
}

void TestProgramIcon::pngAtEachSize() {
    QFETCH(int, size);
    const QImage image(
        folder_.filePath(QStringLiteral("%1x%1/apps/vexal-wod-decoder.png").arg(size)));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)}) {
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
    }
    // The satellite covers a good part of the square at every size.
    const double coverage = Coverage(image);
    QVERIFY2(coverage > 0.2 && coverage < 0.8, qPrintable(QString::number(coverage)));
}

void TestProgramIcon::scalableIconShowsTheSamePicture() {
    QSvgRenderer svg(folder_.filePath("scalable/apps/vexal-wod-decoder.svg"));
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox(), QRect(0, 0, 256, 256));

    QImage drawn(256, 256, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        svg.render(&painter);
    }
    const QImage png = QImage(folder_.filePath("256x256/apps/vexal-wod-decoder.png"))
                           .convertToFormat(QImage::Format_ARGB32);
    // Edges may be smoothed differently; the shapes and colours must agree.
    long long difference = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = png.pixel(x, y);
            difference += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b)) +
                          std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    }
    const double perPixel = double(difference) / (256 * 256);
    QVERIFY2(perPixel < 8, qPrintable(QString::number(perPixel)));
}

void TestProgramIcon::unwritableFolderFails() {
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // A file where the folder would go.
    const QString blocked = scratch.filePath("icons");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcess tool;
    tool.start(ToolPath(), {blocked});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(tool.readAllStandardError().startsWith("render_program_icon: cannot make "));
}

QTEST_MAIN(TestProgramIcon)
#include "test_program_icon.moc"
