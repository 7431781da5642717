/*
 * Draws several channels as lanes stacked over one shared time axis, with limit bands, excursion
 * marks, a cursor and a statistics box per lane. SetSeries summarises the points in fixed-size
 * blocks and rebuilds the lanes. Zooming, panning, dragging and the wheel all end in ApplyView,
 * which keeps the view inside the span, sets it on every lane and marks the lanes dirty. The
 * graphs are refilled later, in updateLayout, once the pixel width is known, so geometry queries
 * call EnsureLayout first. The lanes, the series, their blocks and their intervals share one
 * index, except that a plot without series still has one empty lane.
 */
#include "viewer/orbit_trend/trend_plot.h"

#include "viewer/chart/chart_elements.h"
#include "viewer/chart/chart_statistics.h"
#include "viewer/chart/column_envelope.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace viewer {

namespace {

// Also the least span SetSpan accepts, and the interval assumed for a channel that has no two
// joined points at different times.
constexpr double kMinViewSeconds = 60;
constexpr std::size_t kMaxHistory = 100;
// As a cursor time it means that there is no cursor.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The light fill of a band and the edge that keeps a one-column spike visible.
QColor BandFill(QColor colour) {
    colour.setAlpha(60);
    return colour;
}
QColor BandEdge(QColor colour) {
    colour.setAlpha(110);
    return colour;
}

// A lane's limit bands behind its data: light amber between a warning and its critical bound,
// light red beyond a critical bound, over the lane's whole width; an unset bound reaches the edge.
void AddLimitBands(QCPAxisRect* rect, const TrendLimits& limits) {
    // The comparison is written so that an empty, reversed or NaN range draws nothing. With
    // CriticalLow at minus infinity and WarningLow at 10, the red band is skipped and the amber
    // one runs from the bottom edge up to 10.
    const auto band = [rect](double low, double high, bool critical) {
        if (!(low < high)) return;
        // The plot owns the item from here on, and clearItems() in BuildLanes deletes it.
        auto* item = new QCPItemRect(rect->parentPlot());
        item->setLayer(QStringLiteral("limits"));
        item->setSelectable(false);
        item->setClipAxisRect(rect);
        item->setPen(Qt::NoPen);
        QColor fill = TrendPlot::LevelColour(critical);
        fill.setAlpha(critical ? 40 : 45);
        item->setBrush(fill);
        for (auto [corner, x, value] :
             {std::tuple(item->topLeft, 0.0, high), std::tuple(item->bottomRight, 1.0, low)}) {
            corner->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            corner->setAxisRect(rect);
            corner->setTypeX(QCPItemPosition::ptAxisRectRatio);
            corner->setTypeY(std::isinf(value) ? QCPItemPosition::ptAxisRectRatio
                                               : QCPItemPosition::ptPlotCoords);
            // In axis-rect ratios y grows downwards, so plus infinity is 0 (the top edge) and
            // minus infinity is 1 (the bottom). A finite bound stays in plot coordinates and
            // follows the value axis when its range changes.
            corner->setCoords(x, std::isinf(value) ? (value > 0 ? 0.0 : 1.0) : value);
        }
    };
    const double inf = std::numeric_limits<double>::infinity();
    band(-inf, limits.CriticalLow, true);
    band(limits.CriticalLow, limits.WarningLow, false);
    band(limits.WarningHigh, limits.CriticalHigh, false);
    band(limits.CriticalHigh, inf, true);
}

// The excursions along the bottom of a lane: a short bar over each pixel column an excursion
// touches, red where one of them reached critical, else amber.
class ExcursionMarks : public QCPAbstractItem {
public:
    static constexpr int kHeight = 5;
    // Keeps a reference to the caller's vector, not a copy: SetMarks can replace the contents and
    // just replot, but the vector must outlive this item.
    ExcursionMarks(QCustomPlot* plot, QCPAxisRect* rect, const std::vector<TrendMark>& marks)
        : QCPAbstractItem(plot), rect_(rect), marks_(marks) {
        setClipAxisRect(rect);
        setClipToAxisRect(true);
        setSelectable(false);
        setLayer(QStringLiteral("marks"));
    }
    // A negative distance tells QCustomPlot that the item is not hit, so the marks take no clicks.
    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

protected:
    void draw(QCPPainter* painter) override {
        const QRect area = rect_->rect();
        const QCPAxis* time = rect_->axis(QCPAxis::atBottom);
        if (area.width() <= 0) return;
        painter->setPen(Qt::NoPen);
        // The critical ones over the warnings that share their columns.
        for (const bool critical : {false, true}) {
            for (const TrendMark& mark : marks_) {
                // Each pass draws one level, and marks wholly outside the visible time are
                // skipped. One that reaches in from outside is kept and cut at the lane's edges by
                // the clamp below.
                if (mark.Critical != critical || mark.To < time->range().lower ||
                    mark.From > time->range().upper)
                    continue;
                const auto column = [&](double t) {
                    return std::clamp(static_cast<int>(std::floor(time->coordToPixel(t))),
                                      area.left(), area.right());
                };
                const int from = column(mark.From);
                // The added 1 gives an excursion that starts and ends in the same column a bar one
                // pixel wide. QRect::bottom() is the last row inside, so with a bottom of 104 and
                // a height of 5 the bar covers rows 100 to 104.
                painter->fillRect(
                    QRect(from, area.bottom() + 1 - kHeight, column(mark.To) - from + 1, kHeight),
                    TrendPlot::LevelColour(critical));
            }
        }
    }

private:
    QCPAxisRect* rect_;
    const std::vector<TrendMark>& marks_;
};

// The elements of a vector in time order from first to last, with one more on either side, so
// that a line runs on to the edges.
template <typename Element>
std::pair<std::size_t, std::size_t> Around(const std::vector<Element>& v, double first,
                                           double last) {
    // The vector must be sorted by time. For times 0, 10, 20, 30 and a view from 12 to 18 both
    // searches stop at index 2, and the widening below gives the half-open range 1 to 3, the
    // points at 10 and 20. A view between two points therefore still gets its line. An empty
    // vector gives an empty range.
    auto lower = std::lower_bound(v.begin(), v.end(), first,
                                  [](const Element& a, double t) { return a.Time < t; });
    auto upper = std::upper_bound(lower, v.end(), last,
                                  [](double t, const Element& a) { return t < a.Time; });
    if (lower != v.begin()) --lower;
    if (upper != v.end()) ++upper;
    return {static_cast<std::size_t>(lower - v.begin()),
            static_cast<std::size_t>(upper - v.begin())};
}

}  // namespace

