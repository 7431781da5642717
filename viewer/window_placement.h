#pragma once

class QWidget;

namespace viewer {

// Moves a window so that its frame sits in the middle of its screen's available area.
void CentreOnScreen(QWidget& window);

}  // namespace viewer
