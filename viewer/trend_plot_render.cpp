/*
 * Paints the whole chart from the current view, in layers: background, grid and axes, then the
 * series lines, hover marker and statistics clipped to the plot, and last the legend. Positions
 * come from the area passed in and not from the widget's size, so one routine serves the screen
 * and other devices. Axes supplies one value scale per unit, which the axis labels, lines and
 * marker share. Nothing in the plot's state changes, and the painter gets its own state back at
 * the end.
 */
#include "viewer/trend_plot.h"

#include "viewer/trend_axes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

// The drawing of the trend plot: the time and value axes, each series' line (from its blocks
// where a column holds whole runs of points), the legend, the hover readout and the statistics.
namespace viewer {

void TrendPlot::Render(QPainter& painter, const QRect& area) const {
    painter.save();
    painter.fillRect(area, Qt::white);
    const QRect plot = PlotArea(area);
    const std::vector<Axis> axes = Axes();
    const QFontMetrics metrics(painter.font());

    // Time axis: grid lines and round labels.
    painter.setPen(QColor(225, 225, 225));
    const double secondsPerPixel = (viewLast_ - viewFirst_) / std::max(1, plot.width());
    // XOf would use the widget's rectangle, which need not be the area drawn here.
    auto xOf = [&](double t) { return plot.left() + (t - viewFirst_) / secondsPerPixel; };
    const std::vector<TimeTick> ticks = TimeTicks(viewFirst_, viewLast_, plot.width());
    for (const TimeTick& tick : ticks) {
        const double x = xOf(tick.Time);
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::black);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        const int w = metrics.horizontalAdvance(tick.Text);
        painter.drawText(QPointF(x - w / 2.0, plot.bottom() + 6 + metrics.ascent()), tick.Text);
    }
    const QString title = QString::fromLatin1(kTimeAxisTitle);
    painter.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(title) / 2.0,
                             plot.bottom() + 8 + metrics.height() + metrics.ascent()),
                     title);

    // Value axes: odd ones on the left, even ones on the right, outwards.
    for (std::size_t a = 0; a < axes.size(); ++a) {
        const Axis& axis = axes[a];
        const bool left = a % 2 == 0;
        const int slot = static_cast<int>(a / 2);
        // The first axis on each side touches the plot; the next one on that side lies kAxisWidth
        // further out.
        const int x = left ? plot.left() - slot * kAxisWidth : plot.right() + slot * kAxisWidth;
        painter.setPen(Qt::black);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        // About one label per 50 pixels of height, so this step can differ from the one Axes
        // rounded the limits to.
        const double step = NiceStep(axis.High - axis.Low, std::max(2, plot.height() / 50));
        // The small allowance keeps the top label when the additions drift: 0.2 added up three
        // times is slightly more than 0.6.
        for (double v = std::ceil(axis.Low / step) * step; v <= axis.High + step / 1e6; v += step) {
            const double y =
                plot.bottom() - (v - axis.Low) / (axis.High - axis.Low) * plot.height();
            // Only the first axis draws grid lines, as the ticks of the others generally fall at
            // other heights.
            if (a == 0) {
                painter.setPen(QColor(235, 235, 235));
                painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
                painter.setPen(Qt::black);
            }
            painter.drawLine(QPointF(x, y), QPointF(left ? x - 4 : x + 4, y));
            const QString text = NumberText(v, step);
            const int w = metrics.horizontalAdvance(text);
            painter.drawText(QPointF(left ? x - 6 - w : x + 6, y + metrics.ascent() / 2.0 - 1),
                             text);
        }
        if (!axis.Unit.isEmpty()) {
            const int w = metrics.horizontalAdvance(axis.Unit);
            painter.drawText(QPointF(left ? x - 6 - w : x + 6, plot.top() - 4), axis.Unit);
        }
    }
    painter.setPen(Qt::black);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    // The lines: first, minimum, maximum and last of each pixel column.
    painter.setClipRect(plot);
    // A cosmetic pen without antialiasing: the stroker of a wide or smoothed pen costs far more
    // than the columns themselves on a line of thousands of points.
    std::vector<QPointF> line;
    for (std::size_t n = 0; n < series_.size(); ++n) {
        const TrendSeries& s = series_[n];
        const Axis& axis = axes[static_cast<std::size_t>(AxisOf(s))];
        const double yScale = plot.height() / (axis.High - axis.Low);
        auto yOf = [&](double v) { return plot.bottom() - (v - axis.Low) * yScale; };
        QPen pen(s.Colour, 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        line.clear();
        auto drawLine = [&] {
            if (line.size() == 1) {
                painter.drawPoint(line.front());
            } else if (line.size() > 1) {
                painter.drawPolyline(line.data(), static_cast<int>(line.size()));
            }
            line.clear();
        };
        // LLONG_MIN means that no column is open.
        long long column = LLONG_MIN;
        double first = 0, low = 0, high = 0, last = 0;
        // Closes the open column by adding its points to the line. The extremes are ordered to
        // suit the column's direction: first 3, low 1, high 9, last 5 is drawn as 3, 1, 9, 5, but
        // first 5 and last 3 as 5, 9, 1, 3. Equal values skip the extremes.
        auto flush = [&] {
            if (column == LLONG_MIN) return;
            const double x = plot.left() + static_cast<double>(column) + 0.5;
            line.emplace_back(x, yOf(first));
            if (low < high) {
                line.emplace_back(x, yOf(first <= last ? low : high));
                line.emplace_back(x, yOf(first <= last ? high : low));
            }
            line.emplace_back(x, yOf(last));
            column = LLONG_MIN;
        };
        const auto [begin, end] = VisibleRange(s);
        for (std::size_t i = begin; i < end; ++i) {
            const TrendPoint& pt = s.Points[i];
            // The open column belongs to the line before the break, so it is flushed before that
            // line is drawn. After that no column is open, and this point starts a new one even on
            // the same pixel. The first point has no line before it to end.
            if (pt.BreakBefore && i != begin) {
                flush();
                drawLine();
            }
            // Rounding down keeps the point before the view out of column 0: -0.4 becomes -1,
            // where a plain cast would give 0. The clip cuts off what lies outside.
            const auto c =
                static_cast<long long>(std::floor((pt.Time - viewFirst_) / secondsPerPixel));
            if (c != column) {
                flush();
                column = c;
                first = low = high = last = pt.Value;
            } else {
                low = std::min(low, pt.Value);
                high = std::max(high, pt.Value);
                last = pt.Value;
            }
            // The rest of a run that lies in this column whole, from its summary.
            if (i % kBlockPoints == 0 && i + kBlockPoints <= end) {
                const Block& block = blocks_[n][i / kBlockPoints];
                // A run with a break inside has to be walked, so that the line is cut at the right
                // point.
                if (!block.BreakInside &&
                    std::floor((block.LastTime - viewFirst_) / secondsPerPixel) ==
                        static_cast<double>(column)) {
                    low = std::min(low, block.Low);
                    high = std::max(high, block.High);
                    // Moves to the run's last point, whose value closes the column so far; the
                    // loop then goes on to the next run.
                    i += kBlockPoints - 1;
                    last = s.Points[i].Value;
                }
            }
        }
        // The last column is still open when the points run out.
        flush();
        drawLine();
    }

    // SetHover stores whatever it is given, so both indices are checked before use.
    if (hover_.Series >= 0 && hover_.Series < static_cast<int>(series_.size())) {
        const TrendSeries& s = series_[static_cast<std::size_t>(hover_.Series)];
        if (hover_.Index >= 0 && hover_.Index < static_cast<int>(s.Points.size())) {
            const TrendPoint& pt = s.Points[static_cast<std::size_t>(hover_.Index)];
            const Axis& axis = axes[static_cast<std::size_t>(AxisOf(s))];
            const double y =
                plot.bottom() - (pt.Value - axis.Low) / (axis.High - axis.Low) * plot.height();
            painter.setPen(QPen(s.Colour.darker(), 1));
            painter.setBrush(Qt::white);
            painter.drawEllipse(QPointF(xOf(pt.Time), y), 4, 4);
            // A brush left set would fill the shapes drawn later.
            painter.setBrush(Qt::NoBrush);
        }
    }

    if (statisticsShown_ && !series_.empty()) {
        // Worked out again on each redraw, so the figures follow the view; the blocks keep this
        // cheap on long series.
        const QStringList lines = StatisticsLines();
        int w = 0;
        // The box is as wide as its longest line, plus 6 pixels on each side.
        for (const QString& l : lines) w = std::max(w, metrics.horizontalAdvance(l));
        const QRect box(plot.left() + 6, plot.top() + 6, w + 12,
                        metrics.height() * static_cast<int>(lines.size()) + 8);
        painter.setPen(QColor(160, 160, 160));
        painter.setBrush(QColor(255, 255, 240, 230));
        painter.drawRect(box);
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < lines.size(); ++i) {
            // StatisticsLines returns one line per series in the same order, so i indexes both.
            painter.setPen(series_[static_cast<std::size_t>(i)].Colour.darker(130));
            painter.drawText(
                QPointF(box.left() + 6, box.top() + 4 + metrics.ascent() + i * metrics.height()),
                lines[i]);
        }
    }
    // The legend lies above the plot and would be cut away by the clip.
    painter.setClipping(false);

    // Legend above the plot.
    int x = plot.left();
    for (const TrendSeries& s : series_) {
        // plot.left() already includes the area's left edge, so only the top has to be added.
        painter.fillRect(QRect(x, kMargin / 2 + 4, 18, 4).translated(0, area.top()), s.Colour);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x + 24, area.top() + kMargin / 2 + 4 + metrics.ascent() / 2.0 + 2),
                         s.Label);
        // Moves past the swatch and its gap, the text, and 18 pixels of space before the next
        // entry.
        x += 24 + metrics.horizontalAdvance(s.Label) + 18;
    }
    painter.restore();
}

}  // namespace viewer
