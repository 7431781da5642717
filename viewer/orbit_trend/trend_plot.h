#pragma once

#include "viewer/chart/chart_statistics.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <qcustomplot.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace viewer {

// One point of a plotted channel: its time, its engineering value, the row of the timeline it
// came from, and whether the line breaks before it (a gap, or rows without a value).
struct TrendPoint {
    double Value;
    std::int32_t Time;
    std::uint32_t Row : 31;
    std::uint32_t BreakBefore : 1;
};

// One orbit (one file) of a plotted channel: its middle time and the minimum, mean and maximum
// of its values; the line breaks before it where it breaks before the orbit's first point.
struct TrendOrbit {
    double Time;
    double Low;
    double Mean;
    double High;
    bool BreakBefore;
};

// The warning and critical bounds of a lane's channel; a bound that is not set is infinite.
struct TrendLimits {
    double CriticalLow = -std::numeric_limits<double>::infinity();
    double WarningLow = -std::numeric_limits<double>::infinity();
    double WarningHigh = std::numeric_limits<double>::infinity();
    double CriticalHigh = std::numeric_limits<double>::infinity();
};

struct TrendSeries {
    QString Label;  // "Name [unit]", the lane's title
    QString Unit;   // the lane's value axis
    QColor Colour;
    std::vector<TrendPoint> Points;     // ascending time
    std::vector<TrendOrbit> Orbits;     // ascending time; drawn with the per-orbit summary
    std::optional<TrendLimits> Limits;  // drawn as light bands behind the data
};

// An excursion out of limits as the time axis marks it: its first and last frame time and
// whether it reached critical.
struct TrendMark {
    std::int32_t From;
    std::int32_t To;
    bool Critical;
};

// The chart of the trend window: each series in a lane of its own (its value axis with its
// unit, its title above), the lanes stacked over one time axis in UTC and lined up. Where more
// than one frame falls on a pixel column a lane draws the band from the column's minimum to its
// maximum with the mean as a line; where frames are sparse, the line alone. A vertical cursor
// through every lane follows the pointer. Wheel zooms around the pointer, a drag pans, a
// double-click shows the whole span, the mouse's back button goes back to the previous view.
class TrendPlot : public QCustomPlot {
    Q_OBJECT

public:
    explicit TrendPlot(QWidget* parent = nullptr);

    void SetSeries(std::vector<TrendSeries> series);
    const std::vector<TrendSeries>& Series() const { return series_; }
    // Hands the series back and shows none, for a caller that makes the next ones of them.
    std::vector<TrendSeries> TakeSeries();
    // The whole span the time axis can show; the view goes back to it.
    void SetSpan(double first, double last);
    double ViewFirst() const { return viewFirst_; }
    double ViewLast() const { return viewLast_; }
    // Shows the range, held inside the span; the view before it is not remembered.
    void SetView(double first, double last);
    // Shows the whole span, remembering the view before it.
    void ShowWholeSpan();
    // Zooms by factor (below 1: in) around the time at pixel x of the widget.
    void ZoomAt(double x, double factor);
    // Moves the view by the given pixels of the plot (positive: towards later times).
    void PanBy(double pixels);
    // Shows the range, remembering the view before it for Zoom Back.
    void ZoomTo(double first, double last);
    // Goes back to the view before the last zoom, pan or reset; false when there is none.
    bool ZoomBack();
    bool CanZoomBack() const { return !history_.empty(); }

    // Each lane shows the orbits' minimum, mean and maximum in place of the frames.
    void SetPerOrbit(bool on);
    bool PerOrbit() const { return perOrbit_; }

    // A point of a series: its index, or -1 for none.
    struct Hit {
        int Series = -1;
        int Index = -1;
    };
    // The point of the lane under a position nearest in time to it, within half an interval.
    Hit PointAt(QPoint position) const;
    // The point of a series nearest to the time, within half the interval of its frames;
    // -1 for none.
    int NearestPoint(int series, double time) const;