QColor TrendPlot::LevelColour(bool critical) {
    return critical ? QColor(0xf0, 0x60, 0x50) : QColor(0xff, 0xbf, 0x40);
}

TrendPlot::TrendPlot(QWidget* parent) : QCustomPlot(parent) {
    setObjectName(QStringLiteral("TrendPlot"));
    setMouseTracking(true);
    setMinimumSize(320, 200);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    addLayer(QStringLiteral("cursor"), layer(QStringLiteral("overlay")), limAbove);
    // The limit bands under the grid and the data; the excursion marks over the data.
    addLayer(QStringLiteral("limits"), layer(QStringLiteral("grid")), limBelow);
    addLayer(QStringLiteral("marks"), layer(QStringLiteral("main")), limAbove);
    // The cursor redraws alone on a pointer move.
    layer(QStringLiteral("cursor"))->setMode(QCPLayer::lmBuffered);
    // One ticker shared by the time axes of all lanes, so UpdateTimeFormat changes them together.
    timeTicker_.reset(new QCPAxisTickerDateTime);
    timeTicker_->setDateTimeSpec(Qt::UTC);
    timeTicker_->setTickCount(6);
    plotLayout()->setRowSpacing(0);
    TimeText = [](double time) {
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time), Qt::UTC),
                                  QStringLiteral("d MMM yyyy HH:mm:ss"));
    };
    // Comes last because the lanes use the layers and the ticker made above. Without series it
    // makes one empty lane, which TimeAt and XOf rely on when they take the first lane.
    BuildLanes();
}

