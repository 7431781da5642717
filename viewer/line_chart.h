#pragma once

#include "viewer/chart_control.h"

#include <QChartView>
#include <QString>

#include <functional>
#include <vector>

class QCategoryAxis;
class QChart;
class QLineSeries;
class QValueAxis;

namespace viewer {

// The chart of the main window over Qt Charts: one line series of the row values against the
// row number, the row labels on a category axis at the chosen spacing, and a value axis fitted
// to the data. Hovering shows the nearest row; a drag across the plot zooms into those rows, a
// double-click or a right-click shows every row again.
class LineChart : public QChartView, public ChartControl {
    Q_OBJECT

public:
    explicit LineChart(QWidget* parent = nullptr);

    void SetAutoScale(bool on) override;
    void SetDivisionsPerLabel(int categories) override;
    void SetDivisionsPerTick(int categories) override;
    void SetRowCount(int rows) override;
    void SetRowValue(int row, int column, double value) override;
    void SetRowLabel(int row, const QString& label) override;
    void Draw() override;

    // What hovering over a row shows above its value; the row's label when not set.
    void SetHoverText(std::function<QString(int row)> text);

    bool AutoScale() const { return autoScale_; }
    int DivisionsPerLabel() const { return perLabel_; }
    int DivisionsPerTick() const { return perTick_; }
    int RowCount() const { return static_cast<int>(values_.size()); }
    double RowValue(int row) const;
    QString RowLabel(int row) const;

    // The row nearest to a point of the widget, 0 outside the plot or with no rows.
    int RowAt(QPoint position) const;
    // The hover text of a row: its time and its value.
    QString RowHoverText(int row) const;

    // Shows rows first .. last, with labels spaced for that many rows.
    void ZoomToRows(int first, int last);
    // Shows every row again, with the spacing as set.
    void ResetZoom();

    QLineSeries* Series() const { return series_; }
    QCategoryAxis* CategoryAxis() const { return axisX_; }
    QValueAxis* ValueAxis() const { return axisY_; }

    // Categories between labels when the chart chooses: a 1-2-5 step giving at most maxLabels.
    static int AutomaticSpacing(int rows, int maxLabels);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowRows(double low, double high, bool whole);
    void OnRangeChanged(qreal low, qreal high);
    int MaxLabels() const;

    QChart* chart_;
    QLineSeries* series_;
    QCategoryAxis* axisX_;
    QValueAxis* axisY_;
    std::vector<double> values_;
    std::vector<QString> labels_;
    std::function<QString(int row)> hoverText_;
    bool autoScale_ = true;
    int perLabel_ = 1;
    int perTick_ = 1;
    bool showing_ = false;
};

}  // namespace viewer
