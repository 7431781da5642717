#include "viewer/orbit_trend/trend_plot.h"

#include "viewer/chart/column_envelope.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

constexpr double kMinViewSeconds = 60;
constexpr std::size_t kMaxHistory = 100;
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

// A lane's limit bands: light amber between a warning and its critical bound, light red beyond
// a critical bound, over the lane's whole width. Drawn from the value axis's range at each
// redraw, so a bound far outside the view costs nothing and an unset bound reaches the edge.
class LimitBands : public QCPAbstractItem {
public:
    LimitBands(QCustomPlot* plot, QCPAxisRect* rect, const TrendLimits& limits)
        : QCPAbstractItem(plot), rect_(rect), limits_(limits) {
        setClipAxisRect(rect);
        setClipToAxisRect(true);
        setSelectable(false);
        setLayer(QStringLiteral("limits"));
    }
    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

protected:
    void draw(QCPPainter* painter) override {
        const QRect area = rect_->rect();
        const QCPAxis* axis = rect_->axis(QCPAxis::atLeft);
        // The pixel row of a value, held to the lane (an infinite bound at its edge).
        const auto y = [&](double value) {
            if (value == -std::numeric_limits<double>::infinity()) return double(area.bottom() + 1);
            if (value == std::numeric_limits<double>::infinity()) return double(area.top());
            return std::clamp(axis->coordToPixel(value), double(area.top()),
                              double(area.bottom() + 1));
        };
        const auto band = [&](double low, double high, bool critical) {
            if (!(low < high)) return;
            const double top = y(high), bottom = y(low);
            if (bottom - top < 0.5) return;
            QColor fill = TrendPlot::LevelColour(critical);
            fill.setAlpha(critical ? 40 : 45);
            painter->fillRect(QRectF(area.left(), top, area.width(), bottom - top), fill);
        };
        const TrendLimits& l = limits_;
        const double inf = std::numeric_limits<double>::infinity();
        band(-inf, l.CriticalLow, true);
        band(l.CriticalLow, l.WarningLow, false);
        band(l.WarningHigh, l.CriticalHigh, false);
        band(l.CriticalHigh, inf, true);
    }

private:
    QCPAxisRect* rect_;
    TrendLimits limits_;
};

// The excursions along the bottom of a lane: a short bar over each pixel column an excursion
// touches, red where one of them reached critical, else amber.
class ExcursionMarks : public QCPAbstractItem {
public:
    static constexpr int kHeight = 5;
    ExcursionMarks(QCustomPlot* plot, QCPAxisRect* rect, const std::vector<TrendMark>& marks)
        : QCPAbstractItem(plot), rect_(rect), marks_(marks) {
        setClipAxisRect(rect);
        setClipToAxisRect(true);
        setSelectable(false);
        setLayer(QStringLiteral("marks"));
    }
    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

protected:
    void draw(QCPPainter* painter) override {
        const QRect area = rect_->rect();
        const QCPAxis* time = rect_->axis(QCPAxis::atBottom);
        const int columns = area.width();
        if (columns <= 0 || marks_.empty()) return;
        // 0: nothing, 1: warning, 2: critical; per pixel column.
        std::vector<std::uint8_t> level(static_cast<std::size_t>(columns), 0);
        const double first = time->range().lower, last = time->range().upper;
        for (const TrendMark& mark : marks_) {
            if (mark.To < first || mark.From > last) continue;
            const auto column = [&](double t) {
                return std::clamp(static_cast<int>(std::floor(time->coordToPixel(t))) - area.left(),
                                  0, columns - 1);
            };
            const int from = column(mark.From), to = column(mark.To);
            const std::uint8_t value = mark.Critical ? 2 : 1;
            for (int c = from; c <= to; ++c) {
                auto& cell = level[static_cast<std::size_t>(c)];
                cell = std::max(cell, value);
            }
        }
        painter->setPen(Qt::NoPen);
        const int top = area.bottom() + 1 - kHeight;
        for (int c = 0; c < columns;) {
            const std::uint8_t value = level[static_cast<std::size_t>(c)];
            int end = c + 1;
            while (end < columns && level[static_cast<std::size_t>(end)] == value) ++end;
            if (value != 0) {
                painter->fillRect(QRect(area.left() + c, top, end - c, kHeight),
                                  TrendPlot::LevelColour(value == 2));
            }
            c = end;
        }
    }

private:
    QCPAxisRect* rect_;
    const std::vector<TrendMark>& marks_;
};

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
    timeTicker_.reset(new QCPAxisTickerDateTime);
    timeTicker_->setDateTimeSpec(Qt::UTC);
    timeTicker_->setTickCount(6);
    plotLayout()->setRowSpacing(0);
    TimeText = [](double time) {
        return QLocale().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(time), Qt::UTC),
                                  QStringLiteral("d MMM yyyy HH:mm:ss"));
    };
    BuildLanes();
}