// Replaces all series and derives the per-series data, blocks_ and intervals_, in the same order.
// Points must be in time order. The view and the span stay as they are.
void TrendPlot::SetSeries(std::vector<TrendSeries> series) {
    series_ = std::move(series);
    blocks_.clear();
    intervals_.clear();
    for (const TrendSeries& s : series_) {
        std::vector<Block>& blocks = blocks_.emplace_back();
        // Only full blocks get a summary. The points left over at the end of a series have none,
        // and the readers of blocks_ take them one by one.
        for (std::size_t first = 0; first + kBlockPoints <= s.Points.size();
             first += kBlockPoints) {
            Block block{
                {}, 0, s.Points[first].Time, s.Points[first + kBlockPoints - 1].Time, false};
            for (std::size_t i = first; i < first + kBlockPoints; ++i) {
                // The point's index goes in with its value, so that the statistics can later name
                // the time of the minimum and the maximum.
                block.Sum.Add(s.Points[i].Value, i);
                // A break before the block's first point lies between two blocks, not inside this
                // one. FillLane passes it on separately.
                if (i > first && s.Points[i].BreakBefore) block.BreakInside = true;
                block.KeyMean += s.Points[i].Time / static_cast<double>(kBlockPoints);
            }
            blocks.push_back(block);
        }
        // The interval a lonely point (between two breaks) is read within.
        double interval = std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < s.Points.size(); ++i) {
            if (s.Points[i].BreakBefore) continue;
            const double step = s.Points[i].Time - s.Points[i - 1].Time;
            // Points with equal times are passed over, as a step of 0 would make the interval 0
            // and a lonely point could then hardly be hit.
            if (step > 0) interval = std::min(interval, step);
        }
        intervals_.push_back(std::isfinite(interval) ? interval : kMinViewSeconds);
    }
    BuildLanes();
}

// Hands the series back to the caller without copying the points and leaves the plot with one
// empty lane. SetSeries({}) also drops the blocks and intervals, which would otherwise describe
// points that are gone.
std::vector<TrendSeries> TrendPlot::TakeSeries() {
    std::vector<TrendSeries> taken = std::move(series_);
    SetSeries({});
    return taken;
}

// Throws away all items, graphs and axis rects and makes them anew from series_. Pointers into the
// old lanes are invalid afterwards. The view, the marks and the cursor time are members and carry
// over.
void TrendPlot::BuildLanes() {
    // Items and graphs go before the layout is cleared, since they refer to the axes that the
    // layout's rects own.
    clearItems();
    clearPlottables();
    plotLayout()->clear();
    lanes_.clear();
    delete margins_;
    // The group gives the lanes equal left and right margins, whatever the width of their value
    // labels. A time then has the same x in every lane, which is why TimeAt and XOf can ask the
    // first one.
    margins_ = new QCPMarginGroup(this);
    QFont titleFont = font();
    titleFont.setBold(true);
    const std::size_t count = std::max<std::size_t>(series_.size(), 1);
    QList<QCPAxis*> timeAxes;
    for (std::size_t n = 0; n < count; ++n) {
        const TrendSeries* s = n < series_.size() ? &series_[n] : nullptr;
        const QColor colour = s ? s->Colour : QColor(Qt::gray);
        QCPTextElement* title =
            chart::AddTitle(this, s ? s->Label : QString(), titleFont, n == 0 ? 4 : 2);
        title->setTextColor(colour.darker(130));
        // Each lane takes two layout rows, the title and then the plot: lane 0 has rows 0 and 1,
        // lane 2 has rows 4 and 5.
        plotLayout()->addElement(static_cast<int>(2 * n), 0, title);
        auto* rect = new QCPAxisRect(this);
        plotLayout()->addElement(static_cast<int>(2 * n + 1), 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        chart::CloseFrame(*rect);
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        QCPAxis* value = rect->axis(QCPAxis::atLeft);
        time->setTicker(timeTicker_);
        // Set before rangeChanged is connected further down, so building a lane does not call
        // ApplyView while lanes_ is incomplete.
        time->setRange(viewFirst_, viewLast_);
        time->setLabel(n + 1 == count ? QString::fromLatin1(kTimeAxisTitle) : QString());
        time->setTickLabels(n + 1 == count);
        value->setLabel(s ? s->Unit : QString());
        value->setNumberFormat(QStringLiteral("g"));
        value->setNumberPrecision(6);
        timeAxes << time;
        if (s && s->Limits) AddLimitBands(rect, *s->Limits);

        QCPLayer* cursorLayer = layer(QStringLiteral("cursor"));
        Lane lane{rect,
                  addGraph(time, value),
                  addGraph(time, value),
                  addGraph(time, value),
                  chart::AddCursor(rect, cursorLayer, QPen(QColor(90, 90, 90), 1, Qt::DashLine)),
                  chart::AddCornerBox(rect, layer(QStringLiteral("main")), Qt::AlignLeft,
                                      QPointF(0.005, 0.04), QMargins(4, 2, 4, 2)),
                  s && s->Limits};
        // Thin cosmetic pens, the band without smoothing: a smoothed or wide pen's stroker costs
        // more than the aggregation of a year.
        const QPen edge(BandEdge(colour), 0);
        lane.Low->setPen(edge);
        lane.High->setPen(edge);
        lane.High->setBrush(BandFill(colour));
        // The fill between the High and Low graphs is the band of minimum to maximum. FillLane
        // hides both graphs when the envelope is not dense.
        lane.High->setChannelFillGraph(lane.Low);
        for (QCPGraph* band : {lane.Low, lane.High}) {
            band->setAntialiased(false);
            band->setAntialiasedFill(false);
        }
        lane.Mean->setPen(QPen(colour, 0));
        lane.Statistics->setColor(colour.darker(130));
        lanes_.push_back(lane);
        connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                &TrendPlot::OnTimeRangeChanged);
    }
    // The marks sit in the lowest lane alone, next to the time labels. They are made again at each
    // build because clearItems() deleted the previous item.
    new ExcursionMarks(this, lanes_.back().Rect, marks_);
    for (const Lane& lane : lanes_) {
        lane.Rect->setRangeDrag(Qt::Horizontal);
        lane.Rect->setRangeZoom(Qt::Horizontal);
        // Needs the complete list of axes, hence the second loop. A drag or wheel turn over any
        // lane moves the time axes of all, and the empty list leaves the value axes alone.
        lane.Rect->setRangeDragAxes(timeAxes, {});
        lane.Rect->setRangeZoomAxes(timeAxes, {});
        lane.Rect->setRangeZoomFactor(0.8, 1);
    }
    UpdateTimeFormat();
    PlaceCursor();
    dirty_ = true;
    replot(rpQueuedReplot);
}

