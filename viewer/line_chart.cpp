#include "viewer/line_chart.h"

#include "decoding/time_conversion.h"
#include "viewer/chart_statistics.h"
#include "viewer/time_ticks.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCategoryAxis>
#include <QChart>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QHelpEvent>
#include <QLineSeries>
#include <QList>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointF>
#include <QRubberBand>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

namespace {

// QCategoryAxis refuses a label equal to an earlier one, and "hh:mm" labels repeat within a day
// of frames; an invisible suffix keeps each one distinct without changing what is drawn.
constexpr QChar kZeroWidthSpace(0x200B);

// The narrowest zoom, in rows, so that a wheel turn never closes in on a single point.
constexpr double kNarrowestSpan = 4.0;

QString WithoutSuffix(QString label) {
    label.remove(kZeroWidthSpace);
    return label;
}

// A name kept on one line and in one column of tab-separated text.
QString OneCell(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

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
    emit VisibleRangeChanged(first, last);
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

int LineChart::RowAt(QPoint position) const {
    if (RowCount() == 0) return 0;
    const QPointF inChart = chart_->mapFromScene(mapToScene(position));
    if (!chart_->plotArea().contains(inChart)) return 0;
    const QPointF value = chart_->mapToValue(inChart, series_);
    return std::clamp(static_cast<int>(std::lround(value.x())), 1, RowCount());
}

QString LineChart::RowTimeText(int row) const {
    if (hoverText_) return hoverText_(row);
    if (!times_.empty())
        return wod::GeneralDateTimeText(wod::UnixToDate(times_[static_cast<std::size_t>(row - 1)]));
    return WithoutSuffix(RowLabel(row));
}

QString LineChart::ValueText(double value) const {
    QString text = wod::FormatFixed(value, 3);
    if (!unit_.isEmpty()) text += QLatin1Char(' ') + unit_;
    return text;
}

QString LineChart::RowHoverText(int row) const {
    if (row < 1 || row > RowCount()) return {};
    return QStringLiteral("#%1  %2  %3").arg(row).arg(RowTimeText(row), ValueText(RowValue(row)));
}

void LineChart::KeepDrawing(bool on) {
    keepDrawing_ = on;
    CacheItems(on);
}

void LineChart::CacheItems(bool on) const {
    for (QGraphicsItem* item : chart_->childItems()) {
        if (item == cursor_ || item == marker_ || item == statsBox_) continue;
        item->setCacheMode(on ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache);
    }
}

void LineChart::SetCursorRow(int row) {
    cursorRow_ = row;
    UpdateCursor();
}

void LineChart::UpdateOverlays() {
    UpdateCursor();
    SetHoverRow(0);
    UpdateStatistics();
}

void LineChart::UpdateCursor() {
    const QRectF plot = chart_->plotArea();
    if (cursorRow_ < 1 || cursorRow_ > RowCount() || cursorRow_ < axisX_->min() ||
        cursorRow_ > axisX_->max() || plot.isEmpty()) {
        cursor_->hide();
        return;
    }
    const qreal x = chart_->mapToPosition(QPointF(cursorRow_, axisY_->min()), series_).x();
    cursor_->setLine(x, plot.top(), x, plot.bottom());
    cursor_->show();
}

void LineChart::SetHoverRow(int row) {
    if (row > 0 && std::isfinite(RowValue(row))) {
        const QPointF at = chart_->mapToPosition(QPointF(row, RowValue(row)), series_);
        if (chart_->plotArea().adjusted(-1, -1, 1, 1).contains(at)) {
            hoverRow_ = row;
            marker_->setPos(at);
            marker_->show();
            return;
        }
    }
    hoverRow_ = 0;
    marker_->hide();
}

bool LineChart::StatisticsShown() const { return statistics_->isChecked(); }

QString LineChart::StatisticsText() const { return statsText_->text(); }

void LineChart::ShowStatistics(bool on) {
    if (statistics_->isChecked() != on) statistics_->setChecked(on);
    UpdateStatistics();
}

void LineChart::UpdateStatistics() {
    if (!statistics_ || !statistics_->isChecked()) {
        statsBox_->hide();
        return;
    }
    const ChartStatistics stats = ComputeStatistics(values_, FirstVisibleRow(), LastVisibleRow());
    QString text = QStringLiteral("Points: %1").arg(stats.points);
    if (stats.points > 0) {
        text += QStringLiteral("\nMin: %1  at %2")
                    .arg(ValueText(stats.minimum), RowTimeText(stats.minimumRow));
        text += QStringLiteral("\nMax: %1  at %2")
                    .arg(ValueText(stats.maximum), RowTimeText(stats.maximumRow));
        text += QStringLiteral("\nMean: %1").arg(ValueText(stats.mean));
        text += QStringLiteral("\nStd dev: %1")
                    .arg(std::isnan(stats.deviation) ? QStringLiteral("-")
                                                     : ValueText(stats.deviation));
    }
    statsText_->setText(text);
    const QRectF textRect = statsText_->boundingRect();
    const QRectF box(0, 0, textRect.width() + 12, textRect.height() + 8);
    statsBox_->setRect(box);
    const QRectF plot = chart_->plotArea();
    statsBox_->setPos(plot.right() - box.width() - 6, plot.top() + 6);
    statsBox_->show();
}

QString LineChart::VisibleDataText() const {
    const QLocale locale;
    wod::DateTimeFormatter dates(locale);
    const wod::FixedFormatter numbers(locale, 3);
    QString text = QStringLiteral("Time\t") + OneCell(valueName_);
    if (!unit_.isEmpty()) text += QStringLiteral(" [") + OneCell(unit_) + QLatin1Char(']');
    text += QLatin1Char('\n');
    for (int row = FirstVisibleRow(); row <= LastVisibleRow(); ++row) {
        text += times_.empty() ? OneCell(WithoutSuffix(RowLabel(row)))
                               : dates.Text(times_[static_cast<std::size_t>(row - 1)]);
        text += QLatin1Char('\t');
        text += numbers.Text(RowValue(row));
        text += QLatin1Char('\n');
    }
    return text;
}

void LineChart::PaintImage(QPainter& painter, const QRectF& target) const {
    QFont captionFont = font();
    captionFont.setBold(true);
    captionFont.setPointSizeF(9.75);
    const qreal band = QFontMetricsF(captionFont).height() + 8;
    painter.fillRect(target, Qt::white);
    painter.setFont(captionFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(target.left() + 8, target.top(), target.width() - 16, band),
                     Qt::AlignLeft | Qt::AlignVCenter, caption_);
    const QRectF chartTarget(target.left(), target.top() + band, target.width(),
                             target.height() - band);
    // The hover marker belongs to the pointer, not to the picture.
    const bool marked = marker_->isVisible();
    marker_->hide();
    auto* self = const_cast<LineChart*>(this);
    // A picture, an SVG one above all, is drawn from the items, not from the view's pixmaps.
    if (keepDrawing_) CacheItems(false);
    self->scene()->render(&painter, chartTarget, self->sceneRect(), Qt::IgnoreAspectRatio);
    if (keepDrawing_) CacheItems(true);
    marker_->setVisible(marked);
}

QImage LineChart::ChartImage() const {
    QFont captionFont = font();
    captionFont.setBold(true);
    captionFont.setPointSizeF(9.75);
    const int band = static_cast<int>(std::ceil(QFontMetricsF(captionFont).height() + 8));
    const qreal scale = std::max<qreal>(1.0, devicePixelRatioF());
    const QSize size(width(), height() + band);
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintImage(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

bool LineChart::SaveImage(const QString& path, QString* error) const {
    QString file = path;
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".png");
    const QString suffix = QFileInfo(file).suffix().toLower();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return fail(QStringLiteral("A chart image is saved as .png or .svg, not as .%1.")
                        .arg(QFileInfo(file).suffix()));
    // Written beside the target and renamed over it once complete.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    if (suffix == QLatin1String("png")) {
        if (!ChartImage().save(&out, "PNG")) {
            out.cancelWriting();
            return fail(out.errorString());
        }
    } else {
        QFont captionFont = font();
        captionFont.setBold(true);
        captionFont.setPointSizeF(9.75);
        const int band = static_cast<int>(std::ceil(QFontMetricsF(captionFont).height() + 8));
        const QSize size(width(), height() + band);
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(caption_);
        QPainter painter;
        if (!painter.begin(&svg)) {
            out.cancelWriting();
            return fail(QStringLiteral("The SVG picture could not be started."));
        }
        PaintImage(painter, QRectF(QPointF(0, 0), QSizeF(size)));
        painter.end();
    }
    if (!out.commit()) return fail(out.errorString());
    return true;
}

void LineChart::SaveImageWithDialog() {
    const QString suggested = QStringLiteral("chart.png");
    QString path;
    if (saveChooser_) {
        path = saveChooser_(this, suggested);
    } else {
        QString selected;
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart Image"), suggested,
                                            QStringLiteral("PNG Image (*.png);;SVG Image (*.svg)"),
                                            &selected, QFileDialog::DontUseNativeDialog);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += selected.startsWith(QLatin1String("SVG")) ? QStringLiteral(".svg")
                                                              : QStringLiteral(".png");
    }
    if (path.isEmpty()) return;
    QString error;
    if (!SaveImage(path, &error))
        messageBox_(QStringLiteral("Save Chart Image"),
                    QStringLiteral("%1 was not saved.\n%2").arg(path, error));
}

void LineChart::CopyImage() const { QApplication::clipboard()->setImage(ChartImage()); }

void LineChart::CopyVisibleData() const { QApplication::clipboard()->setText(VisibleDataText()); }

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
    // The release of a right click opens the menu.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const QPoint at = event->position().toPoint();
    const bool shiftDrag =
        event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::MiddleButton || shiftDrag) {
        clicking_ = false;
        panning_ = true;
        panFrom_ = at;
        panLow_ = axisX_->min();
        panHigh_ = axisX_->max();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        clicking_ = true;
        pressAt_ = at;
    }
    QChartView::mousePressEvent(event);
}

void LineChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (panning_) {
        const qreal width = chart_->plotArea().width();
        if (width > 0 && !whole_) {
            const double shift = (at.x() - panFrom_.x()) * (panHigh_ - panLow_) / width;
            ShowZoomed(panLow_ - shift, panHigh_ - shift);
        }
        event->accept();
        return;
    }
    if (clicking_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance())
        clicking_ = false;
    QChartView::mouseMoveEvent(event);
    const int row = RowAt(at);
    SetHoverRow(row);
    if (!QToolTip::isVisible()) return;
    if (row > 0) QToolTip::showText(event->globalPosition().toPoint(), RowHoverText(row), this);
}

void LineChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        menu_->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (panning_ && (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        panning_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && clicking_) {
        clicking_ = false;
        // A click is no zoom: the rubber band the press began goes without zooming.
        if (auto* band = findChild<QRubberBand*>()) band->hide();
        event->accept();
        if (const int row = RowAt(event->position().toPoint()); row > 0) emit RowClicked(row);
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void LineChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        clicking_ = false;
        ResetZoom();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void LineChart::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    const QPointF inChart = chart_->mapFromScene(mapToScene(event->position().toPoint()));
    if (delta == 0 || RowCount() == 0 || !chart_->plotArea().contains(inChart)) {
        event->ignore();
        return;
    }
    // One notch of the wheel shows four fifths of the range, or gives back as much; the row
    // under the pointer stays where it is.
    const double factor = std::pow(0.8, delta / 120.0);
    const double x = chart_->mapToValue(inChart, series_).x();
    const double low = axisX_->min();
    const double high = axisX_->max();
    ShowZoomed(x - (x - low) * factor, x + (high - x) * factor);
    event->accept();
}

void LineChart::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse's right button opens the menu on its release; the keyboard's menu key here.
    if (event->reason() != QContextMenuEvent::Mouse) menu_->popup(event->globalPos());
    event->accept();
}

void LineChart::leaveEvent(QEvent* event) {
    SetHoverRow(0);
    QChartView::leaveEvent(event);
}

}  // namespace viewer
