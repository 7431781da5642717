/*
 * Turns the chart as it stands on screen, zoom included, into a picture or into text. PNG files
 * and the clipboard image come from ChartImage, SVG files from a generator set up in SaveImage,
 * and both draw through PaintImage, which puts the caption in a band above the rendered scene.
 * Painting briefly changes the live scene items (the marker's visibility, the cache modes) and
 * puts them back before it returns. The text export reads the stored rows instead, limited by the
 * range of the category axis.
 */
#include "viewer/line_chart.h"

#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

// The chart as a picture (PNG, SVG, the clipboard) and its visible rows as tab-separated text.
namespace viewer {

namespace {

// A name kept on one line and in one column of tab-separated text.
QString OneCell(QString text) {
    // Each character is replaced one for one, so "a\tb" becomes "a b" and a CR LF pair becomes two
    // spaces.
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

}  // namespace

// With no rows the last visible row is 0, so the loop is skipped and only the heading line comes
// back.
QString LineChart::VisibleDataText() const {
    const QLocale locale;
    wod::DateTimeFormatter dates(locale);
    const wod::FixedFormatter numbers(locale, 3);
    QString text = QStringLiteral("Time\t") + OneCell(valueName_);
    if (!unit_.isEmpty()) text += QStringLiteral(" [") + OneCell(unit_) + QLatin1Char(']');
    text += QLatin1Char('\n');
    for (int row = FirstVisibleRow(); row <= LastVisibleRow(); ++row) {
        // SetRowTimes keeps the times only when there is one per row and SetRowCount clears them,
        // so a non-empty times_ can be indexed by the same row as the values.
        text += times_.empty() ? OneCell(ShownRowLabel(row))
                               : dates.Text(times_[static_cast<std::size_t>(row - 1)]);
        text += QLatin1Char('\t');
        text += numbers.Text(RowValue(row));
        text += QLatin1Char('\n');
    }
    return text;
}

// The band is measured here with the same font as in the callers, which add its rounded-up height
// to the widget's. With a band of 24.4 they reserve 25, and the scene is stretched by the
// remaining 0.6, which IgnoreAspectRatio allows. The cursor line and the statistics box are drawn
// if they are showing.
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
    // Restores the caching that KeepDrawing asked for; without it one export would leave the items
    // uncached while keepDrawing_ still says otherwise.
    if (keepDrawing_) CacheItems(true);
    marker_->setVisible(marked);
}

// The flag is stored as well as applied, because PaintImage has to know whether to switch caching
// back on after a picture.
void LineChart::KeepDrawing(bool on) {
    keepDrawing_ = on;
    CacheItems(on);
}

// Sets the mode on the chart's direct children only. The three overlays are children of the chart
// too and are skipped, so they keep their own mode.
void LineChart::CacheItems(bool on) const {
    for (QGraphicsItem* item : chart_->childItems()) {
        if (item == cursor_ || item == marker_ || item == statsBox_) continue;
        item->setCacheMode(on ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache);
    }
}

QImage LineChart::ChartImage() const {
    QFont captionFont = font();
    captionFont.setBold(true);
    captionFont.setPointSizeF(9.75);
    const int band = static_cast<int>(std::ceil(QFontMetricsF(captionFont).height() + 8));
    const qreal scale = std::max<qreal>(1.0, devicePixelRatioF());
    const QSize size(width(), height() + band);
    // The size is in device pixels while painting stays in logical ones: a 600 x 400 widget with a
    // band of 25 at a ratio of 2 gives an image of 1200 x 850, still painted as 600 x 425. The
    // ratio has to be set before the painter is opened for that to hold.
    QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    PaintImage(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// A path without a suffix gets ".png", and the suffix is compared in lower case, so "A.PNG" is
// accepted and keeps its spelling. Until commit() succeeds, a file already at the path is left as
// it was. The error pointer may be null.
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
        // The generator writes its document to the device when painting ends, so this must come
        // before commit().
        painter.end();
    }
    if (!out.commit()) return fail(out.errorString());
    return true;
}

void LineChart::SaveImageWithDialog() {
    const QString suggested = QStringLiteral("chart.png");
    QString path;
    if (saveChooser_) {
        // A chooser, when set, replaces the dialog. Its path is used as given, so a missing suffix
        // becomes ".png" in SaveImage.
        path = saveChooser_(this, suggested);
    } else {
        QString selected;
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart Image"), suggested,
                                            QStringLiteral("PNG Image (*.png);;SVG Image (*.svg)"),
                                            &selected, QFileDialog::DontUseNativeDialog);
        // The suffix follows the chosen filter here, since SaveImage would turn a bare name into a
        // PNG even with the SVG filter selected.
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += selected.startsWith(QLatin1String("SVG")) ? QStringLiteral(".svg")
                                                              : QStringLiteral(".png");
    }
    if (path.isEmpty()) return;
    QString error;
    // Both texts go into one arg() call, so a "%2" inside the path is not taken for a placeholder.
    if (!SaveImage(path, &error))
        messageBox_(QStringLiteral("Save Chart Image"),
                    QStringLiteral("%1 was not saved.\n%2").arg(path, error));
}

void LineChart::CopyImage() const { QApplication::clipboard()->setImage(ChartImage()); }

void LineChart::CopyVisibleData() const { QApplication::clipboard()->setText(VisibleDataText()); }

}  // namespace viewer