void TrendPlot::SetSpan(double first, double last) {
    spanFirst_ = first;
    // A timeline of a single instant still gets a width: first and last both 1000 give a span from
    // 1000 to 1060.
    spanLast_ = std::max(last, first + kMinViewSeconds);
    // Earlier views belonged to the old span and would be meaningless in the new one.
    history_.clear();
    emit ZoomBackChanged(false);
    ApplyView(spanFirst_, spanLast_, false);
}

void TrendPlot::SetView(double first, double last) { ApplyView(first, last, false); }

void TrendPlot::ZoomTo(double first, double last) { ApplyView(first, last, true); }

void TrendPlot::SetMarks(std::vector<TrendMark> marks) {
    marks_ = std::move(marks);
    replot(rpQueuedReplot);
}

bool TrendPlot::HasLimitBands(int lane) const {
    return lane >= 0 && lane < static_cast<int>(lanes_.size()) &&
           lanes_[static_cast<std::size_t>(lane)].Bands;
}

void TrendPlot::ShowWholeSpan() { ApplyView(spanFirst_, spanLast_, true); }

// The one place that changes the view. With remember set, the view being left goes into the
// history, provided the view really changes.
void TrendPlot::ApplyView(double first, double last, bool remember) {
    const double whole = spanLast_ - spanFirst_;
    // The lower limit is itself capped by the span, as std::clamp needs its low bound not above
    // its high one.
    const double width = std::clamp(last - first, std::min(kMinViewSeconds, whole), whole);
    // Keeps the centre where the span allows it. In a span of 0 to 1000, a request for 500 to 510
    // widens to 475 to 535, and one for 900 to 1100 moves to 800 to 1000.
    first = std::clamp((first + last) / 2 - width / 2, spanFirst_, spanLast_ - width);
    last = first + width;
    const bool changed = first != viewFirst_ || last != viewLast_;
    if (changed && remember) Remember(viewFirst_, viewLast_);
    viewFirst_ = first;
    viewLast_ = last;
    // Every lane's time axis, also those a drag or a wheel turn moved past the span.
    settingRange_ = true;
    for (const Lane& lane : lanes_) {
        QCPAxis* time = lane.Rect->axis(QCPAxis::atBottom);
        if (time->range().lower != first || time->range().upper != last) {
            time->setRange(first, last);
        }
    }
    settingRange_ = false;
    if (!changed) return;
    UpdateTimeFormat();
    dirty_ = true;
    replot(rpQueuedReplot);
    emit ViewChanged();
}

