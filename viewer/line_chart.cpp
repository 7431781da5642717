#include "viewer/line_chart.h"

#include "decoding/time_conversion.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QHash>
#include <QHelpEvent>
#include <QLineSeries>
#include <QList>
#include <QLocale>
#include <QMouseEvent>
#include <QPointF>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

namespace {

// QCategoryAxis refuses a label equal to an earlier one, and "hh:mm" labels repeat within a day
// of frames; an invisible suffix keeps each one distinct without changing what is drawn.
constexpr QChar kZeroWidthSpace(0x200B);

QString WithoutSuffix(QString label) {
    label.remove(kZeroWidthSpace);
    return label;
}

}  // namespace

LineChart::LineChart(QWidget* parent)
    // Given at construction: setChart() would release, not delete, the view's own first chart.
    : QChartView(new QChart, parent),
      chart_(chart()),
      series_(new QLineSeries),
      axisX_(new QCategoryAxis),
      axisY_(new QValueAxis) {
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

    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::HorizontalRubberBand);
    setMouseTracking(true);
    // A file dropped on the chart goes on to the window, which opens it.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);

    connect(axisX_, &QCategoryAxis::rangeChanged, this, &LineChart::OnRangeChanged);
}

void LineChart::SetAutoScale(bool on) { autoScale_ = on; }

void LineChart::SetDivisionsPerLabel(int categories) { perLabel_ = std::max(categories, 1); }

void LineChart::SetDivisionsPerTick(int categories) { perTick_ = std::max(categories, 1); }

void LineChart::SetRowCount(int rows) {
    rows = std::max(rows, 0);
    values_.assign(static_cast<std::size_t>(rows), 0.0);
    labels_.assign(static_cast<std::size_t>(rows), QString());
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

void LineChart::SetHoverText(std::function<QString(int row)> text) { hoverText_ = std::move(text); }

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
    const QStringList old = axisX_->categoriesLabels();
    for (const QString& label : old) axisX_->remove(label);

    const int first = std::max(1, static_cast<int>(std::ceil(low)));
    const int last = std::min(RowCount(), static_cast<int>(std::floor(high)));
    if (first <= last) {
        const int spacing =
            whole && !autoScale_ ? perLabel_ : AutomaticSpacing(last - first + 1, MaxLabels());
        QHash<QString, int> seen;
        axisX_->setStartValue(low);
        // Labels stay on the rows 1, 1 + spacing, ... so that zooming does not move them.
        const int start = first + ((spacing - (first - 1) % spacing) % spacing);
        for (int row = start; row <= last; row += spacing) {
            const QString& label = labels_[static_cast<std::size_t>(row - 1)];
            int& repeats = seen[label];
            axisX_->append(label + QString(repeats, kZeroWidthSpace), row);
            ++repeats;
        }
    }
    axisX_->setRange(low, high);
    showing_ = false;
}

void LineChart::OnRangeChanged(qreal low, qreal high) {
    if (showing_) return;
    ShowRows(low, high, false);
}

int LineChart::RowAt(QPoint position) const {
    if (RowCount() == 0) return 0;
    const QPointF inChart = chart_->mapFromScene(mapToScene(position));
    if (!chart_->plotArea().contains(inChart)) return 0;
    const QPointF value = chart_->mapToValue(inChart, series_);
    return std::clamp(static_cast<int>(std::lround(value.x())), 1, RowCount());
}

QString LineChart::RowHoverText(int row) const {
    if (row < 1 || row > RowCount()) return {};
    const QString when = hoverText_ ? hoverText_(row) : WithoutSuffix(RowLabel(row));
    return when + QLatin1Char('\n') + wod::FormatFixed(RowValue(row), 2);
}

bool LineChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const int row = RowAt(help->pos()); row > 0) {
            QToolTip::showText(help->globalPos(), RowHoverText(row), this);
            return true;
        }
    }
    return QChartView::event(event);
}

void LineChart::mousePressEvent(QMouseEvent* event) {
    // The release of a right click shows every row again.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void LineChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    if (!QToolTip::isVisible()) return;
    if (const int row = RowAt(event->position().toPoint()); row > 0)
        QToolTip::showText(event->globalPosition().toPoint(), RowHoverText(row), this);
}

void LineChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        ResetZoom();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void LineChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ResetZoom();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

}  // namespace viewer
