/*
 * Turns the chart as it stands into a picture or text and hands it to a file or the clipboard.
 * Saved and copied pictures go through PaintImage: ChartImage calls it to fill a bitmap, and
 * SaveImage passes it to chart::SavePicture as a callback for SVG. That function picks the format
 * by the file's suffix and calls back only the painter it needs. The copied text and the suggested
 * file name read the visible rows, so a zoom narrows both. Painting changes the live chart for a
 * moment, hiding its hover markers, and puts that state back before it returns.
 */
#include "viewer/chart/line_chart.h"

#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "viewer/chart/chart_elements.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPolygonF>
#include <QSaveFile>
#include <QScreen>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

// The chart as a picture (PNG, SVG, the clipboard) and its visible rows as tab-separated text.
namespace viewer {

namespace {

// A name kept on one line and in one column of tab-separated text.
QString OneCell(QString text) {
    // The text is a by-value copy, so the caller's name stays as it was. One character replaces
    // one character: "a\tb" becomes "a b", and "\r\n" becomes two spaces.
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

// Cuts the segment a .. b to the part inside rect (Liang-Barsky); false when none of it is.
// clippedEnd tells whether b was moved.
bool ClipSegment(const QRectF& rect, QPointF& a, QPointF& b, bool& clippedEnd) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    // For the left, right, top and bottom edges in turn, the point a + t * (dx, dy) is inside
    // while t * p <= q. With a plot 0 .. 10 wide and a segment from x = -5 to x = 15, the left
    // edge gives t = -5 / -20 = 0.25 and the right edge 15 / 20 = 0.75, leaving x = 0 .. 10.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(),
                         rect.bottom() - a.y()};
    double enter = 0;
    double leave = 1;
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge: it is either wholly outside it or not limited by
        // it, and a division by zero is avoided.
        if (p[k] == 0) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        // A negative p means the segment crosses this edge inwards, so t can only raise the start;
        // a positive p crosses outwards and can only lower the end. Once the two pass each other,
        // nothing is left inside.
        if (p[k] < 0) {
            if (t > leave) return false;
            enter = std::max(enter, t);
        } else {
            if (t < enter) return false;
            leave = std::min(leave, t);
        }
    }
    // Both new ends are measured from the old start, so it is kept before a is overwritten.
    const QPointF start = a;
    a = start + enter * QPointF(dx, dy);
    b = start + leave * QPointF(dx, dy);
    clippedEnd = leave < 1;
    return true;
}

// Shared by CaptionBand and PaintImage, so the band is measured with the font the caption is drawn
// in.
QFont CaptionFont(QFont font) {
    font.setBold(true);
    font.setPointSizeF(9.75);
    return font;
}

// A character of a file name as offered: letters, digits, "-" and "_" stay, all else is "_".
QString FileNamePart(const QString& text) {
    QString out;
    // Going by code points keeps a character stored as a surrogate pair whole, so it gives one "_"
    // at most, not two. "Tank 1/A" becomes "Tank_1_A".
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c) || QChar::isDigit(c) || c == U'-' || c == U'_') {
            out += QString::fromUcs4(&c, 1);
        } else {
            out += QLatin1Char('_');
        }
    }
    return out;
}

// The graph's line cut to its plot, for a painter that keeps no clip.
void PaintClippedLine(QPainter& painter, const QCPGraph& line) {
    // The plot and the points are in the widget's pixels, so the painter's origin must already
    // stand at the chart's top left corner, below the caption band.
    const QRectF plot = line.keyAxis()->axisRect()->rect();
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(line.data()->size()));
    for (const QCPGraphData& point : *line.data())
        points.emplace_back(line.keyAxis()->coordToPixel(point.key),
                            line.valueAxis()->coordToPixel(point.value));
    painter.save();
    painter.setPen(line.pen());
    painter.setBrush(Qt::NoBrush);
    QPolygonF run;
    // Draws the connected stretch gathered so far and starts anew; fewer than two points make no
    // line.
    auto flush = [&painter, &run] {
        if (run.size() >= 2) painter.drawPolyline(run);
        run.clear();
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        QPointF a = points[i - 1];
        QPointF b = points[i];
        bool clippedEnd = false;
        if (!ClipSegment(plot, a, b, clippedEnd)) {
            flush();
            continue;
        }
        // Consecutive segments that share a point grow one polyline. A start moved to the plot's
        // edge does not match the last point, so the line begins again there.
        if (run.isEmpty() || run.last() != a) {
            flush();
            run << a;
        }
        run << b;
        // The line left the plot here; ending the run keeps the exit point from being joined to a
        // later entry point.
        if (clippedEnd) flush();
    }
    flush();
    painter.restore();
}

}  // namespace