// Reached when a drag or a wheel turn moves an axis. Nothing is remembered here, because one
// gesture can bring many such changes; the mouse handlers record the view it started from.
void TrendPlot::OnTimeRangeChanged(const QCPRange& range) {
    if (settingRange_) return;
    ApplyView(range.lower, range.upper, false);
}

// Scales both sides of the time under x, so that time keeps its place. With a view of 0 to 100, a
// time of 20 and a factor of 0.5 the new view is 10 to 60. At the ends of the span ApplyView may
// shift it.
void TrendPlot::ZoomAt(double x, double factor) {
    const double t = TimeAt(x);
    ApplyView(t - (t - viewFirst_) * factor, t + (viewLast_ - t) * factor, true);
}

void TrendPlot::PanBy(double pixels) {
    // Positive pixels move to later times: 100 pixels in a plot 1000 wide that shows 3600 seconds
    // move the view by 360 seconds. The lower limit of 1 avoids a division by zero before the plot
    // has a width.
    const double seconds = pixels * (viewLast_ - viewFirst_) / std::max(1, PlotArea().width());
    ApplyView(viewFirst_ + seconds, viewLast_ + seconds, false);
}

void TrendPlot::Remember(double first, double last) {
    // At the limit the oldest view is dropped, so the latest steps can still be undone.
    if (history_.size() == kMaxHistory) history_.erase(history_.begin());
    history_.emplace_back(first, last);
    emit ZoomBackChanged(true);
}

bool TrendPlot::ZoomBack() {
    if (history_.empty()) return false;
    const auto [first, last] = history_.back();
    // Taken off before the view is applied, and applied without remembering, so that repeated
    // steps back walk through the history instead of switching between two views.
    history_.pop_back();
    ApplyView(first, last, false);
    emit ZoomBackChanged(!history_.empty());
    return true;
}

void TrendPlot::SetPerOrbit(bool on) {
    if (perOrbit_ == on) return;
    perOrbit_ = on;
    dirty_ = true;
    replot(rpQueuedReplot);
}

void TrendPlot::UpdateTimeFormat() {
    const double span = viewLast_ - viewFirst_;
    timeTicker_->setDateTimeFormat(span <= 2 * 3600        ? QStringLiteral("HH:mm:ss")
                                   : span <= 3 * 86400     ? QStringLiteral("HH:mm\nd MMM")
                                   : span <= 200.0 * 86400 ? QStringLiteral("d MMM")
                                                           : QStringLiteral("MMM yyyy"));
}

// Brings the layout up to date for a geometry query made between a change and its queued replot.
// Without it, pixel positions would be worked out from the old axis ranges or the old widget size.
void TrendPlot::EnsureLayout() const {
    auto* self = const_cast<TrendPlot*>(this);
    if (viewport() != rect()) {
        self->setViewport(rect());
        self->dirty_ = true;
    }
    if (dirty_) self->updateLayout();
}

// Runs as part of each replot and from EnsureLayout. The base layout comes first, because the tick
// counts need the lanes' heights and the graphs need their width. The lanes are refilled only when
// something changed or the width did.
void TrendPlot::updateLayout() {
    QCustomPlot::updateLayout();
    // As many value labels as the lane's height holds without their overlapping.
    bool again = false;
    for (const Lane& lane : lanes_) {
        const int height = lane.Rect->height();
        const int ticks = height < 50 ? 2 : height < 90 ? 3 : 4;
        const QSharedPointer<QCPAxisTicker> ticker = lane.Rect->axis(QCPAxis::atLeft)->ticker();
        if (ticker->tickCount() == ticks) continue;
        ticker->setTickCount(ticks);
        ticker->setTickStepStrategy(ticks < 4 ? QCPAxisTicker::tssMeetTickCount
                                              : QCPAxisTicker::tssReadability);
        again = true;
    }
    if (!lanes_.empty() && (dirty_ || filledWidth_ != lanes_.front().Rect->width())) {
        dirty_ = false;
        RefreshLanes();
        again = true;
    }
    // The value axes' labels may have grown or shrunk with their new ranges.
    if (again) QCustomPlot::updateLayout();
    // Taken after the last pass, so that a width altered by the new value labels does not count as
    // a resize and refill the lanes at the next layout.
    if (!lanes_.empty()) filledWidth_ = lanes_.front().Rect->width();
}