void TrendPlot::SetSeries(std::vector<TrendSeries> series) {
    series_ = std::move(series);
    blocks_.clear();
    intervals_.clear();
    for (const TrendSeries& s : series_) {
        std::vector<Block>& blocks = blocks_.emplace_back();
        for (std::size_t first = 0; first + kBlockPoints <= s.Points.size();
             first += kBlockPoints) {
            Block block{s.Points[first].Value,
                        s.Points[first].Value,
                        0,
                        0,
                        0,
                        s.Points[first].Time,
                        s.Points[first + kBlockPoints - 1].Time,
                        false,
                        static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(first)};
            for (std::size_t i = first; i < first + kBlockPoints; ++i) {
                const double v = s.Points[i].Value;
                if (v < block.Low) block.Low = v, block.LowIndex = static_cast<std::uint32_t>(i);
                if (v > block.High) block.High = v, block.HighIndex = static_cast<std::uint32_t>(i);
                if (i > first && s.Points[i].BreakBefore) block.BreakInside = true;
                const double delta = v - block.Mean;
                block.Mean += delta / static_cast<double>(i - first + 1);
                block.M2 += delta * (v - block.Mean);
                block.KeyMean += s.Points[i].Time / static_cast<double>(kBlockPoints);
            }
            blocks.push_back(block);
        }
        // The interval a lonely point (between two breaks) is read within.
        double interval = std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < s.Points.size(); ++i) {
            if (s.Points[i].BreakBefore) continue;
            const double step = s.Points[i].Time - s.Points[i - 1].Time;
            if (step > 0) interval = std::min(interval, step);
        }
        intervals_.push_back(std::isfinite(interval) ? interval : kMinViewSeconds);
    }
    BuildLanes();
}

std::vector<TrendSeries> TrendPlot::TakeSeries() {
    std::vector<TrendSeries> taken = std::move(series_);
    SetSeries({});
    return taken;
}

