#include "viewer/chart/line_chart.h"

#include "viewer/chart/time_ticks.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

// The chart's construction and menu, its rows, its axes and the zoom over them.
namespace viewer {

namespace {

// The narrowest zoom, in rows, so that a wheel turn never closes in on a single point.
constexpr double kNarrowestSpan = 4.0;

// A range around low .. high with a margin, so that the line keeps off the plot's edges; a
// flat line gets a margin of its own. Empty (0 .. 0) when there is no finite range.
QCPRange PaddedRange(double low, double high) {
    const double pad = low == high ? (low == 0 ? 1.0 : std::abs(low) * 0.1) : (high - low) * 0.05;
    if (!std::isfinite(high - low + pad)) return QCPRange(0, 0);
    return QCPRange(low - pad, high + pad);
}

// Steps of 1, 2 or 5 times a power of ten, at least 0.01: the labels show two decimals, so that
// the library's steps of 2.5 would read as uneven ones (8.13, 8.15, 8.18). In a lane, no more
// labels than its height holds.
class ValueTicker : public QCPAxisTicker {
public:
    explicit ValueTicker(const QCPAxis* lane = nullptr) : lane_(lane) {}

protected:
    double getTickStep(const QCPRange& range) override {
        const int count = lane_ && lane_->axisRect()
                              ? std::clamp(lane_->axisRect()->height() / 22, 1, tickCount())
                              : tickCount();
        const double step = std::max(range.size() / (count + 1e-10), 0.01);
        const double power = std::pow(10.0, std::floor(std::log10(step)));
        const double mantissa = step / power;
        return (mantissa < 1.5 ? 1 : mantissa < 3.5 ? 2 : mantissa < 7.5 ? 5 : 10) * power;
    }

private:
    const QCPAxis* lane_;
};

// The height a lane takes at least, its title included, and the row labels under the last.
constexpr int kLaneHeight = 44;
constexpr int kRowLabelsHeight = 24;

// The fonts of the value labels and of the row labels (twenty "hh:mm" share a long file's axis).
QFont LabelFont(QFont font, double points) {
    font.setPointSizeF(points);
    return font;
}

// The axes of a plot as the chart draws them: the row labels and the value labels outside the
// plot, two decimals as the value fields show them, the top and right edges as bare axes.
void StyleAxes(QCPAxisRect& rect, const QFont& font) {
    QCPAxis* rows = rect.axis(QCPAxis::atBottom);
    QCPAxis* values = rect.axis(QCPAxis::atLeft);
    rows->setRange(0, 1);
    values->setRange(0, 1);
    values->setNumberFormat(QStringLiteral("f"));
    values->setNumberPrecision(2);
    values->setTickLabelFont(LabelFont(font, 8.25));
    values->setLabelFont(LabelFont(font, 7.5));
    rows->setTickLabelFont(LabelFont(font, 7.5));
    rows->setSubTicks(false);
    rows->setTickLength(0, 4);
    values->setTickLength(0, 4);
    values->setSubTickLength(0, 2);
    for (QCPAxis* edge : {rect.axis(QCPAxis::atTop), rect.axis(QCPAxis::atRight)}) {
        edge->setVisible(true);
        edge->setTicks(false);
        edge->setTickLabels(false);
    }
    // The wheel zooms around the pointer, four fifths of the range a notch, along the rows only.
    rect.setRangeZoom(Qt::Horizontal);
    rect.setRangeZoomFactor(0.8);
}

// A plot alone, or a lane of a stack: there, little room above and below it, the row ticks
// inside the plot but under the last lane, the value labels as many as its height holds.
void StackAxes(QCPAxisRect& rect, bool stacked, bool last, int rowsPadding, QSize alone) {
    QCPAxis* rows = rect.axis(QCPAxis::atBottom);
    QCPAxis* values = rect.axis(QCPAxis::atLeft);
    // Alone, room above the plot for half of the top value label.
    rect.setMinimumMargins(stacked ? QMargins(4, 3, 12, 2) : QMargins(4, 10, 12, 4));
    // The library's least plot (50 pixels high) would squeeze the lanes' titles.
    rect.setMinimumSize(stacked ? QSize(alone.width(), kLaneHeight / 2) : alone);
    rows->setTickLabels(last);
    rows->setTickLength(last ? 0 : 3, last ? 4 : 0);
    rows->setPadding(last ? rowsPadding : 0);
    values->setTicker(QSharedPointer<QCPAxisTicker>(new ValueTicker(stacked ? values : nullptr)));
}

}  // namespace

LineChart::LineChart(QWidget* parent)
    : QCustomPlot(parent),
      line_(addGraph()),
      rowTicker_(new QCPAxisTickerText),
      overlay_(layer(QStringLiteral("overlay"))),
      cursor_(new QCPItemLine(this)),
      marker_(new QCPItemTracer(this)),
      statsBox_(new QCPItemText(this)),
      margins_(new QCPMarginGroup(this)) {
    line_->setPen(QPen(QColor(0, 0, 160), 1.5));
    // The line as one polyline, not segment by segment: a fifth of the time on a long file.
    setPlottingHint(QCP::phFastPolylines);
    xAxis->setTicker(rowTicker_);
    StyleAxes(*axisRect(), font());
    rowsPadding_ = xAxis->padding();
    plotSize_ = axisRect()->minimumSize();
    StackAxes(*axisRect(), false, true, rowsPadding_, plotSize_);

    // A drag over the plot zooms into the rows it spans, as the wheel along the row axis only.
    setInteraction(QCP::iRangeZoom);
    axisRect()->setRangeZoomAxes(xAxis, nullptr);
    setSelectionRectMode(QCP::srmZoom);

    // The cursor, the hover ring and the statistics box lie on a layer of their own, kept in its
    // own buffer: moving them redraws that layer alone, not the line.
    overlay_->setMode(QCPLayer::lmBuffered);
    lanes_.push_back({axisRect(), xAxis, yAxis, line_, cursor_, marker_, statsBox_, nullptr});
    StyleOverlays(lanes_.front());
    // In the plot's top right corner, wherever the layout puts the plot.
    connect(this, &QCustomPlot::afterLayout, this, [this] {
        for (const Lane& lane : lanes_) {
            const QRect plot = lane.Rect->rect();
            lane.Statistics->position->setCoords(plot.right() - 6, plot.top() + 6);
        }
    });

    setMouseTracking(true);
    // A file dropped on the chart goes on to the window, which opens it.
    setAcceptDrops(false);

    BuildMenu();
    messageBox_ = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &LineChart::OnRangeChanged);
    // The layers' buffers exist from here on, for the overlay to be drawn alone.
    replot();
}

