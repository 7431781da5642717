#include "viewer/chart/line_chart.h"

#include "viewer/chart/time_ticks.h"

#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <limits>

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
// the library's steps of 2.5 would read as uneven ones (8.13, 8.15, 8.18).
class ValueTicker : public QCPAxisTicker {
protected:
    double getTickStep(const QCPRange& range) override {
        const double step = std::max(range.size() / (tickCount() + 1e-10), 0.01);
        const double power = std::pow(10.0, std::floor(std::log10(step)));
        const double mantissa = step / power;
        return (mantissa < 1.5 ? 1 : mantissa < 3.5 ? 2 : mantissa < 7.5 ? 5 : 10) * power;
    }
};

}  // namespace

LineChart::LineChart(QWidget* parent)
    : QCustomPlot(parent),
      line_(addGraph()),
      rowTicker_(new QCPAxisTickerText),
      overlay_(layer(QStringLiteral("overlay"))),
      cursor_(new QCPItemLine(this)),
      marker_(new QCPItemTracer(this)),
      statsBox_(new QCPItemText(this)) {
    line_->setPen(QPen(QColor(0, 0, 160), 1.5));
    // The line as one polyline, not segment by segment: a fifth of the time on a long file.
    setPlottingHint(QCP::phFastPolylines);
    xAxis->setTicker(rowTicker_);
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ValueTicker));
    xAxis->setRange(0, 1);
    yAxis->setRange(0, 1);
    // Two decimals, as the value fields show them.
    yAxis->setNumberFormat(QStringLiteral("f"));
    yAxis->setNumberPrecision(2);
    QFont labels = font();
    labels.setPointSizeF(8.25);
    yAxis->setTickLabelFont(labels);
    // Twenty "hh:mm" labels share the axis of a long file.
    labels.setPointSizeF(7.5);
    xAxis->setTickLabelFont(labels);
    xAxis->setSubTicks(false);
    // Outside the plot, as the labels below it.
    xAxis->setTickLength(0, 4);
    yAxis->setTickLength(0, 4);
    yAxis->setSubTickLength(0, 2);
    // Room above the plot for half of the top value label.
    axisRect()->setMinimumMargins(QMargins(4, 10, 12, 4));
    // A frame around the plot: the top and right edges as bare axes.
    for (QCPAxis* edge : {xAxis2, yAxis2}) {
        edge->setVisible(true);
        edge->setTicks(false);
        edge->setTickLabels(false);
    }

    // The wheel zooms around the pointer, four fifths of the range a notch, and a drag over the
    // plot zooms into the rows it spans: both along the row axis only.
    setInteraction(QCP::iRangeZoom);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeZoomAxes(xAxis, nullptr);
    axisRect()->setRangeZoomFactor(0.8);
    setSelectionRectMode(QCP::srmZoom);

    // The cursor, the hover ring and the statistics box lie on a layer of their own, kept in its
    // own buffer: moving them redraws that layer alone, not the line.
    overlay_->setMode(QCPLayer::lmBuffered);
    for (QCPAbstractItem* item :
         {static_cast<QCPAbstractItem*>(cursor_), static_cast<QCPAbstractItem*>(marker_),
          static_cast<QCPAbstractItem*>(statsBox_)}) {
        item->setLayer(overlay_);
        item->setSelectable(false);
        item->setVisible(false);
    }
    cursor_->setPen(QPen(QColor(200, 0, 0), 1));
    for (QCPItemPosition* end : {cursor_->start, cursor_->end}) {
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    marker_->setStyle(QCPItemTracer::tsCircle);
    marker_->setSize(8);
    marker_->setPen(QPen(QColor(200, 0, 0), 1.5));
    marker_->setBrush(QColor(255, 255, 255));
    statsBox_->setPen(QPen(QColor(128, 128, 128), 1));
    statsBox_->setBrush(QColor(255, 255, 240, 230));
    statsBox_->setFont(labels);
    statsBox_->setPadding(QMargins(6, 4, 6, 4));
    statsBox_->setTextAlignment(Qt::AlignLeft);
    statsBox_->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    statsBox_->position->setType(QCPItemPosition::ptAbsolute);
    // In the plot's top right corner, wherever the layout puts the plot.
    connect(this, &QCustomPlot::afterLayout, this, [this] {
        const QRect plot = axisRect()->rect();
        statsBox_->position->setCoords(plot.right() - 6, plot.top() + 6);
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
    QVector<double> rows;
    QVector<double> values;
    rows.reserve(RowCount());
    values.reserve(RowCount());
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int row = 1; row <= RowCount(); ++row) {
        const double value = values_[static_cast<std::size_t>(row - 1)];
        // An infinite or undefined value has no place on the line; it is left out.
        if (!std::isfinite(value)) continue;
        rows.append(row);
        values.append(value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    line_->setData(rows, values, true);
    SetHoverRow(0);
    wholeValues_ = rows.isEmpty() ? QCPRange(0, 1) : PaddedRange(low, high);
    if (wholeValues_.size() == 0) wholeValues_ = QCPRange(0, 1);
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
    if (whole) {
        yAxis->setRange(wholeValues_);
    } else {
        FitValueAxis(first, last);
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

void LineChart::FitValueAxis(int first, int last) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int row = first; row <= last; ++row) {
        const double value = values_[static_cast<std::size_t>(row - 1)];
        if (!std::isfinite(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    const QCPRange fitted = std::isfinite(low) ? PaddedRange(low, high) : QCPRange(0, 0);
    yAxis->setRange(fitted.size() > 0 ? fitted : wholeValues_);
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
