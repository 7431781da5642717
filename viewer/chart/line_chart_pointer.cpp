/*
 * Turns pointer, tooltip and menu events over the chart's lanes into row numbers and lays items
 * for a row over the curves. A position passes through RowAt, which gives a row from 1, or 0 for
 * none, and on to the hover rings, the readout or RowClicked. Press, move and release share
 * clicking_ and panning_, which tell a click from a pan or the library's rectangle zoom. The two
 * Place methods only set items up; a replot of overlay_ has to follow.
 */
#include "viewer/chart/line_chart.h"

#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "viewer/chart/chart_elements.h"
#include "viewer/chart/chart_statistics.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// What the chart shows over its plot (the hover readout and ring, the cursor, the statistics
// box) and what the mouse does on it beyond the library's wheel and drag zoom.
namespace viewer {

namespace {

QString ValueText(double value, const QString& unit) {
    const QString text = wod::FormatFixed(value, 3);
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

}  // namespace

// Only the lane rectangles count, so a point over the axis labels gives 0, as does a chart without
// rows. Inside a lane the nearest row wins: 3.4 gives 3, and with 10 rows 0.3 is raised to 1 and
// 10.6 lowered to 10.
int LineChart::RowAt(QPoint position) const {
    if (RowCount() == 0) return 0;
    for (const Lane& lane : lanes_) {
        if (!lane.Rect->rect().contains(position)) continue;
        const double row = lane.Rows->pixelToCoord(position.x());
        return std::clamp(static_cast<int>(std::lround(row)), 1, RowCount());
    }
    return 0;
}

// The caller's own text comes first, then the frame time, then the row label. The index into
// times_ is not checked, so row has to be one that times_ covers.
QString LineChart::RowTimeText(int row) const {
    if (hoverText_) return hoverText_(row);
    if (!times_.empty())
        return wod::GeneralDateTimeText(wod::UnixToDate(times_[static_cast<std::size_t>(row - 1)]));
    return RowLabel(row);
}

QString LineChart::RowHoverText(int row) const {
    if (row < 1 || row > RowCount()) return {};
    QString text = QStringLiteral("#%1  %2").arg(row).arg(RowTimeText(row));
    if (LaneCount() == 1)
        return text + QStringLiteral("  ") + ValueText(RowValue(row), data_[0].Unit);
    for (int n = 0; n < LaneCount(); ++n) {
        const double value = LaneValue(n, row);
        const ChartLane& lane = data_[static_cast<std::size_t>(n)];
        text += QLatin1Char('\n') + lane.Name + QStringLiteral("  ") +
                (std::isfinite(value) ? ValueText(value, lane.Unit) : QStringLiteral("-"));
    }
    return text;
}

void LineChart::SetCursorRow(int row) {
    // Read before PlaceCursor changes it: a cursor that has just disappeared needs a replot too,
    // or its old line would stay on screen.
    const bool was = CursorItem()->visible();
    cursorRow_ = row;
    if (PlaceCursor() || was) overlay_->replot();
}

void LineChart::UpdateOverlays() {
    PlaceCursor();
    PlaceStatistics();
    overlay_->replot();
}

// True when the cursor shows.
bool LineChart::PlaceCursor() {
    // cursorRow_ is kept while out of view: row 40 in a view of 50 to 90 hides the cursor, and the
    // next UpdateOverlays with 40 in view shows it again.
    const bool shown =
        cursorRow_ >= 1 && cursorRow_ <= RowCount() && xAxis->range().contains(cursorRow_);
    for (const Lane& lane : lanes_) chart::PlaceCursor(lane.Cursor, cursorRow_, shown);
    return shown;
}

void LineChart::SetHoverRow(int row) {
    bool was = false;
    // Stays 0 unless a ring shows in some lane; row 0 therefore hides the rings of all lanes.
    hoverRow_ = 0;
    for (int n = 0; n < LaneCount(); ++n) {
        const Lane& lane = lanes_[static_cast<std::size_t>(n)];
        was = was || lane.Marker->visible();
        const double value = LaneValue(n, row);
        bool inside = false;
        if (row > 0 && std::isfinite(value)) {
            // The coordinates go in first, because the test needs the ring's pixel position. The
            // rectangle grows by one pixel on each side, so that a point right on the edge keeps
            // its ring.
            lane.Marker->position->setCoords(row, value);
            inside = lane.Rect->rect()
                         .adjusted(-1, -1, 1, 1)
                         .contains(lane.Marker->position->pixelPosition().toPoint());
        }
        lane.Marker->setVisible(inside);
        if (inside) hoverRow_ = row;
    }
    if (was || hoverRow_ > 0) overlay_->replot();
}

bool LineChart::StatisticsShown() const { return statistics_->isChecked(); }

void LineChart::ShowStatistics(bool on) {
    if (statistics_->isChecked() != on) statistics_->setChecked(on);
    UpdateOverlays();
}

void LineChart::PlaceStatistics() {
    const bool shown = statistics_->isChecked();
    for (int n = 0; n < LaneCount(); ++n) {
        QCPItemText* box = lanes_[static_cast<std::size_t>(n)].Statistics;
        box->setVisible(shown);
        if (shown) box->setText(StatisticsFor(n));
    }
}

// Only the rows in view count, so the text has to be made again when the view changes. Without
// points there is no minimum, maximum or mean to show, hence the early return.
QString LineChart::StatisticsFor(int lane) const {
    const ChartLane& about = data_[static_cast<std::size_t>(lane)];
    const ChartStatistics stats =
        ComputeStatistics(about.Values, FirstVisibleRow(), LastVisibleRow());
    const QString& unit = about.Unit;
    QString text = QStringLiteral("Points: %1").arg(stats.Points);
    if (stats.Points == 0) return text;
    const QString deviation =
        std::isnan(stats.Deviation) ? QStringLiteral("-") : ValueText(stats.Deviation, unit);
    // A lane is too low for five lines: one line each, without the times.
    if (LaneCount() > 1)
        return text + QStringLiteral("  Min: %1  Max: %2  Mean: %3  Std dev: %4")
                          .arg(ValueText(stats.Minimum, unit), ValueText(stats.Maximum, unit),
                               ValueText(stats.Mean, unit), deviation);
    // One arg() call fills all six places in a single pass, so a percent sign with a digit in a
    // unit or a time is not taken for a place.
    return text + QStringLiteral("\nMin: %1  at %2\nMax: %3  at %4\nMean: %5\nStd dev: %6")
                      .arg(ValueText(stats.Minimum, unit), RowTimeText(stats.MinimumRow),
                           ValueText(stats.Maximum, unit), RowTimeText(stats.MaximumRow),
                           ValueText(stats.Mean, unit), deviation);
}

bool LineChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const int row = RowAt(help->pos()); row > 0) {
            QToolTip::showText(help->globalPos(), RowHoverText(row), this);
            return true;
        }
    }
    return QCustomPlot::event(event);
}

