#include "viewer/line_chart.h"

#include "viewer/time_ticks.h"

#include <QAction>
#include <QBrush>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QLineSeries>
#include <QList>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointF>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

// The chart's construction and menu, its rows, its axes and the zoom over them.
namespace viewer {

namespace {

// QCategoryAxis refuses a label equal to an earlier one, and "hh:mm" labels repeat within a day
// of frames; an invisible suffix keeps each one distinct without changing what is drawn.
constexpr QChar kZeroWidthSpace(0x200B);

// The narrowest zoom, in rows, so that a wheel turn never closes in on a single point.
constexpr double kNarrowestSpan = 4.0;

}  // namespace

LineChart::LineChart(QWidget* parent)
    // Given at construction: setChart() would release, not delete, the view's own first chart.
    : QChartView(new QChart, parent),
      chart_(chart()),
      series_(new QLineSeries),
      axisX_(new QCategoryAxis),
      axisY_(new QValueAxis),
      cursor_(new QGraphicsLineItem(chart_)),
      marker_(new QGraphicsEllipseItem(chart_)),
      statsBox_(new QGraphicsRectItem(chart_)),
      statsText_(new QGraphicsSimpleTextItem(statsBox_)) {
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 8, 4));
    chart_->setBackgroundRoundness(0);
    chart_->addSeries(series_);
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    series_->attachAxis(axisX_);
    series_->attachAxis(axisY_);
    series_->setPen(QPen(QColor(0, 0, 160), 1.5));

    QFont labels = font();
    labels.setPointSizeF(8.25);
    axisY_->setLabelsFont(labels);
    // Twenty "hh:mm" labels share the axis of a long file.
    labels.setPointSizeF(7.5);
    axisX_->setLabelsFont(labels);
    axisX_->setTruncateLabels(false);
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX_->setRange(0, 1);
    axisY_->setRange(0, 1);
    axisY_->setLabelFormat(QStringLiteral("%.2f"));
    chart_->setLocalizeNumbers(true);

    // The overlays sit above the line; none of them takes the mouse from the view.
    cursor_->setPen(QPen(QColor(200, 0, 0), 1));
    cursor_->setZValue(10);
    cursor_->hide();
    marker_->setPen(QPen(QColor(200, 0, 0), 1.5));
    marker_->setBrush(QColor(255, 255, 255));
    marker_->setRect(-4, -4, 8, 8);
    marker_->setZValue(11);
    marker_->hide();
    statsBox_->setPen(QPen(QColor(128, 128, 128), 1));
    statsBox_->setBrush(QColor(255, 255, 240, 230));
    statsBox_->setZValue(12);
    statsBox_->hide();
    statsText_->setFont(labels);
    statsText_->setPos(6, 4);
    for (QGraphicsItem* item :
         {static_cast<QGraphicsItem*>(cursor_), static_cast<QGraphicsItem*>(marker_),
          static_cast<QGraphicsItem*>(statsBox_)})
        item->setAcceptedMouseButtons(Qt::NoButton);

    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::HorizontalRubberBand);
    setMouseTracking(true);
    // A file dropped on the chart goes on to the window, which opens it.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);

    BuildMenu();
    messageBox_ = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };

    connect(axisX_, &QCategoryAxis::rangeChanged, this, &LineChart::OnRangeChanged);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { UpdateOverlays(); });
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

QString LineChart::ShownRowLabel(int row) const {
    QString label = RowLabel(row);
    label.remove(kZeroWidthSpace);
    return label;
}

QString LineChart::RowLabel(int row) const {
    if (row < 1 || row > RowCount()) return {};
    return labels_[static_cast<std::size_t>(row - 1)];
}

void LineChart::SetHoverText(std::function<QString(int row)> text) { hoverText_ = std::move(text); }

void LineChart::SetRowTimes(std::vector<std::int32_t> times) {
    if (static_cast<int>(times.size()) != RowCount()) times.clear();
    times_ = std::move(times);
    timesAscend_ = !times_.empty() && TimesAscend(times_);
    if (!whole_) ShowRows(axisX_->min(), axisX_->max(), false);
    UpdateOverlays();
}

void LineChart::SetUnit(const QString& unit) {
    unit_ = unit;
    UpdateStatistics();
}

