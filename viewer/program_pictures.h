#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace viewer {

// The program's icon: a small satellite with its two solar wings.
QIcon ProgramIcon();

// The Info window's picture: the satellite on its orbit around the Earth.
QPixmap OrbitPicture(QSize size);

}  // namespace viewer