    // The excursions marked along the bottom of the lowest lane, amber for warning and red for
    // critical; where several share a pixel column the critical one shows.
    void SetMarks(std::vector<TrendMark> marks);
    const std::vector<TrendMark>& Marks() const { return marks_; }
    // Whether the lane draws its channel's limit bands.
    bool HasLimitBands(int lane) const;
    // The colours of the bands and marks: amber for warning, red for critical.
    static QColor LevelColour(bool critical);

    // The cursor: a vertical line through every lane at the time; NaN hides it.
    void SetCursorTime(double time);
    double CursorTime() const { return cursorTime_; }

    // Per lane, the statistics over the visible range in its corner.
    void SetStatisticsShown(bool on);
    bool StatisticsShown() const { return statisticsShown_; }
    // Per series: points, minimum (and its time), maximum (and its time), mean and sample
    // standard deviation of the visible range, one line each.
    QStringList StatisticsLines() const;

    // The chart at the widget's size: into a QCustomPlot painter of any device (an image, an
    // SVG), or as an image of the given pixel ratio.
    void Render(QCPPainter& painter);
    QImage Picture(double pixelRatio = 1);

    // The time of pixel x of the widget, and back.
    double TimeAt(double x) const;
    double XOf(double time) const;
    // The lanes' plotting areas, all of them or one.
    QRect PlotArea() const;
    QRect LaneArea(int lane) const;
    QCPAxis* ValueAxis(int lane) const;

    // The time text of the readouts and the statistics.
    std::function<QString(double time)> TimeText;
    // Under the time axis: every time the program shows is UTC.
    static constexpr char kTimeAxisTitle[] = "Time (UTC)";

signals:
    // The pointer moved over the lanes to the time, or left them (NaN).
    void CursorMoved(double time);
    void MenuRequested(QPoint globalPosition, QPoint position);
    void ViewChanged();
    void ZoomBackChanged(bool possible);

protected:
    void updateLayout() override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Lane {
        QCPAxisRect* Rect;
        QCPGraph* Low;
        QCPGraph* High;
        QCPGraph* Mean;
        QCPItemLine* Cursor;
        QCPItemText* Statistics;
        bool Bands;
    };
    // A summary of each run of kBlockPoints points of a series, so that a column holding whole
    // runs (at a wide view) takes them without visiting their points.
    static constexpr std::size_t kBlockPoints = 32;
    struct Block {
        StatisticsSum Sum;
        double KeyMean;
        std::int32_t FirstTime;
        std::int32_t LastTime;
        bool BreakInside;  // a point after the first breaks the line
    };

    void BuildLanes();
    void ApplyView(double first, double last, bool remember);
    void OnTimeRangeChanged(const QCPRange& range);
    void RefreshLanes();
    void FillLane(std::size_t n);
    void UpdateTimeFormat();
    void PlaceCursor();
    // Lays the chart out for the widget's size and the view when either changed.
    void EnsureLayout() const;
    void Remember(double first, double last);
    int LaneAt(QPointF position) const;

    std::vector<TrendSeries> series_;
    std::vector<TrendMark> marks_;
    std::vector<std::vector<Block>> blocks_;
    std::vector<double> intervals_;  // per series, the shortest step between its frames
    std::vector<Lane> lanes_;
    QCPMarginGroup* margins_ = nullptr;
    QSharedPointer<QCPAxisTickerDateTime> timeTicker_;
    std::vector<std::pair<double, double>> history_;
    double spanFirst_ = 0;
    double spanLast_ = 1;
    double viewFirst_ = 0;
    double viewLast_ = 1;
    double pressFirst_ = 0;
    double pressLast_ = 1;
    double cursorTime_ = std::numeric_limits<double>::quiet_NaN();
    int filledWidth_ = -1;
    bool dirty_ = true;
    bool statisticsShown_ = false;
    bool perOrbit_ = false;
    bool settingRange_ = false;
};

}  // namespace viewer