void LineChart::StyleOverlays(const Lane& lane) {
    for (QCPAbstractItem* item :
         {static_cast<QCPAbstractItem*>(lane.Cursor), static_cast<QCPAbstractItem*>(lane.Marker),
          static_cast<QCPAbstractItem*>(lane.Statistics)}) {
        item->setLayer(overlay_);
        item->setSelectable(false);
        item->setVisible(false);
        item->setClipAxisRect(lane.Rect);
    }
    lane.Cursor->setPen(QPen(QColor(200, 0, 0), 1));
    for (QCPItemPosition* end : {lane.Cursor->start, lane.Cursor->end}) {
        end->setAxes(lane.Rows, lane.Value);
        end->setAxisRect(lane.Rect);
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    lane.Marker->position->setAxes(lane.Rows, lane.Value);
    lane.Marker->setStyle(QCPItemTracer::tsCircle);
    lane.Marker->setSize(8);
    lane.Marker->setPen(QPen(QColor(200, 0, 0), 1.5));
    lane.Marker->setBrush(QColor(255, 255, 255));
    lane.Statistics->setPen(QPen(QColor(128, 128, 128), 1));
    lane.Statistics->setBrush(QColor(255, 255, 240, 230));
    lane.Statistics->setFont(LabelFont(font(), 7.5));
    lane.Statistics->setPadding(QMargins(6, 4, 6, 4));
    lane.Statistics->setTextAlignment(Qt::AlignLeft);
    lane.Statistics->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    lane.Statistics->position->setType(QCPItemPosition::ptAbsolute);
}

void LineChart::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("ChartMenu"));
    resetZoom_ = menu_->addAction(QStringLiteral("Reset Zoom"), this, &LineChart::ResetZoom);
    resetZoom_->setObjectName(QStringLiteral("ChartResetZoom"));
    saveImage_ = menu_->addAction(QStringLiteral("Save Chart Image\u2026"), this,
                                  &LineChart::SaveImageWithDialog);
    saveImage_->setObjectName(QStringLiteral("ChartSaveImage"));
    copyImage_ = menu_->addAction(QStringLiteral("Copy Chart Image"), this, &LineChart::CopyImage);
    copyImage_->setObjectName(QStringLiteral("ChartCopyImage"));
    copyData_ =
        menu_->addAction(QStringLiteral("Copy Visible Data"), this, &LineChart::CopyVisibleData);
    copyData_->setObjectName(QStringLiteral("ChartCopyData"));
    statistics_ = menu_->addAction(QStringLiteral("Show Statistics"));
    statistics_->setObjectName(QStringLiteral("ChartShowStatistics"));
    statistics_->setCheckable(true);
    connect(statistics_, &QAction::toggled, this, &LineChart::ShowStatistics);
}