void TrendPlot::RefreshLanes() {
    for (std::size_t n = 0; n < series_.size(); ++n) FillLane(n);
    // Worked out only while shown, as it goes through all points in the view. The lines come in
    // the order of the series, so lane n takes line n.
    const QStringList lines = statisticsShown_ ? StatisticsLines() : QStringList();
    for (std::size_t n = 0; n < lanes_.size(); ++n) {
        const bool shown = statisticsShown_ && n < series_.size();
        lanes_[n].Statistics->setVisible(shown);
        if (shown) lanes_[n].Statistics->setText(lines[static_cast<qsizetype>(n)]);
    }
}

// Reduces a series to about what the lane's pixel columns can show, sets the three graphs and fits
// the value axis to the visible data.
void TrendPlot::FillLane(std::size_t n) {
    const TrendSeries& s = series_[n];
    const Lane& lane = lanes_[n];
    const int columns = std::max(1, lane.Rect->width());
    chart::ColumnEnvelope builder(viewFirst_, viewLast_, columns);
    if (perOrbit_) {
        const auto [begin, end] = Around(s.Orbits, viewFirst_, viewLast_);
        for (std::size_t i = begin; i < end; ++i) {
            const TrendOrbit& o = s.Orbits[i];
            // A break before the first element taken has nothing to its left to be cut from, so it
            // is not passed on.
            builder.Add(o.Time, o.Low, o.Mean, o.High, o.BreakBefore && i != begin);
        }
    } else {
        const double perColumn = columns / (viewLast_ - viewFirst_);
        auto columnOf = [&](double t) { return std::floor((t - viewFirst_) * perColumn); };
        const auto [begin, end] = Around(s.Points, viewFirst_, viewLast_);
        for (std::size_t i = begin; i < end; ++i) {
            const TrendPoint& pt = s.Points[i];
            const bool breaks = pt.BreakBefore && i != begin;
            // A run that lies in one column whole, from its summary.
            if (i % kBlockPoints == 0 && i + kBlockPoints <= end) {
                const Block& block = blocks_[n][i / kBlockPoints];
                // True mostly in wide views, where many points share a column and this saves
                // visiting each. A block with a break inside goes point by point, or the gap would
                // be lost.
                if (!block.BreakInside && columnOf(block.FirstTime) == columnOf(block.LastTime)) {
                    builder.Add(block.KeyMean, block.Sum.Low, block.Sum.Mean, block.Sum.High,
                                breaks, kBlockPoints);
                    // The loop's own increment adds the last step to the next block.
                    i += kBlockPoints - 1;
                    continue;
                }
            }
            builder.Add(pt.Time, pt.Value, breaks);
        }
    }
    const chart::Envelope envelope = builder.Finish();
    const auto size = static_cast<qsizetype>(envelope.Keys.size());
    QVector<QCPGraphData> low(size), mean(size), high(size);
    double bottom = std::numeric_limits<double>::infinity();
    double top = -bottom;
    for (qsizetype i = 0; i < size; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double key = envelope.Keys[k];
        low[i] = {key, envelope.Low[k]};
        mean[i] = {key, envelope.Mean[k]};
        high[i] = {key, envelope.High[k]};
        // The neighbours that Around adds outside the view, and entries without a finite value, do
        // not stretch the value axis.
        if (key >= viewFirst_ && key <= viewLast_ && std::isfinite(envelope.Low[k])) {
            bottom = std::min(bottom, envelope.Low[k]);
            top = std::max(top, envelope.High[k]);
        }
    }
    // The true says the data is already sorted by key, so QCustomPlot does not sort it. The keys
    // must therefore come in ascending order.
    lane.Low->data()->set(low, true);
    lane.High->data()->set(high, true);
    lane.Mean->data()->set(mean, true);
    lane.Low->setVisible(envelope.Dense);
    lane.High->setVisible(envelope.Dense);
    // Holds when no finite value is visible, as bottom is then still plus infinity and top minus
    // infinity. The axis falls back to 0 to 1 before padding.
    if (!(bottom <= top)) bottom = 0, top = 1;
    // Values from 10 to 20 give an axis from 9.4 to 20.6. A flat line at 50 gets 49.5 to 50.5, and
    // one at 0 gets the tiny fixed margin, so the range is never empty.
    const double pad = top > bottom ? (top - bottom) * 0.06 : std::max(std::abs(top) * 0.01, 1e-6);
    lane.Rect->axis(QCPAxis::atLeft)->setRange(bottom - pad, top + pad);
}