QString LineChart::VisibleDataText() const {
    const QLocale locale;
    wod::DateTimeFormatter dates(locale);
    const wod::FixedFormatter numbers(locale, 3);
    QString text = QStringLiteral("Time");
    for (int n = 0; n < LaneCount(); ++n) {
        const ChartLane& lane = data_[static_cast<std::size_t>(n)];
        text += QLatin1Char('\t') + OneCell(lane.Name);
        if (!lane.Unit.isEmpty())
            text += QStringLiteral(" [") + OneCell(lane.Unit) + QLatin1Char(']');
    }
    text += QLatin1Char('\n');
    for (int row = FirstVisibleRow(); row <= LastVisibleRow(); ++row) {
        // The times are either absent or one per row, so a non-empty list can be indexed by row -
        // 1. Without them the row's label stands in the time column.
        text += times_.empty() ? OneCell(RowLabel(row))
                               : dates.Text(times_[static_cast<std::size_t>(row - 1)]);
        for (int n = 0; n < LaneCount(); ++n) {
            text += QLatin1Char('\t');
            text += numbers.Text(LaneValue(n, row));
        }
        text += QLatin1Char('\n');
    }
    return text;
}

int LineChart::CaptionBand() const {
    // Rounded up to whole pixels so that the text fits: a font height of 15.2 gives 23.2, hence
    // 24.
    return static_cast<int>(std::ceil(QFontMetricsF(CaptionFont(font())).height() + 8));
}

void LineChart::PaintImage(QCPPainter& painter, bool handLine) const {
    const int band = CaptionBand();
    painter.fillRect(QRect(0, 0, width(), height() + band), Qt::white);
    painter.setFont(CaptionFont(font()));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(8, 0, width() - 16, band), Qt::AlignLeft | Qt::AlignVCenter, caption_);
    // From here on the chart's own coordinates apply, with its top edge just under the caption.
    painter.translate(0, band);
    // The hover ring belongs to the pointer, not to the picture.
    std::vector<bool> marked;
    for (const Lane& lane : lanes_) {
        marked.push_back(lane.Marker->visible());
        lane.Marker->setVisible(false);
    }
    // Drawing needs non-const calls, though the chart ends up as it was.
    auto* self = const_cast<LineChart*>(this);
    if (handLine) {
        // The lines are hidden while the library draws everything else, then painted by hand, so
        // they lie over the rest of the picture.
        for (const Lane& lane : lanes_) lane.Line->setVisible(false);
        self->toPainter(&painter, width(), height());
        for (const Lane& lane : lanes_) {
            lane.Line->setVisible(true);
            PaintClippedLine(painter, *lane.Line);
        }
    } else {
        // The chart's own buffers, drawn at its screen's pixel ratio: a fifth of drawing anew.
        self->replot();
        self->render(&painter);
    }
    for (std::size_t n = 0; n < lanes_.size(); ++n) lanes_[n].Marker->setVisible(marked[n]);
    // Brings a ring that was showing back into the overlay; with none showing, this redraw is
    // spared.
    if (std::find(marked.begin(), marked.end(), true) != marked.end()) overlay_->replot();
}

