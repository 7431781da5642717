#pragma once

#include <qcustomplot.h>

#include <QString>

#include <functional>

// What every chart of the program builds its plots from: a lane's frame, title, cursor and
// statistics box, and the saving of its picture.
namespace chart {

// The top and right edges drawn as bare axes, closing the plot's frame.
inline void CloseFrame(QCPAxisRect& rect) {
    for (QCPAxis* edge : {rect.axis(QCPAxis::atTop), rect.axis(QCPAxis::atRight)}) {
        edge->setVisible(true);
        edge->setTicks(false);
        edge->setTickLabels(false);
    }
}

// A lane's title, never squeezed below its text by short lanes.
inline QCPTextElement* AddTitle(QCustomPlot* plot, const QString& text, const QFont& font,
                                int above) {
    auto* title = new QCPTextElement(plot, text, font);
    title->setMargins(QMargins(0, above, 0, 0));
    title->setMinimumSize(0, QFontMetrics(font).height() + above);
    return title;
}

// A vertical line through the whole height of the plot at a key, on its own layer, hidden.
inline QCPItemLine* AddCursor(QCPAxisRect* rect, QCPLayer* layer, const QPen& pen) {
    auto* cursor = new QCPItemLine(rect->parentPlot());
    cursor->setLayer(layer);
    cursor->setSelectable(false);
    cursor->setVisible(false);
    cursor->setClipAxisRect(rect);
    cursor->setPen(pen);
    for (QCPItemPosition* end : {cursor->start, cursor->end}) {
        end->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        end->setAxisRect(rect);
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    return cursor;
}

inline void PlaceCursor(QCPItemLine* cursor, double key, bool shown) {
    cursor->setVisible(shown);
    cursor->start->setCoords(key, 0);
    cursor->end->setCoords(key, 1);
}

// A box of text in a corner of the plot (the alignment says which), on the layer, hidden.
inline QCPItemText* AddCornerBox(QCPAxisRect* rect, QCPLayer* layer, Qt::Alignment corner,
                                 QPointF at, const QMargins& padding) {
    auto* box = new QCPItemText(rect->parentPlot());
    box->setLayer(layer);
    box->setSelectable(false);
    box->setVisible(false);
    box->setClipAxisRect(rect);
    box->setPen(QPen(QColor(150, 150, 150), 1));
    box->setBrush(QColor(255, 255, 240, 230));
    box->setPadding(padding);
    box->setTextAlignment(Qt::AlignLeft);
    box->setPositionAlignment(corner | Qt::AlignTop);
    box->position->setType(QCPItemPosition::ptAxisRectRatio);
    box->position->setAxisRect(rect);
    box->position->setCoords(at);
    return box;
}

// Writes a chart's picture as PNG or, for a name ending in ".svg" (any case), as SVG drawn as
// vectors by paint into a picture of the size: whole or not at all. False, and why in error,
// when it cannot be written.
bool SavePicture(const QString& path, QSize size, const QString& title,
                 const std::function<QImage()>& png,
                 const std::function<void(QCPPainter& painter)>& paint, QString* error);

}  // namespace chart