// One line per series over the points inside the view. It uses the points also when the orbits are
// drawn.
QStringList TrendPlot::StatisticsLines() const {
    QStringList lines;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto number = [&](double v) { return locale.toString(v, 'f', 3); };
    for (std::size_t n = 0; n < series_.size(); ++n) {
        const TrendSeries& s = series_[n];
        const auto [begin, end] = Around(s.Points, viewFirst_, viewLast_);
        // A run of points inside the view whole joins through its summary.
        StatisticsSum sum;
        for (std::size_t i = begin; i < end; ++i) {
            if (i % kBlockPoints == 0 && i + kBlockPoints <= end) {
                const Block& block = blocks_[n][i / kBlockPoints];
                // Unlike in FillLane, a break inside does not matter here, but the block must lie
                // wholly in the view. Blocks cut by an edge are added point by point, and the time
                // check below drops the points outside.
                if (block.FirstTime >= viewFirst_ && block.LastTime <= viewLast_) {
                    sum.Join(block.Sum);
                    i += kBlockPoints - 1;
                    continue;
                }
            }
            const TrendPoint& pt = s.Points[i];
            if (pt.Time >= viewFirst_ && pt.Time <= viewLast_) sum.Add(pt.Value, i);
        }
        if (sum.Count == 0) {
            lines << QStringLiteral("%1: no points").arg(s.Label);
            continue;
        }
        // One point has no spread, so 0 is shown without asking for a deviation.
        const double sd = sum.Count > 1 ? sum.Deviation() : 0.0;
        lines << QStringLiteral("%1: %2 points, min %3 at %4, max %5 at %6, mean %7, sd %8")
                     .arg(s.Label)
                     .arg(static_cast<long long>(sum.Count))
                     .arg(number(sum.Low), TimeText(s.Points[sum.LowAt].Time), number(sum.High),
                          TimeText(s.Points[sum.HighAt].Time), number(sum.Mean), number(sd));
    }
    return lines;
}

void TrendPlot::SetStatisticsShown(bool on) {
    statisticsShown_ = on;
    dirty_ = true;
    replot(rpQueuedReplot);
}

// Gives the index of the point nearest to a time, or -1 when the time lies too far from it, as in
// a gap, so that the cursor reads no value where there is no data.
int TrendPlot::NearestPoint(int series, double time) const {
    if (series < 0 || series >= static_cast<int>(series_.size())) return -1;
    const auto& p = series_[static_cast<std::size_t>(series)].Points;
    if (p.empty() || !std::isfinite(time)) return -1;
    auto it = std::lower_bound(p.begin(), p.end(), time,
                               [](const TrendPoint& a, double t) { return a.Time < t; });
    // lower_bound gives the first point not before the time. The one before it wins when it is
    // strictly nearer or when the time is past the end; at equal distance the later point stays.
    if (it == p.end() || (it != p.begin() && time - (it - 1)->Time < it->Time - time)) --it;
    const auto k = static_cast<std::size_t>(it - p.begin());
    // Half the step to its neighbours on the line, or a lonely point's channel interval.
    double step = std::numeric_limits<double>::infinity();
    if (k + 1 < p.size() && !p[k + 1].BreakBefore) step = p[k + 1].Time - p[k].Time;
    if (k > 0 && !p[k].BreakBefore) step = std::min<double>(step, p[k].Time - p[k - 1].Time);
    if (!std::isfinite(step)) step = intervals_[static_cast<std::size_t>(series)];
    // With points 10 seconds apart and a break after the one at 100, the time 104 still finds that
    // point and 106 gives -1.
    return std::abs(p[k].Time - time) <= step / 2 ? static_cast<int>(k) : -1;
}

TrendPlot::Hit TrendPlot::PointAt(QPoint position) const {
    const int lane = LaneAt(position);
    // The empty lane of a plot without series has an area but no points.
    if (lane < 0 || lane >= static_cast<int>(series_.size())) return {};
    const int index = NearestPoint(lane, TimeAt(position.x()));
    if (index < 0) return {};
    return {lane, index};
}