QImage LineChart::ChartImage() const {
    // As sharp as the chart on its screen.
    const QScreen* shownOn = screen();
    // Never below 1, and the widget's own ratio serves when it has no screen. A chart of 800 x 400
    // with a band of 24 at ratio 1.5 gives 1200 x 636 pixels.
    const qreal scale =
        std::max<qreal>(1.0, shownOn ? shownOn->devicePixelRatio() : devicePixelRatioF());
    const QSize size(width(), height() + CaptionBand());
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that PaintImage can go on working in widget coordinates at
    // any ratio.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintImage(painter, false);
    return image;
}

bool LineChart::SaveImage(const QString& path, QString* error) const {
    QString file = path;
    // Only a missing suffix is filled in: "plot" becomes "plot.png", while "plot.v2" keeps its
    // suffix and is refused by SavePicture.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".png");
    // The SVG writer keeps no clip: the line is cut to the plot by hand.
    return chart::SavePicture(
        file, QSize(width(), height() + CaptionBand()), caption_, [this] { return ChartImage(); },
        [this](QCPPainter& painter) { PaintImage(painter, true); }, error);
}

QString LineChart::SuggestedImageName() const {
    QString name = FileNamePart(identifier_.isEmpty() ? QStringLiteral("chart") : identifier_);
    const int first = FirstVisibleRow();
    const int last = LastVisibleRow();
    // With no visible row the range is empty, and the times must not be indexed.
    if (!times_.empty() && first <= last) {
        for (const int row : {first, last}) {
            // A time that cannot be turned into a date is left out of the name. A single visible
            // row gives its time twice.
            const std::optional<QDateTime> time =
                wod::UnixToDate(times_[static_cast<std::size_t>(row - 1)]);
            if (time)
                name += QLatin1Char('_') + time->toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
        }
    }
    return name + QStringLiteral(".png");
}

void LineChart::SaveImageWithDialog() {
    const QString suggested = SuggestedImageName();
    QString path;
    if (saveChooser_) {
        path = saveChooser_(this, suggested);
    } else {
        QString selected;
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart Image"), suggested,
                                            QStringLiteral("PNG Image (*.png);;SVG Image (*.svg)"),
                                            &selected, QFileDialog::DontUseNativeDialog);
        // The chosen filter decides the suffix here, because SaveImage would make any bare name a
        // PNG.
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += selected.startsWith(QLatin1String("SVG")) ? QStringLiteral(".svg")
                                                              : QStringLiteral(".png");
    }
    if (path.isEmpty()) return;
    QString error;
    // Path and reason go in with one arg call, so a "%2" within the path is not taken for a
    // placeholder.
    if (!SaveImage(path, &error))
        messageBox_(QStringLiteral("Save Chart Image"),
                    QStringLiteral("%1 was not saved.\n%2").arg(path, error));
}

void LineChart::CopyImage() const { QApplication::clipboard()->setImage(ChartImage()); }

void LineChart::CopyVisibleData() const { QApplication::clipboard()->setText(VisibleDataText()); }

}  // namespace viewer

namespace chart {

// The size and title serve the SVG only; the PNG brings its own pixel size. Only the callback for
// the chosen format runs, and error may be null.
bool SavePicture(const QString& path, QSize size, const QString& title,
                 const std::function<QImage()>& png,
                 const std::function<void(QCPPainter& painter)>& paint, QString* error) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        return fail(QStringLiteral("A chart image is saved as .png or .svg, not as .%1.")
                        .arg(QFileInfo(path).suffix()));
    // Written beside the target and renamed over it once complete.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    if (suffix == QLatin1String("png")) {
        if (!png().save(&out, "PNG")) {
            // Drops what was written so far, leaving a file already at the path untouched.
            out.cancelWriting();
            return fail(out.errorString());
        }
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        // Size and view box agree, so one drawing unit is one widget pixel.
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QCPPainter painter;
        if (!painter.begin(&svg)) {
            out.cancelWriting();
            return fail(QStringLiteral("The SVG picture could not be started."));
        }
        painter.setMode(QCPPainter::pmVectorized);
        paint(painter);
        // The generator completes its document when painting ends, so this must come before the
        // commit.
        painter.end();
    }
    // Only now does the new file take the target's place; a failure up to here leaves the old one.
    if (!out.commit()) return fail(out.errorString());
    return true;
}

}  // namespace chart
