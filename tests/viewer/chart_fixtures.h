/*
 * Sets up a chart for a test and turns data positions into mouse positions on it. A test shows the
 * chart, fills it with rows, takes a widget point from a row and a value, and sends events there.
 * The points are worked out from the chart's current axes, so they hold only until its size or
 * axis ranges change. What was drawn is checked by another way: the polylines are read back out of
 * an SVG picture.
 */
#pragma once

// A chart of its own for the chart tests: shown on the offscreen platform, filled with rows a
// minute apart, and driven by points of its plot.

#include "decoding/date_time_text.h"
#include "viewer/chart/line_chart.h"

#include <QApplication>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QStringList>
#include <QTest>
#include <QTransform>
#include <QWheelEvent>
#include <QXmlStreamReader>

#include <cstdint>
#include <vector>

namespace chart_test {

using viewer::LineChart;

inline constexpr std::int32_t kStart = 1259932255;  // 2009-12-04 13:10:55

// A popup menu asks the window system to raise it and to grab the keyboard, which the offscreen
// platform cannot do.
inline void ExpectMenuPopupWarnings() {
    // Qt Test fails a test when a message announced here never arrives, so this belongs right
    // before an action that opens one menu.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
}

inline void ShowChart(LineChart& chart) {
    chart.resize(777, 273);
    chart.show();
    if (!QTest::qWaitForWindowExposed(&chart)) qFatal("chart not exposed");
}

// Rows 1 .. values.size() with frames `interval` seconds apart from kStart, labelled "hh:mm".
inline void Fill(LineChart& chart, const std::vector<double>& values, int interval = 60) {
    const int rows = static_cast<int>(values.size());
    chart.SetRowCount(rows);
    std::vector<std::int32_t> times;
    for (int row = 1; row <= rows; ++row) {
        // Row 1 falls on kStart itself. With the default interval row 2 is at 13:11:55 and gets
        // the label "13:11".
        const std::int32_t t = kStart + interval * (row - 1);
        times.push_back(t);
        chart.SetRowValue(row, 1, values[static_cast<std::size_t>(row - 1)]);
        chart.SetRowLabel(row, QLocale().toString(*wod::UnixToDate(t), QStringLiteral("hh:mm")));
    }
    chart.Draw();
    chart.SetRowTimes(std::move(times));
}

// The points of every polyline drawn in the line's colour, in the picture's coordinates.
inline QList<QPointF> LinePoints(const QByteArray& svg, const QString& colour) {
    QList<QPointF> points;
    QXmlStreamReader xml(svg);
    struct Group {
        bool Line;
        QTransform Transform;
    };
    QList<Group> groups;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("g")) {
            // A group without a stroke of its own takes over its parent's answer. The transform is
            // not taken over: points are mapped by the matrix of the innermost group alone.
            Group group{!groups.isEmpty() && groups.last().Line, QTransform()};
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.hasAttribute(QLatin1String("stroke")))
                group.Line = attributes.value(QLatin1String("stroke")) == colour;
            QString matrix = attributes.value(QLatin1String("transform")).toString();
            if (matrix.startsWith(QLatin1String("matrix("))) {
                // Cuts the seven characters of "matrix(" and the closing bracket, so
                // "matrix(1,0,0,1,5,8)" leaves six numbers, a shift by 5 and 8. Without six
                // numbers the transform stays the identity.
                matrix = matrix.mid(7).chopped(1);
                const QStringList m = matrix.split(QLatin1Char(','));
                if (m.size() == 6) {
                    group.Transform = QTransform(m[0].toDouble(), m[1].toDouble(), m[2].toDouble(),
                                                 m[3].toDouble(), m[4].toDouble(), m[5].toDouble());
                }
            }
            groups << group;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
            if (!groups.isEmpty()) groups.removeLast();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("polyline") &&
                   !groups.isEmpty() && groups.last().Line) {
            const QStringList pairs = xml.attributes()
                                          .value(QLatin1String("points"))
                                          .toString()
                                          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& pair : pairs) {
                const QStringList xy = pair.split(QLatin1Char(','));
                if (xy.size() == 2)
                    points << groups.last().Transform.map(
                        QPointF(xy[0].toDouble(), xy[1].toDouble()));
            }
        }
    }
    return points;
}

// Row r gets the value r, so Ramp(3) is 1, 2, 3.
inline std::vector<double> Ramp(int rows) {
    std::vector<double> values;
    for (int row = 1; row <= rows; ++row) values.push_back(row);
    return values;
}

// The widget point of a row and value.
inline QPoint At(const LineChart& chart, double row, double value) {
    return QPointF(chart.xAxis->coordToPixel(row), chart.yAxis->coordToPixel(value)).toPoint();
}

// Halfway up the value axis, for tests in which only the row matters.
inline QPoint AtRow(const LineChart& chart, double row) {
    return At(chart, row, chart.yAxis->range().center());
}

inline void Wheel(LineChart& chart, QPoint at, int delta) {
    const QPointF global = chart.mapToGlobal(QPointF(at));
    // Only the angle delta is set, in which one notch of a common wheel is 120. sendEvent returns
    // after the chart has handled the event, so the caller can check the result at once.
    QWheelEvent wheel(QPointF(at), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
}

}  // namespace chart_test