// Positions over a title, an axis label or the margins belong to no lane and give -1.
int TrendPlot::LaneAt(QPointF position) const {
    EnsureLayout();
    for (std::size_t n = 0; n < lanes_.size(); ++n) {
        if (lanes_[n].Rect->rect().contains(position.toPoint())) return static_cast<int>(n);
    }
    return -1;
}

// NaN hides the cursor. CursorMoved is not emitted from here but by the mouse handlers, so code
// that sets the cursor itself gets no signal back.
void TrendPlot::SetCursorTime(double time) {
    cursorTime_ = time;
    PlaceCursor();
    layer(QStringLiteral("cursor"))->replot();
}

void TrendPlot::PlaceCursor() {
    for (const Lane& lane : lanes_)
        chart::PlaceCursor(lane.Cursor, cursorTime_, !std::isnan(cursorTime_));
}

double TrendPlot::TimeAt(double x) const {
    EnsureLayout();
    return lanes_.front().Rect->axis(QCPAxis::atBottom)->pixelToCoord(x);
}

double TrendPlot::XOf(double time) const {
    EnsureLayout();
    return lanes_.front().Rect->axis(QCPAxis::atBottom)->coordToPixel(time);
}

// The lane number must be valid; it is not checked, and neither is it in ValueAxis.
QRect TrendPlot::LaneArea(int lane) const {
    EnsureLayout();
    return lanes_[static_cast<std::size_t>(lane)].Rect->rect();
}

// The bounding rectangle of all lanes, so it also covers the titles between them. LaneAt is the
// test for being inside a lane.
QRect TrendPlot::PlotArea() const {
    EnsureLayout();
    QRect area;
    for (const Lane& lane : lanes_) area |= lane.Rect->rect();
    return area;
}

QCPAxis* TrendPlot::ValueAxis(int lane) const {
    return lanes_[static_cast<std::size_t>(lane)].Rect->axis(QCPAxis::atLeft);
}

void TrendPlot::Render(QCPPainter& painter) {
    EnsureLayout();
    toPainter(&painter, width(), height());
}

QImage TrendPlot::Picture(double pixelRatio) {
    // The image has more pixels but the same logical size: a widget of 800 by 600 at a ratio of 2
    // gives 1600 by 1200 pixels, with the layout it has on screen.
    QImage image((QSizeF(size()) * pixelRatio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    Render(painter);
    painter.end();
    return image;
}

void TrendPlot::wheelEvent(QWheelEvent* event) {
    const double first = viewFirst_, last = viewLast_;
    QCustomPlot::wheelEvent(event);
    // The base handler has already moved the view through OnTimeRangeChanged, so the view saved
    // above is the one to return to. A turn that changes nothing, for example at the full span,
    // leaves no entry.
    if (first != viewFirst_ || last != viewLast_) Remember(first, last);
    event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        ZoomBack();
        event->accept();
        return;
    }
    // Kept for mouseReleaseEvent, which compares it with the view at the end of the drag.
    pressFirst_ = viewFirst_;
    pressLast_ = viewLast_;
    QCustomPlot::mousePressEvent(event);
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    // Read after the base handler, which may just have dragged the view, so the time fits what is
    // now under the pointer.
    const double time = LaneAt(event->position()) >= 0 ? TimeAt(event->position().x()) : kNaN;
    // NaN is not equal to itself, so no cursor before and after needs its own test; without it
    // each move outside the lanes would replot and signal again.
    if (time == cursorTime_ || (std::isnan(time) && std::isnan(cursorTime_))) return;
    SetCursorTime(time);
    emit CursorMoved(time);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    QCustomPlot::mouseReleaseEvent(event);
    // A drag becomes one step in the history, however many moves it had. A plain click leaves the
    // view alone and adds nothing.
    if (event->button() == Qt::LeftButton &&
        (pressFirst_ != viewFirst_ || pressLast_ != viewLast_)) {
        Remember(pressFirst_, pressLast_);
    }
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) ShowWholeSpan();
}

void TrendPlot::contextMenuEvent(QContextMenuEvent* event) {
    // The global position is for placing the menu, the local one for finding what lies under it.
    emit MenuRequested(event->globalPos(), event->pos());
}

void TrendPlot::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    // Without a cursor there is nothing to hide, and listeners are not told again.
    if (std::isnan(cursorTime_)) return;
    SetCursorTime(kNaN);
    emit CursorMoved(kNaN);
}

}  // namespace viewer
