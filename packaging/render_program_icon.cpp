// render_program_icon OUTDIR: writes the program's icon, drawn by the same code as the window's
// icon, as the hicolor theme's files: OUTDIR/<N>x<N>/apps/NAME.png for each installed size and
// OUTDIR/scalable/apps/NAME.svg. It needs no display: the build runs it on the offscreen platform.

#include "viewer/toolkit/program_pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>

namespace {

constexpr char kIconName[] = "vexal-wod-decoder";
constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
// The scalable icon's drawing area, in its own units.
constexpr int kScalableSize = 256;

bool Fail(const QString& message) {
    std::fprintf(stderr, "render_program_icon: %s\n", qPrintable(message));
    return false;
}

bool MakeFolder(const QString& folder) {
    return QDir().mkpath(folder) || Fail(QStringLiteral("cannot make %1").arg(folder));
}

bool WritePng(const QString& root, int size) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    if (!MakeFolder(folder)) return false;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        viewer::DrawProgramIcon(painter, size);
    }
    const QString path = QStringLiteral("%1/%2.png").arg(folder, QLatin1String(kIconName));
    return image.save(path, "PNG") || Fail(QStringLiteral("cannot write %1").arg(path));
}

bool WriteSvg(const QString& root) {
    const QString folder = root + QStringLiteral("/scalable/apps");
    if (!MakeFolder(folder)) return false;
    const QString path = QStringLiteral("%1/%2.svg").arg(folder, QLatin1String(kIconName));
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(kScalableSize, kScalableSize));
    svg.setViewBox(QRect(0, 0, kScalableSize, kScalableSize));
    // kScalableSize pixels on a screen of 96 dots per inch.
    svg.setResolution(96);
    svg.setTitle(QStringLiteral("Vexal WOD Telemetry Decoder"));
    svg.setDescription(QStringLiteral("A small satellite with its two solar wings"));
    QPainter painter;
    if (!painter.begin(&svg)) return Fail(QStringLiteral("cannot write %1").arg(path));
    viewer::DrawProgramIcon(painter, kScalableSize);
    return painter.end() || Fail(QStringLiteral("cannot write %1").arg(path));
}

}  // namespace

int main(int argc, char* argv[]) {
    // The painter's state, written into the SVG file, wants the application's default font.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: render_program_icon OUTDIR\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int size : kSizes) {
        if (!WritePng(root, size)) return 1;
    }
    return WriteSvg(root) ? 0 : 1;
}
