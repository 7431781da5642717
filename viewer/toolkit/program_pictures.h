#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

class QPainter;

namespace viewer {

// The program's icon: a small satellite with its two solar wings.
QIcon ProgramIcon();

// Draws the program's icon into the square of size × size pixels at the painter's origin: the
// one drawing behind ProgramIcon() and the installed icon files.
void DrawProgramIcon(QPainter& painter, int size);

// The Info window's picture: the satellite on its orbit around the Earth.
QPixmap OrbitPicture(QSize size);

}  // namespace viewer
