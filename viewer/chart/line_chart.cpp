#include "viewer/chart/line_chart.h"

#include "viewer/chart/chart_elements.h"
#include "viewer/chart/time_ticks.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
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

// Categories between labels when the chart chooses: a 1-2-5 step giving at most maxLabels.
int AutomaticSpacing(int rows, int maxLabels) {
    maxLabels = std::max(maxLabels, 1);
    for (int scale = 1;; scale *= 10) {
        for (int step : {1, 2, 5}) {
            const long long spacing = static_cast<long long>(step) * scale;
            if ((rows + spacing - 1) / spacing <= maxLabels) return static_cast<int>(spacing);
        }
        if (scale > 100000000) return rows;
    }
}

// As many "hh:mm" labels, each with a gap, as the plot's width holds.
int MaxLabels(const QCustomPlot& chart) {
    const int width =
        chart.axisRect()->width() > 0 ? chart.axisRect()->width() : chart.width() - 80;
    return std::max(2, width / 55);
}

// The padded range of the finite values; empty (0 .. 0) when there are none.
template <typename Values>
QCPRange FittedRange(const Values& values) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double value : values) {
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return std::isfinite(low) ? PaddedRange(low, high) : QCPRange(0, 0);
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
    chart::CloseFrame(rect);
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
      rowTicker_(new QCPAxisTickerText),
      overlay_(layer(QStringLiteral("overlay"))),
      menu_(new QMenu(this)),
      margins_(new QCPMarginGroup(this)) {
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
    AddLane(axisRect(), nullptr);

    setMouseTracking(true);
    // A file dropped on the chart goes on to the window, which opens it.
    setAcceptDrops(false);

    menu_->setObjectName(QStringLiteral("ChartMenu"));
    const auto add = [this](const char* name, const QString& text, auto slot) {
        QAction* action = menu_->addAction(text, this, slot);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    add("ChartResetZoom", QStringLiteral("Reset Zoom"), &LineChart::ResetZoom);
    saveImage_ = add("ChartSaveImage", QStringLiteral("Save Chart Image\u2026"),
                     &LineChart::SaveImageWithDialog);
    copyImage_ = add("ChartCopyImage", QStringLiteral("Copy Chart Image"), &LineChart::CopyImage);
    copyData_ =
        add("ChartCopyData", QStringLiteral("Copy Visible Data"), &LineChart::CopyVisibleData);
    statistics_ =
        add("ChartShowStatistics", QStringLiteral("Show Statistics"), &LineChart::ShowStatistics);
    statistics_->setCheckable(true);
    messageBox_ = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
                // A range the library set, from the wheel or a drag's rectangle; the library
                // draws the chart once it has set it.
                if (showing_) return;
                libraryDraws_ = true;
                ShowZoomed(range.lower, range.upper);
                libraryDraws_ = false;
            });
    // The layers' buffers exist from here on, for the overlay to be drawn alone.
    replot();
}

void LineChart::AddLane(QCPAxisRect* rect, QCPTextElement* title) {
    QCPAxis* rows = rect->axis(QCPAxis::atBottom);
    QCPAxis* value = rect->axis(QCPAxis::atLeft);
    QCPGraph* line = addGraph(rows, value);
    line->setPen(QPen(QColor(0, 0, 160), 1.5));
    // Drawn in this order: the cursor under the hover ring and the statistics box.
    QCPItemLine* cursor = chart::AddCursor(rect, overlay_, QPen(QColor(200, 0, 0), 1));
    auto* marker = new QCPItemTracer(this);
    marker->setLayer(overlay_);
    marker->setSelectable(false);
    marker->setVisible(false);
    marker->setClipAxisRect(rect);
    marker->position->setAxes(rows, value);
    marker->setStyle(QCPItemTracer::tsCircle);
    marker->setSize(8);
    marker->setPen(QPen(QColor(200, 0, 0), 1.5));
    marker->setBrush(QColor(255, 255, 255));
    QCPItemText* box = chart::AddCornerBox(rect, overlay_, Qt::AlignRight, QPointF(0.99, 0.02),
                                           QMargins(6, 4, 6, 4));
    box->setFont(LabelFont(font(), 7.5));
    lanes_.push_back({rect, rows, value, line, cursor, marker, box, title});
}

void LineChart::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    data_.assign(1, ChartLane{{}, {}, {}, std::vector<double>(static_cast<std::size_t>(rows))});
    labels_.assign(static_cast<std::size_t>(rows), QString());
    times_.clear();
    timesAscend_ = false;
    caption_.clear();
    identifier_.clear();
}

void LineChart::SetLanes(std::vector<ChartLane> lanes) {
    if (lanes.size() < 2) return;
    for (ChartLane& lane : lanes)
        lane.Values.resize(labels_.size(), std::numeric_limits<double>::quiet_NaN());
    data_ = std::move(lanes);
}

double LineChart::LaneValue(int lane, int row) const {
    if (lane < 0 || lane >= static_cast<int>(data_.size()) || row < 1 || row > RowCount())
        return std::numeric_limits<double>::quiet_NaN();
    return data_[static_cast<std::size_t>(lane)].Values[static_cast<std::size_t>(row - 1)];
}

