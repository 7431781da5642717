/*
 * Shows progress as a label resized inside a frame. A new scale, a new fill or a resize of the
 * frame leads to the same layout step, which works the label's width out afresh from the stored
 * numbers, so scale and fill may arrive in either order.
 */
#include "ftp/window/progress_track.h"

#include <QLabel>

#include <algorithm>

namespace ftp {

ProgressTrack::ProgressTrack(QWidget* parent) : QFrame(parent), fillLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("Picture1"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    fillLabel_->setObjectName(QStringLiteral("Label1"));
    fillLabel_->setText(QStringLiteral("Label1"));
    fillLabel_->setAutoFillBackground(true);
    QPalette palette = fillLabel_->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Highlight));
    fillLabel_->setPalette(palette);
    fillLabel_->setGeometry(0, 0, 65, 17);
}

void ProgressTrack::SetScale(qint64 units) {
    scale_ = units;
    scaled_ = true;
    Layout();
}

void ProgressTrack::SetFill(qint64 units) {
    fill_ = units;
    Layout();
}

void ProgressTrack::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Layout();
}

void ProgressTrack::Layout() {
    if (!scaled_) return;  // the design look until an upload sets a scale
    const QRect inner = contentsRect();
    int width = 0;
    // With 300 pixels inside the frame, a fill of 1000 on a scale of 4000 gives 75. A fill of zero
    // leaves the label without width unless the scale is zero too.
    if (fill_ > 0 || scale_ <= 0) {
        // A fill of at least the scale shows the bar full, an empty file's included.
        width = fill_ >= scale_
                    ? inner.width()
                    : static_cast<int>(static_cast<double>(inner.width()) *
                                       static_cast<double>(fill_) / static_cast<double>(scale_));
    }
    fillLabel_->setGeometry(inner.left(), inner.top(), std::max(width, 0), 17);
}

}  // namespace ftp