void LineChart::SetAutoScale(bool on) { autoScale_ = on; }

void LineChart::SetDivisionsPerLabel(int categories) { perLabel_ = std::max(categories, 1); }

void LineChart::SetDivisionsPerTick(int categories) { perTick_ = std::max(categories, 1); }

void LineChart::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    values_.assign(static_cast<std::size_t>(rows), 0.0);
    labels_.assign(static_cast<std::size_t>(rows), QString());
    times_.clear();
    timesAscend_ = false;
    valueName_.clear();
    unit_.clear();
    caption_.clear();
    identifier_.clear();
    stacked_.clear();
}

void LineChart::SetLanes(std::vector<ChartLane> lanes) {
    for (ChartLane& lane : lanes)
        lane.Values.resize(static_cast<std::size_t>(RowCount()),
                           std::numeric_limits<double>::quiet_NaN());
    stacked_ = std::move(lanes);
}

const std::vector<double>& LineChart::LaneValues(int lane) const {
    if (LaneCount() > 1 && lane >= 0 && lane < static_cast<int>(stacked_.size()))
        return stacked_[static_cast<std::size_t>(lane)].Values;
    return values_;
}

const QString& LineChart::LaneUnit(int lane) const {
    if (LaneCount() > 1 && lane >= 0 && lane < static_cast<int>(stacked_.size()))
        return stacked_[static_cast<std::size_t>(lane)].Unit;
    return unit_;
}

double LineChart::LaneValue(int lane, int row) const {
    const std::vector<double>& values = LaneValues(lane);
    if (row < 1 || row > static_cast<int>(values.size()))
        return std::numeric_limits<double>::quiet_NaN();
    return values[static_cast<std::size_t>(row - 1)];
}

void LineChart::BuildLanes() {
    const int wanted = stacked_.size() >= 2 ? static_cast<int>(stacked_.size()) : 1;
    // The chart's own line stays as it is.
    if (wanted == 1 && LaneCount() == 1) return;
    while (LaneCount() > 1) {
        const Lane lane = lanes_.back();
        lanes_.pop_back();
        removeGraph(lane.Line);
        for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(lane.Cursor),
                                      static_cast<QCPAbstractItem*>(lane.Marker),
                                      static_cast<QCPAbstractItem*>(lane.Statistics)})
            removeItem(item);
        plotLayout()->remove(lane.Title);
        plotLayout()->remove(lane.Rect);
    }
    if (QCPTextElement* title = std::exchange(lanes_.front().Title, nullptr))
        plotLayout()->remove(title);
    plotLayout()->simplify();
    const bool stacked = wanted > 1;
    axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, stacked ? margins_ : nullptr);
    StackAxes(*axisRect(), stacked, !stacked, rowsPadding_, plotSize_);
    yAxis->setLabel(stacked ? stacked_.front().Unit : QString());
    // Each lane keeps room for its labels; the window around gives the rest.
    setMinimumHeight(stacked ? wanted * kLaneHeight + kRowLabelsHeight : 0);
    if (!stacked) return;
    plotLayout()->setRowSpacing(0);
    plotLayout()->insertRow(0);
    for (int lane = 0; lane < wanted; ++lane) AddLanePlot(lane);
}

