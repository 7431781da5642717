#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace viewer {

// One point of a plotted channel: its time, its engineering value, the row of the timeline it
// came from, and whether the line breaks before it (a gap, or rows without a value).
struct TrendPoint {
    double Value;
    std::int32_t Time;
    std::uint32_t Row : 31;
    std::uint32_t BreakBefore : 1;
};

struct TrendSeries {
    QString Label;  // "Name [unit]", the legend's text
    QString Unit;   // series of one unit share a value axis
    QColor Colour;
    std::vector<TrendPoint> Points;  // ascending time
};

// The chart of the trend window: up to four channels against time, one value axis per unit,
// a time axis with round labels. Each series is drawn as at most four points per pixel column
// (first, minimum, maximum, last of the column), so the cost of a redraw follows the width, not
// the count of frames. Wheel zooms around the pointer, a drag pans, a double-click shows the
// whole span.
class TrendPlot : public QWidget {
    Q_OBJECT

public:
    explicit TrendPlot(QWidget* parent = nullptr);

    void SetSeries(std::vector<TrendSeries> series);
    const std::vector<TrendSeries>& Series() const { return series_; }
    // The whole span the time axis can show; the view goes back to it.
    void SetSpan(double first, double last);
    double ViewFirst() const { return viewFirst_; }
    double ViewLast() const { return viewLast_; }
    void SetView(double first, double last);
    void ShowWholeSpan() { SetView(spanFirst_, spanLast_); }
    // Zooms by factor (below 1: in) around the time at pixel x of the widget.
    void ZoomAt(double x, double factor);
    // Moves the view by the given pixels of the plot (positive: towards later times).
    void PanBy(double pixels);

    // The point nearest to a position of the widget, within a few pixels across: its series
    // and index, or -1 for none.
    struct Hit {
        int Series = -1;
        int Index = -1;
    };
    Hit PointAt(QPoint position) const;
    void SetHover(Hit hit);

    // The box of statistics over the visible range, in a corner of the plot.
    void SetStatisticsShown(bool on);
    bool StatisticsShown() const { return statisticsShown_; }
    // Per series: points, minimum (and its time), maximum (and its time), mean and sample
    // standard deviation of the visible range, one line each.
    QStringList StatisticsLines() const;

    // Draws the chart into a rectangle of any paint device (the widget, an image, an SVG).
    void Render(QPainter& painter, const QRect& area) const;
    // The time of pixel x of the widget, and back.
    double TimeAt(double x) const;
    double XOf(double time) const;
    QRect PlotArea() const { return PlotArea(rect()); }

    // The time text of the axis labels and the readouts.
    std::function<QString(double time)> TimeText;
    // Under the time axis: every time the program shows is UTC.
    static constexpr char kTimeAxisTitle[] = "Time (UTC)";

signals:
    void Hovered(viewer::TrendPlot::Hit hit);
    void MenuRequested(QPoint globalPosition, QPoint position);
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The layout in pixels: the width of each value axis, the legend's and the time axis'
    // heights, the margin around the plot.
    static constexpr int kAxisWidth = 64;
    static constexpr int kLegendHeight = 26;
    static constexpr int kTimeAxisHeight = 34;
    static constexpr int kMargin = 10;

    struct Axis {
        QString Unit;
        double Low = 0;
        double High = 1;
    };
    QRect PlotArea(const QRect& area) const;
    std::vector<Axis> Axes() const;
    int AxisOf(const TrendSeries& series) const;
    // The index range of a series' points inside the view, one point beyond each end.
    std::pair<std::size_t, std::size_t> VisibleRange(const TrendSeries& series) const;

    // A summary of each run of kBlockPoints points of a series, so that a column holding whole
    // runs (at a wide view) is filled without visiting their points.
    static constexpr std::size_t kBlockPoints = 32;
    struct Block {
        double Low;
        double High;
        std::int32_t FirstTime;
        std::int32_t LastTime;
        bool BreakInside;  // a point after the first breaks the line
        double Mean;
        double M2;                // sum of squared differences from the mean
        std::uint32_t LowIndex;   // first point of the minimum
        std::uint32_t HighIndex;  // first point of the maximum
    };

    std::vector<TrendSeries> series_;
    std::vector<std::vector<Block>> blocks_;
    std::vector<QString> units_;
    double spanFirst_ = 0;
    double spanLast_ = 1;
    double viewFirst_ = 0;
    double viewLast_ = 1;
    Hit hover_;
    bool statisticsShown_ = false;
    bool dragging_ = false;
    double dragX_ = 0;
};

}  // namespace viewer

Q_DECLARE_METATYPE(viewer::TrendPlot::Hit)
