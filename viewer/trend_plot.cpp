/*
 * Holds the state of the chart and answers questions about it: the series with their block
 * summaries, the units that define the axes, the span, the view and the hovered point. Mouse and
 * wheel events become SetView or SetHover calls, which store the change, ask for a repaint and
 * emit a signal; paintEvent then draws everything afresh through Render. The summaries and units
 * are built in SetSeries alone, so the points must not change by another way. SetSpan comes before
 * SetView, which keeps the view inside the span.
 */
#include "viewer/trend_plot.h"

#include "viewer/trend_axes.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

namespace {

// The narrowest view in seconds; SetSpan also stretches a shorter span to it, so the divisions by
// the view's width never meet zero.
constexpr double kMinViewSeconds = 60;
constexpr double kHitPixels = 8;

}  // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrendPlot"));
    // Moves must arrive with no button down, or hovering would not work.
    setMouseTracking(true);
    setMinimumSize(320, 200);
    // Qt then skips erasing the background, so Render has to fill its whole area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    TimeText = [](double time) {
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time), Qt::UTC),
                                  QStringLiteral("d MMM yyyy HH:mm:ss"));
    };
}

void TrendPlot::SetSeries(std::vector<TrendSeries> series) {
    series_ = std::move(series);
    blocks_.clear();
    for (const TrendSeries& s : series_) {
        std::vector<Block>& blocks = blocks_.emplace_back();
        // Only full runs get a block: 100 points give three, and the last four are read one by
        // one. Readers must therefore check that a whole run fits before they index blocks_.
        for (std::size_t first = 0; first + kBlockPoints <= s.Points.size();
             first += kBlockPoints) {
            Block block{s.Points[first].Value,
                        s.Points[first].Value,
                        s.Points[first].Time,
                        s.Points[first + kBlockPoints - 1].Time,
                        false,
                        0,
                        0,
                        static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(first)};
            for (std::size_t i = first; i < first + kBlockPoints; ++i) {
                const double v = s.Points[i].Value;
                // The strict comparison keeps the earliest point when the extreme occurs more than
                // once.
                if (v < block.Low) block.Low = v, block.LowIndex = static_cast<std::uint32_t>(i);
                if (v > block.High) block.High = v, block.HighIndex = static_cast<std::uint32_t>(i);
                // A break before the run's first point is left out, since Render handles that
                // point itself before it looks at the block.
                if (i > first && s.Points[i].BreakBefore) block.BreakInside = true;
                // Welford's update needs the difference from the old mean and from the new one.
                // Values 2, 4, 6 move the mean through 2, 3, 4 and M2 through 0, 2, 8.
                const double delta = v - block.Mean;
                block.Mean += delta / static_cast<double>(i - first + 1);
                block.M2 += delta * (v - block.Mean);
            }
            blocks.push_back(block);
        }
    }
    // Units keep the order in which they first appear; the position of a unit here is the index of
    // its axis.
    units_.clear();
    for (const TrendSeries& s : series_) {
        if (std::find(units_.begin(), units_.end(), s.Unit) == units_.end()) {
            units_.push_back(s.Unit);
        }
    }
    // The old hit indexes the replaced series. It is dropped without a Hovered signal.
    hover_ = {};
    update();
}

// Resets the view directly, so no ViewChanged is emitted here, unlike in SetView.
void TrendPlot::SetSpan(double first, double last) {
    spanFirst_ = first;
    spanLast_ = std::max(last, first + kMinViewSeconds);
    viewFirst_ = spanFirst_;
    viewLast_ = spanLast_;
    update();
}

void TrendPlot::SetView(double first, double last) {
    const double whole = spanLast_ - spanFirst_;
    // The inner minimum keeps the clamp's bounds in order when the span is under a minute, as it
    // is before the first SetSpan.
    double width = std::clamp(last - first, std::min(kMinViewSeconds, whole), whole);
    double centre = (first + last) / 2;
    first = centre - width / 2;
    // The width is settled first, then the view is shifted inside the span: in a span of 0 to
    // 1000, asking for 900 to 1100 gives 800 to 1000.
    first = std::clamp(first, spanFirst_, spanLast_ - width);
    // Panning against the end of the span lands here, without a repaint or a signal.
    if (first == viewFirst_ && first + width == viewLast_) return;
    viewFirst_ = first;
    viewLast_ = first + width;
    hover_ = {};
    update();
    emit ViewChanged();
}

// Scales the distance from t to each end, so t stays under pixel x unless SetView has to limit the
// result. In a view of 0 to 100, factor 0.8 at t = 25 gives 5 to 85, with t still a quarter of the
// way in.
void TrendPlot::ZoomAt(double x, double factor) {
    const double t = TimeAt(x);
    SetView(t - (t - viewFirst_) * factor, t + (viewLast_ - t) * factor);
}

void TrendPlot::PanBy(double pixels) {
    const double seconds = pixels * (viewLast_ - viewFirst_) / std::max(1, PlotArea().width());
    SetView(viewFirst_ + seconds, viewLast_ + seconds);
}