void LineChart::BuildLanes() {
    const int wanted = static_cast<int>(data_.size());
    // The chart's own line stays as it is.
    if (wanted == 1 && LaneCount() == 1) return;
    while (LaneCount() > 1) {
        const Lane lane = lanes_.back();
        lanes_.pop_back();
        removeGraph(lane.Line);
        for (QCPAbstractItem* item :
             std::initializer_list<QCPAbstractItem*>{lane.Cursor, lane.Marker, lane.Statistics})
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
    yAxis->setLabel(stacked ? data_.front().Unit : QString());
    // Each lane keeps room for its labels; the window around gives the rest.
    setMinimumHeight(stacked ? wanted * kLaneHeight + kRowLabelsHeight : 0);
    if (!stacked) return;
    plotLayout()->setRowSpacing(0);
    plotLayout()->insertRow(0);
    QFont titleFont = LabelFont(font(), 7.5);
    titleFont.setBold(true);
    for (int n = 0; n < wanted; ++n) {
        const ChartLane& about = data_[static_cast<std::size_t>(n)];
        QCPTextElement* title = chart::AddTitle(this, about.Title, titleFont, 1);
        if (n == 0) {
            plotLayout()->addElement(0, 0, title);
            lanes_.front().Title = title;
            continue;
        }
        auto* rect = new QCPAxisRect(this);
        const int row = plotLayout()->rowCount();
        plotLayout()->addElement(row, 0, title);
        plotLayout()->addElement(row + 1, 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
        StyleAxes(*rect, font());
        StackAxes(*rect, true, n + 1 == wanted, rowsPadding_, plotSize_);
        rect->setRangeZoomAxes(xAxis, nullptr);
        rect->axis(QCPAxis::atBottom)->setTicker(rowTicker_);
        rect->axis(QCPAxis::atBottom)->setRange(xAxis->range());
        rect->axis(QCPAxis::atLeft)->setLabel(about.Unit);
        AddLane(rect, title);
    }
}

void LineChart::SetRowValue(int row, int column, double value) {
    if (column != 1 || row < 1 || row > RowCount()) return;
    data_.front().Values[static_cast<std::size_t>(row - 1)] = value;
}

void LineChart::SetRowLabel(int row, const QString& label) {
    if (row < 1 || row > RowCount()) return;
    labels_[static_cast<std::size_t>(row - 1)] = label;
}

double LineChart::RowValue(int row) const {
    if (row < 1 || row > RowCount()) return 0.0;
    return data_.front().Values[static_cast<std::size_t>(row - 1)];
}

QString LineChart::RowLabel(int row) const {
    if (row < 1 || row > RowCount()) return {};
    return labels_[static_cast<std::size_t>(row - 1)];
}

void LineChart::SetRowTimes(std::vector<std::int32_t> times) {
    if (static_cast<int>(times.size()) != RowCount()) times.clear();
    times_ = std::move(times);
    // Round times are placed between the frames that enclose them, which needs them in order.
    timesAscend_ = !times_.empty() && std::is_sorted(times_.begin(), times_.end());
    if (!whole_) ShowRows(xAxis->range().lower, xAxis->range().upper, false);
    UpdateOverlays();
}

void LineChart::SetUnit(const QString& unit) {
    data_.front().Unit = unit;
    UpdateOverlays();
}

void LineChart::Draw() {
    BuildLanes();
    for (int n = 0; n < LaneCount(); ++n) {
        Lane& lane = lanes_[static_cast<std::size_t>(n)];
        QVector<double> rows;
        QVector<double> values;
        rows.reserve(RowCount());
        values.reserve(RowCount());
        for (int row = 1; row <= RowCount(); ++row) {
            // An infinite or undefined value has no place on the line; it is left out.
            if (const double value = LaneValue(n, row); std::isfinite(value)) {
                rows.append(row);
                values.append(value);
            }
        }
        lane.Line->setData(rows, values, true);
        lane.Whole = FittedRange(values);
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

void LineChart::ShowRows(double low, double high, bool whole) {
    showing_ = true;
    whole_ = whole;
    xAxis->setRange(low, high);
    const int first = FirstVisibleRow();
    const int last = LastVisibleRow();
    for (int n = 0; n < LaneCount(); ++n) {
        const Lane& lane = lanes_[static_cast<std::size_t>(n)];
        lane.Rows->setRange(low, high);
        const std::vector<double>& values = data_[static_cast<std::size_t>(n)].Values;
        const QCPRange fitted = whole || first > last
                                    ? lane.Whole
                                    : FittedRange(std::span(values).subspan(
                                          static_cast<std::size_t>(first - 1),
                                          static_cast<std::size_t>(last - first + 1)));
        lane.Value->setRange(fitted.size() > 0 ? fitted : lane.Whole);
    }
    // The value axis's labels set the plot's width, which sets how many row labels fit.
    updateLayout();
    PlaceRowLabels(low, high, whole);
    showing_ = false;
    hoverRow_ = 0;
    for (const Lane& lane : lanes_) lane.Marker->setVisible(false);
    PlaceCursor();
    PlaceStatistics();
    // Laid out and drawn at once: the labels of the new range, and the overlays placed on it.
    if (!libraryDraws_) replot();
}

void LineChart::PlaceRowLabels(double low, double high, bool whole) {
    QMap<double, QString> ticks;
    const int first = std::max(1, static_cast<int>(std::ceil(low)));
    const int last = std::min(RowCount(), static_cast<int>(std::floor(high)));
    if (!whole && timesAscend_) {
        // A zoom over frames with times reads round times; the whole file keeps its row labels.
        ticks = TimeTicks(times_, low, high, MaxLabels(*this));
    } else if (first <= last) {
        const int spacing =
            whole && !autoScale_ ? perLabel_ : AutomaticSpacing(last - first + 1, MaxLabels(*this));
        // Labels stay on the rows 1, 1 + spacing, ... so that zooming does not move them.
        const int start = first + ((spacing - (first - 1) % spacing) % spacing);
        for (int row = start; row <= last; row += spacing)
            ticks.insert(row, labels_[static_cast<std::size_t>(row - 1)]);
    }
    rowTicker_->setTicks(ticks);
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
