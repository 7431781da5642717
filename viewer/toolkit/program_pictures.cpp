/*
 * Paints the program's icon and the orbit picture in code, without image files. Both use
 * DrawSatellite, which works in fractions of the size it is given, so one drawing serves every
 * scale. The icon path runs from ProgramIcon through IconPixmap to DrawProgramIcon, which also
 * accepts a caller's painter. The helpers that draw on a caller's painter save and restore its
 * state.
 */
#include "viewer/toolkit/program_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Draws the satellite centred on the origin, body about `size` wide, rotated by `angle`.
void DrawSatellite(QPainter& painter, QPointF centre, qreal size, qreal angle) {
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);
    // Wing tip to wing tip the satellite spans 0.36 + 2 × 0.30 = 0.96 of size, so it nearly fills
    // a square of that side.
    const qreal body = size * 0.36;
    const qreal wingLength = size * 0.30;
    const qreal wingHeight = size * 0.22;

    // The outline never gets thinner than one unit: sizes up to 40 use 1, size 128 uses 3.2.
    painter.setPen(QPen(QColor(40, 40, 40), std::max<qreal>(1.0, size / 40)));
    // The boom goes first, so the wings and body cover it and it shows only in the gaps. Each gap
    // is 15% of a wing's length, 4.5 units at size 100.
    painter.drawLine(QPointF(-body / 2 - wingLength, 0), QPointF(body / 2 + wingLength, 0));
    QLinearGradient wing(0, -wingHeight / 2, 0, wingHeight / 2);
    wing.setColorAt(0, QColor(70, 110, 200));
    wing.setColorAt(1, QColor(20, 40, 120));
    painter.setBrush(wing);
    painter.drawRect(
        QRectF(-body / 2 - wingLength, -wingHeight / 2, wingLength * 0.85, wingHeight));
    painter.drawRect(
        QRectF(body / 2 + wingLength * 0.15, -wingHeight / 2, wingLength * 0.85, wingHeight));

    QLinearGradient gold(-body / 2, -body / 2, body / 2, body / 2);
    gold.setColorAt(0, QColor(250, 215, 110));
    gold.setColorAt(1, QColor(190, 140, 30));
    painter.setBrush(gold);
    painter.drawRect(QRectF(-body / 2, -body / 2, body, body));

    // The telemetry antenna.
    painter.drawLine(QPointF(0, -body / 2), QPointF(0, -body / 2 - size * 0.2));
    painter.setBrush(QColor(200, 30, 30));
    painter.drawEllipse(QPointF(0, -body / 2 - size * 0.2), size * 0.04, size * 0.04);
    painter.restore();
}

QPixmap IconPixmap(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so it must be cleared before the drawing, which
    // leaves its background untouched.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawProgramIcon(painter, size);
    return pixmap;
}

}  // namespace

void DrawProgramIcon(QPainter& painter, int size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre sits 6% below the middle because the antenna makes the figure taller above the
    // body than below it.
    DrawSatellite(painter, QPointF(size / 2.0, size / 2.0 + size * 0.06), size * 1.0, -20);
    painter.restore();
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn afresh instead of scaled from one image, which keeps the outlines crisp
    // in the small ones.
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(IconPixmap(size));
    return icon;
}

QPixmap OrbitPicture(QSize size) {
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), size);

    painter.fillRect(area, QColor(8, 12, 40));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 230, 255));
    // A fixed scatter of stars, the same on every showing.
    unsigned seed = 12345;
    // The unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The
    // shift drops the low bits, which repeat quickly in such a generator; the remainder gives 0 to
    // 0.999 of the width or height, so the pattern scales with the picture.
    for (int star = 0; star < 40; ++star) {
        seed = seed * 1103515245u + 12345u;
        const qreal x = (seed >> 8) % 1000 / 1000.0 * area.width();
        seed = seed * 1103515245u + 12345u;
        const qreal y = (seed >> 8) % 1000 / 1000.0 * area.height();
        painter.drawEllipse(QPointF(x, y), 0.7, 0.7);
    }

    // For a 200 by 100 picture the Earth is centred at (90, 60) with radius 28.
    const QPointF earthCentre(area.width() * 0.45, area.height() * 0.6);
    const qreal earthRadius = std::min(area.width(), area.height()) * 0.28;
    // The bright centre lies up and to the left, so the globe darkens towards the lower right.
    QRadialGradient earth(earthCentre - QPointF(earthRadius / 3, earthRadius / 3),
                          earthRadius * 1.4);
    earth.setColorAt(0, QColor(90, 170, 255));
    earth.setColorAt(1, QColor(10, 50, 140));
    painter.setBrush(earth);
    painter.drawEllipse(earthCentre, earthRadius, earthRadius);

    painter.setBrush(QColor(50, 140, 60));
    QPainterPath land;
    land.addEllipse(earthCentre + QPointF(-earthRadius * 0.35, -earthRadius * 0.2),
                    earthRadius * 0.35, earthRadius * 0.22);
    land.addEllipse(earthCentre + QPointF(earthRadius * 0.3, earthRadius * 0.35),
                    earthRadius * 0.25, earthRadius * 0.3);
    painter.drawPath(land);

    // The orbit, tilted, with the satellite on it.
    painter.save();
    painter.translate(earthCentre);
    painter.rotate(-25);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 220, 120), 1.2, Qt::DashLine));
    const qreal orbitX = earthRadius * 1.55;
    const qreal orbitY = earthRadius * 0.6;
    painter.drawEllipse(QPointF(0, 0), orbitX, orbitY);
    painter.restore();

    const qreal theta = -2.3;
    // The painter's tilt is already undone here, so the point on the ellipse is tilted separately.
    // Both angles must stay equal or the satellite leaves its orbit. At -2.3 radians it comes out
    // about 1.1 Earth radii left of the Earth's centre, almost level with it.
    const QPointF onOrbit(orbitX * std::cos(theta), orbitY * std::sin(theta));
    QTransform tilt;
    tilt.rotate(-25);
    DrawSatellite(painter, earthCentre + tilt.map(onOrbit), earthRadius * 0.55, -25);
    return pixmap;
}

}  // namespace viewer
