#pragma once

// A chart of its own for the chart tests: shown on the offscreen platform, filled with rows a
// minute apart, and driven by points of its plot.

#include "decoding/date_time_text.h"
#include "viewer/line_chart.h"

#include <QApplication>
#include <QChart>
#include <QLineSeries>
#include <QLocale>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>

#include <cstdint>
#include <vector>

namespace chart_test {

using viewer::LineChart;

inline constexpr std::int32_t kStart = 1259932255;  // 2009-12-04 13:10:55

inline QString Visible(QString label) { return label.remove(QChar(0x200B)); }

// A popup menu asks the window system to raise it and to grab the keyboard, which the offscreen
// platform cannot do.
inline void ExpectMenuPopupWarnings() {
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
}

// The chart view sets size limits on its window, which the offscreen platform cannot pass on.
inline void ShowChart(LineChart& chart) {
    chart.resize(777, 273);
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    chart.show();
    if (!QTest::qWaitForWindowExposed(&chart)) qFatal("chart not exposed");
}

// Rows 1 .. values.size() with frames `interval` seconds apart from kStart, labelled "hh:mm".
inline void Fill(LineChart& chart, const std::vector<double>& values, int interval = 60) {
    const int rows = static_cast<int>(values.size());
    chart.SetRowCount(rows);
    std::vector<std::int32_t> times;
    for (int row = 1; row <= rows; ++row) {
        const std::int32_t t = kStart + interval * (row - 1);
        times.push_back(t);
        chart.SetRowValue(row, 1, values[static_cast<std::size_t>(row - 1)]);
        chart.SetRowLabel(row, QLocale().toString(*wod::UnixToDate(t), QStringLiteral("hh:mm")));
    }
    chart.Draw();
    chart.SetRowTimes(std::move(times));
}

inline std::vector<double> Ramp(int rows) {
    std::vector<double> values;
    for (int row = 1; row <= rows; ++row) values.push_back(row);
    return values;
}

// The widget point of a row and value.
inline QPoint At(const LineChart& chart, double row, double value) {
    const QPointF inChart = chart.chart()->mapToPosition(QPointF(row, value), chart.Series());
    return chart.mapFromScene(chart.chart()->mapToScene(inChart));
}

inline QPoint AtRow(const LineChart& chart, double row) {
    return At(chart, row, (chart.ValueAxis()->min() + chart.ValueAxis()->max()) / 2);
}

inline void Wheel(LineChart& chart, QPoint at, int delta) {
    const QPointF global = chart.viewport()->mapToGlobal(QPointF(at));
    QWheelEvent wheel(QPointF(at), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart.viewport(), &wheel);
}

}  // namespace chart_test