double TrendPlot::TimeAt(double x) const {
    const QRect plot = PlotArea();
    return viewFirst_ + (x - plot.left()) * (viewLast_ - viewFirst_) / std::max(1, plot.width());
}

// The inverse of TimeAt for the widget's own rectangle; neither limits its result to the plot.
double TrendPlot::XOf(double time) const {
    const QRect plot = PlotArea();
    return plot.left() + (time - viewFirst_) * plot.width() / (viewLast_ - viewFirst_);
}

QRect TrendPlot::PlotArea(const QRect& area) const {
    // Room for one axis is kept even without series. The left side takes the odd one: three units
    // reserve 138 pixels on the left and 74 on the right, matching the sides Render picks.
    const int axes = static_cast<int>(std::max<std::size_t>(units_.size(), 1));
    const int left = kMargin + kAxisWidth * ((axes + 1) / 2);
    const int right = kMargin + kAxisWidth * (axes / 2);
    // The time axis: its labels, then a line for its title.
    return area.adjusted(left, kLegendHeight, -right, -(kTimeAxisHeight + fontMetrics().height()));
}

int TrendPlot::AxisOf(const TrendSeries& series) const {
    return static_cast<int>(std::find(units_.begin(), units_.end(), series.Unit) - units_.begin());
}

std::pair<std::size_t, std::size_t> TrendPlot::VisibleRange(const TrendSeries& series) const {
    const auto& p = series.Points;
    auto lower = std::lower_bound(p.begin(), p.end(), viewFirst_,
                                  [](const TrendPoint& a, double t) { return a.Time < t; });
    auto upper = std::upper_bound(p.begin(), p.end(), viewLast_,
                                  [](double t, const TrendPoint& a) { return t < a.Time; });
    // The extra point on each side lets the line run to the plot's edges. With times 0, 10, 20, 30
    // and 40, a view of 12 to 28 returns the points at 10, 20 and 30. Callers that gather figures
    // must skip the outer ones by time.
    if (lower != p.begin()) --lower;
    if (upper != p.end()) ++upper;
    return {static_cast<std::size_t>(lower - p.begin()),
            static_cast<std::size_t>(upper - p.begin())};
}

// Finds the extremes of each unit over all its series in view, then widens them to round steps.
// The result always has High above Low, which the scaling in PointAt and Render divides by.
std::vector<TrendPlot::Axis> TrendPlot::Axes() const {
    std::vector<Axis> axes(units_.size());
    std::vector<double> low(units_.size(), std::numeric_limits<double>::infinity());
    std::vector<double> high(units_.size(), -std::numeric_limits<double>::infinity());
    for (std::size_t n = 0; n < series_.size(); ++n) {
        const TrendSeries& s = series_[n];
        const auto a = static_cast<std::size_t>(AxisOf(s));
        const auto [begin, end] = VisibleRange(s);
        for (std::size_t i = begin; i < end; ++i) {
            if (i % kBlockPoints == 0 && i + kBlockPoints <= end) {
                const Block& block = blocks_[n][i / kBlockPoints];
                // The range can include points outside the view, so the block's times are checked
                // too. A block with an infinite or NaN extreme is read point by point, to leave
                // out just the bad values.
                if (block.FirstTime >= viewFirst_ && block.LastTime <= viewLast_ &&
                    std::isfinite(block.Low) && std::isfinite(block.High)) {
                    low[a] = std::min(low[a], block.Low);
                    high[a] = std::max(high[a], block.High);
                    // The loop's own increment takes the last step past the run.
                    i += kBlockPoints - 1;
                    continue;
                }
            }
            const TrendPoint& pt = s.Points[i];
            if (pt.Time < viewFirst_ || pt.Time > viewLast_ || !std::isfinite(pt.Value)) continue;
            low[a] = std::min(low[a], pt.Value);
            high[a] = std::max(high[a], pt.Value);
        }
    }
    for (std::size_t a = 0; a < axes.size(); ++a) {
        axes[a].Unit = units_[a];
        double lo = low[a], hi = high[a];
        // With no usable point the bounds are still infinite and the wrong way round.
        if (!(lo <= hi)) lo = 0, hi = 1;
        // A flat line needs some height: 50 becomes 49.5 to 50.5, and rounding to steps of 0.2
        // makes that 49.4 to 50.6.
        if (lo == hi) {
            const double pad = std::max(std::abs(lo) * 0.01, 1e-6);
            lo -= pad;
            hi += pad;
        }
        const double step = NiceStep(hi - lo, 5);
        axes[a].Low = std::floor(lo / step) * step;
        axes[a].High = std::ceil(hi / step) * step;
    }
    return axes;
}