void LineChart::Draw() {
    QList<QPointF> points;
    points.reserve(RowCount());
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int row = 1; row <= RowCount(); ++row) {
        const double value = values_[static_cast<std::size_t>(row - 1)];
        // An infinite or undefined value has no place on the line; it is left out.
        if (!std::isfinite(value)) continue;
        points.append(QPointF(row, value));
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // Each change of an axis maps every point of the line again: the line is emptied first
    // and filled once the axes are final.
    series_->clear();
    SetHoverRow(0);

    if (points.isEmpty()) {
        low = 0;
        high = 1;
    } else if (low == high) {
        // A flat line would otherwise sit on the plot's edge with a zero-height axis.
        const double pad = low == 0 ? 1.0 : std::abs(low) * 0.1;
        low -= pad;
        high += pad;
    } else {
        const double pad = (high - low) * 0.05;
        low -= pad;
        high += pad;
    }
    axisY_->setRange(low, high);
    if (std::isfinite(high - low)) axisY_->applyNiceNumbers();
    wholeLow_ = axisY_->min();
    wholeHigh_ = axisY_->max();
    wholeTicks_ = axisY_->tickCount();
    // The value labels read like the value fields: the user's decimal separator, no grouping.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    chart_->setLocale(locale);

    ResetZoom();
    series_->replace(points);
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
    return std::max(1, static_cast<int>(std::ceil(axisX_->min())));
}

int LineChart::LastVisibleRow() const {
    return std::min(RowCount(), static_cast<int>(std::floor(axisX_->max())));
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
    const qreal plotWidth =
        chart_->plotArea().width() > 0 ? chart_->plotArea().width() : width() - 80;
    // Room for one "hh:mm" label and a gap.
    return std::max(2, static_cast<int>(plotWidth / 55));
}

void LineChart::ShowRows(double low, double high, bool whole) {
    showing_ = true;
    whole_ = whole;
    PlaceRowLabels(low, high, whole);
    axisX_->setRange(low, high);
    const int first = std::max(1, static_cast<int>(std::ceil(low)));
    const int last = std::min(RowCount(), static_cast<int>(std::floor(high)));
    if (whole) {
        axisY_->setRange(wholeLow_, wholeHigh_);
        axisY_->setTickCount(wholeTicks_);
    } else {
        FitValueAxis(first, last);
    }
    showing_ = false;
    UpdateOverlays();
    RepaintWhenLaidOut();
    emit VisibleRangeChanged(first, last);
}

void LineChart::RepaintWhenLaidOut() {
    if (repaintQueued_) return;
    repaintQueued_ = true;
    // The axis lays out its new labels on a later turn of the event loop, and the region it then
    // marks for repainting need not hold where the labels it dropped were drawn (after the first
    // drag-zoom, "14:20" and "14:40" stayed drawn inside 13:36 .. 14:06): the whole view is
    // repainted once it is laid out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaintQueued_ = false;
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void LineChart::PlaceRowLabels(double low, double high, bool whole) {
    const QStringList old = axisX_->categoriesLabels();
    for (const QString& label : old) axisX_->remove(label);

    const int first = std::max(1, static_cast<int>(std::ceil(low)));
    const int last = std::min(RowCount(), static_cast<int>(std::floor(high)));
    if (first > last) return;
    axisX_->setStartValue(low);
    QHash<QString, int> seen;
    auto append = [this, &seen](const QString& label, double at) {
        int& repeats = seen[label];
        axisX_->append(label + QString(repeats, kZeroWidthSpace), at);
        ++repeats;
    };
    // A zoom over frames with times reads round times; the whole file keeps its row labels.
    if (!whole && timesAscend_) {
        for (const TimeTick& tick : TimeTicks(times_, low, high, MaxLabels()))
            append(tick.label, tick.at);
        return;
    }
    const int spacing =
        whole && !autoScale_ ? perLabel_ : AutomaticSpacing(last - first + 1, MaxLabels());
    // Labels stay on the rows 1, 1 + spacing, ... so that zooming does not move them.
    const int start = first + ((spacing - (first - 1) % spacing) % spacing);
    for (int row = start; row <= last; row += spacing)
        append(labels_[static_cast<std::size_t>(row - 1)], row);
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
    if (!std::isfinite(low)) {
        axisY_->setRange(wholeLow_, wholeHigh_);
        axisY_->setTickCount(wholeTicks_);
        return;
    }
    const double pad = low == high ? (low == 0 ? 1.0 : std::abs(low) * 0.1) : (high - low) * 0.05;
    if (!std::isfinite(high - low + pad)) {
        axisY_->setRange(wholeLow_, wholeHigh_);
        axisY_->setTickCount(wholeTicks_);
        return;
    }
    axisY_->setRange(low - pad, high + pad);
    axisY_->applyNiceNumbers();
}

void LineChart::OnRangeChanged(qreal low, qreal high) {
    if (showing_) return;
    ShowRows(low, high, false);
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
