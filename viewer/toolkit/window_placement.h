#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace viewer {

// Moves a window so that its frame sits in the middle of its screen's available area.
void CentreOnScreen(QWidget& window);

// Where a window's frame goes beside an anchor window's frame, inside the screen's available
// area: right of the anchor, else left, else below, else above, at its full size where that
// fits and otherwise cut to the room there as far as its minimum allows; a place that covers
// none of the windows already taken comes first. Where there is no room beside the anchor, the
// frame (cut to the area) goes against the area's edge on the side with the most room, so that
// it covers as little of the anchor as it can, and steps aside from a window taken at the same
// place. All sizes are frame sizes.
QRect PlaceBeside(const QRect& available, const QRect& anchor, QSize wanted, QSize minimum,
                  const QList<QRect>& taken);

// Places a window on its first showing: beside the anchor (the main window) with PlaceBeside,
// sized to the screen's available area, clear of the program's other windows where it can.
void PlaceBesideAnchor(QWidget& window, const QWidget* anchor);

}  // namespace viewer