QStringList TrendPlot::StatisticsLines() const {
    QStringList lines;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto number = [&](double v) { return locale.toString(v, 'f', 3); };
    for (std::size_t n = 0; n < series_.size(); ++n) {
        const TrendSeries& s = series_[n];
        const auto [begin, end] = VisibleRange(s);
        // Welford's running mean and squared differences; a run of points inside the view whole
        // joins through its summary (Chan's combination).
        double count = 0, mean = 0, m2 = 0;
        const TrendPoint* low = nullptr;
        const TrendPoint* high = nullptr;
        for (std::size_t i = begin; i < end; ++i) {
            if (i % kBlockPoints == 0 && i + kBlockPoints <= end) {
                const Block& block = blocks_[n][i / kBlockPoints];
                if (block.FirstTime >= viewFirst_ && block.LastTime <= viewLast_) {
                    const double total = count + kBlockPoints;
                    // Joining 32 points of mean 10 with a block of mean 14 gives mean 12 and adds
                    // 16 * 32 * 32 / 64 = 256 to the squares, besides the block's own M2. With
                    // nothing counted yet, this just takes over the block's figures.
                    const double delta = block.Mean - mean;
                    mean += delta * kBlockPoints / total;
                    m2 += block.M2 + delta * delta * count * kBlockPoints / total;
                    count = total;
                    if (!low || block.Low < low->Value) low = &s.Points[block.LowIndex];
                    if (!high || block.High > high->Value) high = &s.Points[block.HighIndex];
                    i += kBlockPoints - 1;
                    continue;
                }
            }
            const TrendPoint& pt = s.Points[i];
            if (pt.Time < viewFirst_ || pt.Time > viewLast_) continue;
            count += 1;
            const double delta = pt.Value - mean;
            mean += delta / count;
            m2 += delta * (pt.Value - mean);
            if (!low || pt.Value < low->Value) low = &pt;
            if (!high || pt.Value > high->Value) high = &pt;
        }
        if (count == 0) {
            // A series without points still gets its line, because Render colours line i like
            // series i.
            lines << QStringLiteral("%1: no points").arg(s.Label);
            continue;
        }
        // One point has no sample deviation, and dividing by count - 1 would fail.
        const double sd = count > 1 ? std::sqrt(m2 / (count - 1)) : 0.0;
        lines << QStringLiteral("%1: %2 points, min %3 at %4, max %5 at %6, mean %7, sd %8")
                     .arg(s.Label)
                     .arg(static_cast<long long>(count))
                     .arg(number(low->Value), TimeText(low->Time), number(high->Value),
                          TimeText(high->Time), number(mean), number(sd));
    }
    return lines;
}

TrendPlot::Hit TrendPlot::PointAt(QPoint position) const {
    const QRect plot = PlotArea();
    if (!plot.contains(position) || series_.empty()) return {};
    const std::vector<Axis> axes = Axes();
    const double t = TimeAt(position.x());
    const double secondsPerPixel = (viewLast_ - viewFirst_) / std::max(1, plot.width());
    Hit best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < series_.size(); ++s) {
        const auto& p = series_[s].Points;
        const Axis& axis = axes[static_cast<std::size_t>(AxisOf(series_[s]))];
        auto it = std::lower_bound(p.begin(), p.end(), t,
                                   [](const TrendPoint& a, double time) { return a.Time < time; });
        // The candidates are the first point at or after t and the one before it; p.end() stands
        // for a missing one.
        for (auto candidate : {it, it == p.begin() ? p.end() : it - 1}) {
            if (candidate == p.end()) continue;
            const double dx = (candidate->Time - t) / secondsPerPixel;
            // Only the distance across is limited. The height just ranks the candidates, so a
            // point is found from anywhere in its column.
            if (std::abs(dx) > kHitPixels) continue;
            // This has to match the value scale in Render, or the hit would differ from what is
            // drawn.
            const double y = plot.bottom() -
                             (candidate->Value - axis.Low) / (axis.High - axis.Low) * plot.height();
            const double distance = std::hypot(dx, y - position.y());
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {static_cast<int>(s), static_cast<int>(candidate - p.begin())};
            }
        }
    }
    return best;
}

void TrendPlot::SetHover(Hit hit) {
    // Mouse moves come far more often than the hit changes, so repeats cause no repaint or signal.
    if (hit.Series == hover_.Series && hit.Index == hover_.Index) return;
    hover_ = hit;
    update();
    emit Hovered(hit);
}

void TrendPlot::SetStatisticsShown(bool on) {
    statisticsShown_ = on;
    update();
}

void TrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, rect());
}

void TrendPlot::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units; finer devices send fractions, which the power handles
    // smoothly. One notch up shows 80% of the view, one down 125%.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAt(event->position().x(), std::pow(0.8, steps));
    event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragX_ = event->position().x();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const double x = event->position().x();
        // Dragging to the right gives a negative shift, towards earlier times, so the chart
        // follows the pointer.
        PanBy(dragX_ - x);
        dragX_ = x;
        // Hovering rests during a drag.
        return;
    }
    SetHover(PointAt(event->position().toPoint()));
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        unsetCursor();
    }
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler would pass the event to mousePressEvent and start a drag.
    if (event->button() == Qt::LeftButton) ShowWholeSpan();
}

void TrendPlot::contextMenuEvent(QContextMenuEvent* event) {
    emit MenuRequested(event->globalPos(), event->pos());
}

// An empty hit removes the marker and tells listeners that the hover has ended.
void TrendPlot::leaveEvent(QEvent*) { SetHover({}); }

}  // namespace viewer