void LineChart::AddLanePlot(int n) {
    const ChartLane& about = stacked_[static_cast<std::size_t>(n)];
    QFont titleFont = LabelFont(font(), 7.5);
    titleFont.setBold(true);
    auto* title = new QCPTextElement(this, about.Title, titleFont);
    title->setMargins(QMargins(0, 1, 0, 0));
    // Never squeezed below its text by short lanes.
    title->setMinimumSize(0, QFontMetrics(titleFont).height() + 1);
    if (n == 0) {
        plotLayout()->addElement(0, 0, title);
        lanes_.front().Title = title;
        return;
    }
    auto* rect = new QCPAxisRect(this);
    const int row = plotLayout()->rowCount();
    plotLayout()->addElement(row, 0, title);
    plotLayout()->addElement(row + 1, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
    StyleAxes(*rect, font());
    StackAxes(*rect, true, n + 1 == static_cast<int>(stacked_.size()), rowsPadding_, plotSize_);
    rect->setRangeZoomAxes(xAxis, nullptr);
    QCPAxis* rows = rect->axis(QCPAxis::atBottom);
    QCPAxis* value = rect->axis(QCPAxis::atLeft);
    rows->setTicker(rowTicker_);
    rows->setRange(xAxis->range());
    value->setLabel(about.Unit);
    QCPGraph* graph = addGraph(rows, value);
    graph->setPen(line_->pen());
    lanes_.push_back({rect, rows, value, graph, new QCPItemLine(this), new QCPItemTracer(this),
                      new QCPItemText(this), title});
    StyleOverlays(lanes_.back());
}

void LineChart::SetRowValue(int row, int column, double value) {
    if (column != 1 || row < 1 || row > RowCount()) return;
    values_[static_cast<std::size_t>(row - 1)] = value;
}

void LineChart::SetRowLabel(int row, const QString& label) {
    if (row < 1 || row > RowCount()) return;
    labels_[static_cast<std::size_t>(row - 1)] = label;
}

double LineChart::RowValue(int row) const {
    if (row < 1 || row > RowCount()) return 0.0;
    return values_[static_cast<std::size_t>(row - 1)];
}

QString LineChart::RowLabel(int row) const {
    if (row < 1 || row > RowCount()) return {};
    return labels_[static_cast<std::size_t>(row - 1)];
}

QMap<double, QString> LineChart::RowAxisLabels() const { return rowTicker_->ticks(); }

void LineChart::SetHoverText(std::function<QString(int row)> text) { hoverText_ = std::move(text); }

void LineChart::SetRowTimes(std::vector<std::int32_t> times) {
    if (static_cast<int>(times.size()) != RowCount()) times.clear();
    times_ = std::move(times);
    timesAscend_ = !times_.empty() && TimesAscend(times_);
    if (!whole_) ShowRows(xAxis->range().lower, xAxis->range().upper, false);
    UpdateOverlays();
}

void LineChart::SetUnit(const QString& unit) {
    unit_ = unit;
    UpdateOverlays();
}

void LineChart::Draw() {
    BuildLanes();
    for (int n = 0; n < LaneCount(); ++n) {
        Lane& lane = lanes_[static_cast<std::size_t>(n)];
        const std::vector<double>& laneValues = LaneValues(n);
        QVector<double> rows;
        QVector<double> values;
        rows.reserve(RowCount());
        values.reserve(RowCount());
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (int row = 1; row <= RowCount(); ++row) {
            const double value = laneValues[static_cast<std::size_t>(row - 1)];
            // An infinite or undefined value has no place on the line; it is left out.
            if (!std::isfinite(value)) continue;
            rows.append(row);
            values.append(value);
            low = std::min(low, value);
            high = std::max(high, value);
        }
        lane.Line->setData(rows, values, true);
        lane.Whole = rows.isEmpty() ? QCPRange(0, 1) : PaddedRange(low, high);
        if (lane.Whole.size() == 0) lane.Whole = QCPRange(0, 1);
    }
    SetHoverRow(0);
    // The value labels read like the value fields: the user's decimal separator, no grouping.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    setLocale(locale);
    ResetZoom();
}

void LineChart::ZoomToRows(int first, int last) {
    if (RowCount() == 0) return;
    first = std::clamp(first, 1, RowCount());
    last = std::clamp(last, first, RowCount());
    ShowRows(first - 0.5, last + 0.5, false);
}

void LineChart::ResetZoom() {
    if (RowCount() == 0) {
        ShowRows(0, 1, true);
        return;
    }
    ShowRows(0.5, RowCount() + 0.5, true);
}

int LineChart::FirstVisibleRow() const {
    return std::max(1, static_cast<int>(std::ceil(xAxis->range().lower)));
}

int LineChart::LastVisibleRow() const {
    return std::min(RowCount(), static_cast<int>(std::floor(xAxis->range().upper)));
}

int LineChart::AutomaticSpacing(int rows, int maxLabels) {
    maxLabels = std::max(maxLabels, 1);
    for (int scale = 1;; scale *= 10) {
        for (int step : {1, 2, 5}) {
            const long long spacing = static_cast<long long>(step) * scale;
            if ((rows + spacing - 1) / spacing <= maxLabels) return static_cast<int>(spacing);
        }
        if (scale > 100000000) return rows;
    }
}

int LineChart::MaxLabels() const {
    const int plotWidth = axisRect()->width() > 0 ? axisRect()->width() : width() - 80;
    // Room for one "hh:mm" label and a gap.
    return std::max(2, plotWidth / 55);
}

void LineChart::ShowRows(double low, double high, bool whole) {
    showing_ = true;
    whole_ = whole;
    xAxis->setRange(low, high);
    const int first = FirstVisibleRow();
    const int last = LastVisibleRow();
    for (int n = 0; n < LaneCount(); ++n) {
        const Lane& lane = lanes_[static_cast<std::size_t>(n)];
        lane.Rows->setRange(low, high);
        if (whole) {
            lane.Value->setRange(lane.Whole);
        } else {
            FitValueAxis(lane, LaneValues(n), first, last);
        }
    }
    // The value axis's labels set the plot's width, which sets how many row labels fit.
    updateLayout();
    PlaceRowLabels(low, high, whole);
    showing_ = false;
    hoverRow_ = 0;
    marker_->setVisible(false);
    PlaceCursor();
    PlaceStatistics();
    // Laid out and drawn at once: the labels of the new range, and the overlays placed on it.
    if (!libraryDraws_) replot();
    emit VisibleRangeChanged(first, last);
}

void LineChart::PlaceRowLabels(double low, double high, bool whole) {
    QMap<double, QString> ticks;
    const int first = std::max(1, static_cast<int>(std::ceil(low)));
    const int last = std::min(RowCount(), static_cast<int>(std::floor(high)));
    if (!whole && timesAscend_) {
        // A zoom over frames with times reads round times; the whole file keeps its row labels.
        for (const TimeTick& tick : TimeTicks(times_, low, high, MaxLabels()))
            ticks.insert(tick.at, tick.label);
    } else if (first <= last) {
        const int spacing =
            whole && !autoScale_ ? perLabel_ : AutomaticSpacing(last - first + 1, MaxLabels());
        // Labels stay on the rows 1, 1 + spacing, ... so that zooming does not move them.
        const int start = first + ((spacing - (first - 1) % spacing) % spacing);
        for (int row = start; row <= last; row += spacing)
            ticks.insert(row, labels_[static_cast<std::size_t>(row - 1)]);
    }
    rowTicker_->setTicks(ticks);
}

void LineChart::FitValueAxis(const Lane& lane, const std::vector<double>& values, int first,
                             int last) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int row = first; row <= last; ++row) {
        const double value = values[static_cast<std::size_t>(row - 1)];
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    const QCPRange fitted = std::isfinite(low) ? PaddedRange(low, high) : QCPRange(0, 0);
    lane.Value->setRange(fitted.size() > 0 ? fitted : lane.Whole);
}

void LineChart::OnRangeChanged(const QCPRange& range) {
    // A range the library set, from the wheel or a drag's rectangle; the library draws the
    // chart once it has set it.
    if (showing_) return;
    libraryDraws_ = true;
    ShowZoomed(range.lower, range.upper);
    libraryDraws_ = false;
}

void LineChart::ShowZoomed(double low, double high) {
    const double start = 0.5;
    const double end = RowCount() + 0.5;
    double span = std::max(high - low, std::min(kNarrowestSpan, end - start));
    if (RowCount() == 0 || span >= end - start) {
        ResetZoom();
        return;
    }
    low = std::clamp(low, start, end - span);
    ShowRows(low, low + span, false);
}

}  // namespace viewer
