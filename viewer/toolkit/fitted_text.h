#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace viewer {

// The window's geometry is fixed in pixels, and the desktop's fonts are often wider than the
// ones it was drawn for; a text that would not fit is shown in a smaller size instead of being
// cut off.
void FitFont(QWidget& widget, const QString& text, qreal points, int room);

void SetFittedText(QLabel& label, const QString& text, qreal points = 8.25);
// Shows the text from its start, in a read-only field that never scrolls.
void SetFittedText(QLineEdit& field, const QString& text, qreal points = 8.25);

}  // namespace viewer