void TrendPlot::BuildLanes() {
    clearItems();
    clearPlottables();
    plotLayout()->clear();
    lanes_.clear();
    delete margins_;
    margins_ = new QCPMarginGroup(this);
    QFont titleFont = font();
    titleFont.setBold(true);
    const std::size_t count = std::max<std::size_t>(series_.size(), 1);
    QList<QCPAxis*> timeAxes;
    for (std::size_t n = 0; n < count; ++n) {
        const TrendSeries* s = n < series_.size() ? &series_[n] : nullptr;
        const QColor colour = s ? s->Colour : QColor(Qt::gray);
        const int row = static_cast<int>(2 * n);
        auto* title = new QCPTextElement(this, s ? s->Label : QString(), titleFont);
        title->setTextColor(colour.darker(130));
        title->setMargins(QMargins(0, n == 0 ? 4 : 2, 0, 0));
        // Never squeezed below its text by short lanes.
        title->setMinimumSize(0, QFontMetrics(titleFont).height() + (n == 0 ? 4 : 2));
        plotLayout()->addElement(row, 0, title);
        auto* rect = new QCPAxisRect(this);
        plotLayout()->addElement(row + 1, 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        QCPAxis* value = rect->axis(QCPAxis::atLeft);
        time->setTicker(timeTicker_);
        time->setRange(viewFirst_, viewLast_);
        if (n + 1 == count) {
            time->setLabel(QString::fromLatin1(kTimeAxisTitle));
        } else {
            time->setTickLabels(false);
        }
        value->setLabel(s ? s->Unit : QString());
        value->setNumberFormat(QStringLiteral("g"));
        value->setNumberPrecision(6);
        for (QCPAxis* frame : {rect->axis(QCPAxis::atTop), rect->axis(QCPAxis::atRight)}) {
            frame->setVisible(true);
            frame->setTicks(false);
            frame->setTickLabels(false);
        }
        timeAxes << time;

        Lane lane{rect,
                  addGraph(time, value),
                  addGraph(time, value),
                  addGraph(time, value),
                  new QCPItemStraightLine(this),
                  new QCPItemText(this),
                  s && s->Limits ? new LimitBands(this, rect, *s->Limits) : nullptr};
        // Thin cosmetic pens, the band without smoothing: a smoothed or wide pen's stroker costs
        // more than the aggregation of a year.
        QPen edge(BandEdge(colour), 0);
        lane.Low->setPen(edge);
        lane.High->setPen(edge);
        lane.High->setBrush(BandFill(colour));
        lane.High->setChannelFillGraph(lane.Low);
        for (QCPGraph* band : {lane.Low, lane.High}) {
            band->setAntialiased(false);
            band->setAntialiasedFill(false);
        }
        lane.Mean->setPen(QPen(colour, 0));
        lane.Cursor->setLayer(QStringLiteral("cursor"));
        lane.Cursor->setClipAxisRect(rect);
        lane.Cursor->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
        for (QCPItemPosition* point : {lane.Cursor->point1, lane.Cursor->point2}) {
            point->setAxes(time, value);
            point->setAxisRect(rect);
            point->setTypeX(QCPItemPosition::ptPlotCoords);
            point->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        lane.Cursor->setVisible(false);
        lane.Statistics->setClipAxisRect(rect);
        lane.Statistics->position->setType(QCPItemPosition::ptAxisRectRatio);
        lane.Statistics->position->setAxisRect(rect);
        lane.Statistics->position->setCoords(0.005, 0.04);
        lane.Statistics->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        lane.Statistics->setTextAlignment(Qt::AlignLeft);
        lane.Statistics->setPadding(QMargins(4, 2, 4, 2));
        lane.Statistics->setPen(QPen(QColor(160, 160, 160)));
        lane.Statistics->setBrush(QColor(255, 255, 240, 230));
        lane.Statistics->setColor(colour.darker(130));
        lane.Statistics->setVisible(false);
        lanes_.push_back(lane);
        connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                &TrendPlot::OnTimeRangeChanged);
    }
    markItem_ = new ExcursionMarks(this, lanes_.back().Rect, marks_);
    for (const Lane& lane : lanes_) {
        lane.Rect->setRangeDrag(Qt::Horizontal);
        lane.Rect->setRangeZoom(Qt::Horizontal);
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
    spanLast_ = std::max(last, first + kMinViewSeconds);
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
           lanes_[static_cast<std::size_t>(lane)].Bands != nullptr;
}

void TrendPlot::ShowWholeSpan() { ApplyView(spanFirst_, spanLast_, true); }

void TrendPlot::ApplyView(double first, double last, bool remember) {
    const double whole = spanLast_ - spanFirst_;
    const double width = std::clamp(last - first, std::min(kMinViewSeconds, whole), whole);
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

void TrendPlot::OnTimeRangeChanged(const QCPRange& range) {
    if (settingRange_) return;
    ApplyView(range.lower, range.upper, false);
}

void TrendPlot::ZoomAt(double x, double factor) {
    const double t = TimeAt(x);
    ApplyView(t - (t - viewFirst_) * factor, t + (viewLast_ - t) * factor, true);
}

void TrendPlot::PanBy(double pixels) {
    const double seconds = pixels * (viewLast_ - viewFirst_) / std::max(1, PlotArea().width());
    ApplyView(viewFirst_ + seconds, viewLast_ + seconds, false);
}

void TrendPlot::Remember(double first, double last) {
    if (history_.size() == kMaxHistory) history_.erase(history_.begin());
    history_.emplace_back(first, last);
    emit ZoomBackChanged(true);
}

bool TrendPlot::ZoomBack() {
    if (history_.empty()) return false;
    const auto [first, last] = history_.back();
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

void TrendPlot::EnsureLayout() const {
    auto* self = const_cast<TrendPlot*>(this);
    if (viewport() != rect()) {
        self->setViewport(rect());
        self->dirty_ = true;
    }
    if (dirty_) self->updateLayout();
}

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
    if (!lanes_.empty()) filledWidth_ = lanes_.front().Rect->width();
}

void TrendPlot::RefreshLanes() {
    for (std::size_t n = 0; n < series_.size(); ++n) FillLane(n);
    const QStringList lines = statisticsShown_ ? StatisticsLines() : QStringList();
    for (std::size_t n = 0; n < lanes_.size(); ++n) {
        const bool shown = statisticsShown_ && n < series_.size();
        lanes_[n].Statistics->setVisible(shown);
        if (shown) lanes_[n].Statistics->setText(lines[static_cast<qsizetype>(n)]);
    }
}

void TrendPlot::FillLane(std::size_t n) {
    const TrendSeries& s = series_[n];
    const Lane& lane = lanes_[n];
    const int columns = std::max(1, lane.Rect->width());
    chart::ColumnEnvelope builder(viewFirst_, viewLast_, columns);
    if (perOrbit_) {
        const auto& o = s.Orbits;
        auto begin = std::lower_bound(o.begin(), o.end(), viewFirst_,
                                      [](const TrendOrbit& a, double t) { return a.Time < t; });
        auto end = std::upper_bound(begin, o.end(), viewLast_,
                                    [](double t, const TrendOrbit& a) { return t < a.Time; });
        if (begin != o.begin()) --begin;
        if (end != o.end()) ++end;
        for (auto it = begin; it != end; ++it) {
            builder.Add(it->Time, it->Low, it->Mean, it->High, it->BreakBefore && it != begin);
        }
    } else {
        const double perColumn = columns / (viewLast_ - viewFirst_);
        auto columnOf = [&](double t) { return std::floor((t - viewFirst_) * perColumn); };
        const auto [begin, end] = VisibleRange(s);
        for (std::size_t i = begin; i < end; ++i) {
            const TrendPoint& pt = s.Points[i];
            const bool breaks = pt.BreakBefore && i != begin;
            // A run that lies in one column whole, from its summary.
            if (i % kBlockPoints == 0 && i + kBlockPoints <= end) {
                const Block& block = blocks_[n][i / kBlockPoints];
                if (!block.BreakInside && columnOf(block.FirstTime) == columnOf(block.LastTime)) {
                    builder.Add(block.KeyMean, block.Low, block.Mean, block.High, breaks,
                                kBlockPoints);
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
        if (key >= viewFirst_ && key <= viewLast_ && std::isfinite(envelope.Low[k])) {
            bottom = std::min(bottom, envelope.Low[k]);
            top = std::max(top, envelope.High[k]);
        }
    }
    lane.Low->data()->set(low, true);
    lane.High->data()->set(high, true);
    lane.Mean->data()->set(mean, true);
    lane.Low->setVisible(envelope.Dense);
    lane.High->setVisible(envelope.Dense);
    if (!(bottom <= top)) bottom = 0, top = 1;
    const double pad = top > bottom ? (top - bottom) * 0.06 : std::max(std::abs(top) * 0.01, 1e-6);
    lane.Rect->axis(QCPAxis::atLeft)->setRange(bottom - pad, top + pad);
}

std::pair<std::size_t, std::size_t> TrendPlot::VisibleRange(const TrendSeries& series) const {
    const auto& p = series.Points;
    auto lower = std::lower_bound(p.begin(), p.end(), viewFirst_,
                                  [](const TrendPoint& a, double t) { return a.Time < t; });
    auto upper = std::upper_bound(lower, p.end(), viewLast_,
                                  [](double t, const TrendPoint& a) { return t < a.Time; });
    if (lower != p.begin()) --lower;
    if (upper != p.end()) ++upper;
    return {static_cast<std::size_t>(lower - p.begin()),
            static_cast<std::size_t>(upper - p.begin())};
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
            lines << QStringLiteral("%1: no points").arg(s.Label);
            continue;
        }
        const double sd = count > 1 ? std::sqrt(m2 / (count - 1)) : 0.0;
        lines << QStringLiteral("%1: %2 points, min %3 at %4, max %5 at %6, mean %7, sd %8")
                     .arg(s.Label)
                     .arg(static_cast<long long>(count))
                     .arg(number(low->Value), TimeText(low->Time), number(high->Value),
                          TimeText(high->Time), number(mean), number(sd));
    }
    return lines;
}

void TrendPlot::SetStatisticsShown(bool on) {
    statisticsShown_ = on;
    dirty_ = true;
    replot(rpQueuedReplot);
}

int TrendPlot::NearestPoint(int series, double time) const {
    if (series < 0 || series >= static_cast<int>(series_.size())) return -1;
    const auto& p = series_[static_cast<std::size_t>(series)].Points;
    if (p.empty() || !std::isfinite(time)) return -1;
    auto it = std::lower_bound(p.begin(), p.end(), time,
                               [](const TrendPoint& a, double t) { return a.Time < t; });
    if (it == p.end() || (it != p.begin() && time - (it - 1)->Time < it->Time - time)) --it;
    const auto k = static_cast<std::size_t>(it - p.begin());
    // Half the step to its neighbours on the line, or a lonely point's channel interval.
    double step = std::numeric_limits<double>::infinity();
    if (k + 1 < p.size() && !p[k + 1].BreakBefore) step = p[k + 1].Time - p[k].Time;
    if (k > 0 && !p[k].BreakBefore) step = std::min<double>(step, p[k].Time - p[k - 1].Time);
    if (!std::isfinite(step)) step = intervals_[static_cast<std::size_t>(series)];
    return std::abs(p[k].Time - time) <= step / 2 ? static_cast<int>(k) : -1;
}

TrendPlot::Hit TrendPlot::PointAt(QPoint position) const {
    const int lane = LaneAt(position);
    if (lane < 0 || lane >= static_cast<int>(series_.size())) return {};
    const int index = NearestPoint(lane, TimeAt(position.x()));
    if (index < 0) return {};
    return {lane, index};
}

int TrendPlot::LaneAt(QPointF position) const {
    EnsureLayout();
    for (std::size_t n = 0; n < lanes_.size(); ++n) {
        if (lanes_[n].Rect->rect().contains(position.toPoint())) return static_cast<int>(n);
    }
    return -1;
}

void TrendPlot::SetCursorTime(double time) {
    cursorTime_ = time;
    PlaceCursor();
    layer(QStringLiteral("cursor"))->replot();
}

void TrendPlot::PlaceCursor() {
    for (const Lane& lane : lanes_) {
        lane.Cursor->setVisible(!std::isnan(cursorTime_));
        if (std::isnan(cursorTime_)) continue;
        lane.Cursor->point1->setCoords(cursorTime_, 0);
        lane.Cursor->point2->setCoords(cursorTime_, 1);
    }
}

double TrendPlot::TimeAt(double x) const {
    EnsureLayout();
    return lanes_.front().Rect->axis(QCPAxis::atBottom)->pixelToCoord(x);
}

double TrendPlot::XOf(double time) const {
    EnsureLayout();
    return lanes_.front().Rect->axis(QCPAxis::atBottom)->coordToPixel(time);
}

QRect TrendPlot::LaneArea(int lane) const {
    EnsureLayout();
    return lanes_[static_cast<std::size_t>(lane)].Rect->rect();
}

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
    if (first != viewFirst_ || last != viewLast_) Remember(first, last);
    event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        ZoomBack();
        event->accept();
        return;
    }
    pressFirst_ = viewFirst_;
    pressLast_ = viewLast_;
    QCustomPlot::mousePressEvent(event);
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    const double time = LaneAt(event->position()) >= 0 ? TimeAt(event->position().x()) : kNaN;
    if (time == cursorTime_ || (std::isnan(time) && std::isnan(cursorTime_))) return;
    SetCursorTime(time);
    emit CursorMoved(time);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    QCustomPlot::mouseReleaseEvent(event);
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
    emit MenuRequested(event->globalPos(), event->pos());
}

void TrendPlot::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    if (std::isnan(cursorTime_)) return;
    SetCursorTime(kNaN);
    emit CursorMoved(kNaN);
}

}  // namespace viewer
