/*
 * Translates pointer positions into rows and ranges, and keeps the overlays in step with the axes.
 * Wheel turns and pans compute a new range and pass it to ShowZoomed, while a plain left drag is
 * left to QChartView's rubber band, whose axis change comes back through OnRangeChanged. Both ways
 * end in ShowRows, which calls UpdateOverlays. The press handler decides what a gesture is by
 * setting panning_ or clicking_, and the move and release handlers depend on those flags, so a
 * change to one handler usually concerns all three.
 */
#include "viewer/line_chart.h"

#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "viewer/chart_statistics.h"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QContextMenuEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QHelpEvent>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// What the chart shows over its plot (the hover readout and marker, the cursor, the statistics
// box) and what the mouse and the wheel do on it.
namespace viewer {

int LineChart::RowAt(QPoint position) const {
    if (RowCount() == 0) return 0;
    const QPointF inChart = chart_->mapFromScene(mapToScene(position));
    if (!chart_->plotArea().contains(inChart)) return 0;
    const QPointF value = chart_->mapToValue(inChart, series_);
    // Row n owns the stretch from n - 0.5 to n + 0.5. The clamp matters at the right edge: with
    // ten rows the axis ends at 10.5, which rounds to 11 and is brought back to 10.
    return std::clamp(static_cast<int>(std::lround(value.x())), 1, RowCount());
}

// The hover callback comes first, then the row's time, then its label. The row must lie in 1 ..
// RowCount(), as times_ is indexed without a check.
QString LineChart::RowTimeText(int row) const {
    if (hoverText_) return hoverText_(row);
    if (!times_.empty())
        return wod::GeneralDateTimeText(wod::UnixToDate(times_[static_cast<std::size_t>(row - 1)]));
    return ShownRowLabel(row);
}

QString LineChart::ValueText(double value) const {
    QString text = wod::FormatFixed(value, 3);
    if (!unit_.isEmpty()) text += QLatin1Char(' ') + unit_;
    return text;
}

QString LineChart::RowHoverText(int row) const {
    if (row < 1 || row > RowCount()) return {};
    // The number is filled in first and the two texts together, so a percent sign in a label or
    // unit is not read as a placeholder.
    return QStringLiteral("#%1  %2  %3").arg(row).arg(RowTimeText(row), ValueText(RowValue(row)));
}

void LineChart::SetCursorRow(int row) {
    cursorRow_ = row;
    UpdateCursor();
}

// Needed after a change of range or plot area, since the overlays are placed in pixels. The hover
// marker is dropped rather than moved; the next mouse move sets it again.
void LineChart::UpdateOverlays() {
    UpdateCursor();
    SetHoverRow(0);
    UpdateStatistics();
}

// cursorRow_ is kept while the line is hidden: a cursor on row 12 vanishes in a zoom over 2.5 ..
// 8.5 and returns once row 12 is in range.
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

// Row 0 clears the marker, and so does a value that is not finite, which Draw leaves off the line.
void LineChart::SetHoverRow(int row) {
    if (row > 0 && std::isfinite(RowValue(row))) {
        const QPointF at = chart_->mapToPosition(QPointF(row, RowValue(row)), series_);
        // The one-pixel margin keeps a point lying right on the plot's edge from being lost to
        // rounding.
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
    // setChecked() emits toggled, which calls this method again; the comparison ends the recursion
    // there.
    if (statistics_->isChecked() != on) statistics_->setChecked(on);
    UpdateStatistics();
}

void LineChart::UpdateStatistics() {
    if (!statistics_ || !statistics_->isChecked()) {
        statsBox_->hide();
        return;
    }
    // Only visible rows are counted, so the figures change with each zoom or pan.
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
    // The text sits at (6, 4) inside the box, so twice that offset pads it evenly: a text of 100 x
    // 50 gets a box of 112 x 58. The text must be set before it is measured.
    const QRectF box(0, 0, textRect.width() + 12, textRect.height() + 8);
    statsBox_->setRect(box);
    const QRectF plot = chart_->plotArea();
    statsBox_->setPos(plot.right() - box.width() - 6, plot.top() + 6);
    statsBox_->show();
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
        // Moves are computed from the range at the press, not from the previous move, so dragging
        // past the end and back returns to the same rows.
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
            // Pixels become rows by the range's share of the plot: 50 pixels to the right on a
            // 500-pixel plot showing 100 rows shifts the range 10 rows lower. With the whole file
            // showing there is nothing to pan.
            const double shift = (at.x() - panFrom_.x()) * (panHigh_ - panLow_) / width;
            ShowZoomed(panLow_ - shift, panHigh_ - shift);
        }
        event->accept();
        return;
    }
    // Once the pointer has moved this far the gesture stays a drag, even if it returns, and its
    // release goes to QChartView to zoom.
    if (clicking_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance())
        clicking_ = false;
    QChartView::mouseMoveEvent(event);
    const int row = RowAt(at);
    SetHoverRow(row);
    // A move only updates a tooltip that is already open; opening one is left to the ToolTip
    // event.
    if (!QToolTip::isVisible()) return;
    if (row > 0) QToolTip::showText(event->globalPosition().toPoint(), RowHoverText(row), this);
}

void LineChart::mouseReleaseEvent(QMouseEvent* event) {
    // Not passed on, because QChartView in rubber-band mode zooms out on a right release.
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
        // The first click of the pair has already emitted RowClicked; with the flag clear, the
        // second release emits nothing.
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
    // With 0.5 .. 100.5 showing and the pointer at 50.5, one notch forward gives 10.5 .. 90.5. One
    // notch back asks for 125 rows, more than there are, and ShowZoomed resets the zoom. At its
    // limits the row under the pointer may move.
    ShowZoomed(x - (x - low) * factor, x + (high - x) * factor);
    event->accept();
}

void LineChart::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse's right button opens the menu on its release; the keyboard's menu key here.
    if (event->reason() != QContextMenuEvent::Mouse) menu_->popup(event->globalPos());
    event->accept();
}

void LineChart::leaveEvent(QEvent* event) {
    // No more moves arrive once the pointer has left, so the marker would otherwise stay on its
    // last row.
    SetHoverRow(0);
    QChartView::leaveEvent(event);
}

}  // namespace viewer