void LineChart::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    // As many row labels as the new width holds.
    ShowRows(xAxis->range().lower, xAxis->range().upper, whole_);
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
        panRange_ = xAxis->range();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    clicking_ = true;
    pressAt_ = at;
    // The library's rectangle zoom starts here.
    QCustomPlot::mousePressEvent(event);
}

void LineChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (panning_) {
        const int width = axisRect()->width();
        // With whole_ set the drag moves nothing, and a width of 0 could not be divided by. The
        // shift counts from the press, not from the last move, so errors do not add up: in a view
        // of 200 to 500 on 600 pixels, 60 pixels to the right give a shift of 30 and a view of 170
        // to 470.
        if (width > 0 && !whole_) {
            const double shift = (at.x() - panFrom_.x()) * panRange_.size() / width;
            ShowZoomed(panRange_.lower - shift, panRange_.upper - shift);
        }
        event->accept();
        return;
    }
    // The limit is on the sum of both directions: with a start distance of 10, 6 right and 4 down
    // end the click. Coming back to the start does not make it a click again.
    if (clicking_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance())
        clicking_ = false;
    QCustomPlot::mouseMoveEvent(event);
    const int row = RowAt(at);
    SetHoverRow(row);
    // Qt asks for the tooltip when the pointer rests; once it is open, its text follows the
    // pointer from here.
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
    if (event->button() != Qt::LeftButton) return;
    // Copied because the flag is cleared before the library's release handling, while RowClicked
    // goes out only after it. The rectangle must be cancelled before that handling, which would
    // otherwise finish it.
    const bool click = clicking_;
    clicking_ = false;
    // A click is no zoom, however little the pointer moved.
    if (click) selectionRect()->cancel();
    QCustomPlot::mouseReleaseEvent(event);
    if (click)
        if (const int row = RowAt(event->position().toPoint()); row > 0) emit RowClicked(row);
}

void LineChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Qt sends this event in place of the second press, and a release still follows; with the
        // flag cleared that release is no click.
        clicking_ = false;
        ResetZoom();
    }
    event->accept();
}

void LineChart::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse's right button opens the menu on its release; the keyboard's menu key here.
    if (event->reason() != QContextMenuEvent::Mouse) menu_->popup(event->globalPos());
    event->accept();
}

void LineChart::leaveEvent(QEvent* event) {
    // Moves stop once the pointer has left, so the rings have to be hidden here.
    SetHoverRow(0);
    QCustomPlot::leaveEvent(event);
}

}  // namespace viewer
