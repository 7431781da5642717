/*
 * Shrinks a widget's font until its text fits the width, then sets the text.
 */
#include "viewer/toolkit/fitted_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace viewer {

namespace {

constexpr qreal kSmallestPoints = 6.0;
constexpr qreal kPointStep = 0.25;
// A field's frame and its inner margins take this much of its width.
constexpr int kFieldChrome = 8;

}  // namespace

void FitFont(QWidget& widget, const QString& text, qreal points, int room) {
    // Starts from the requested size, not the current one, so a shorter text grows back.
    QFont font = widget.font();
    font.setPointSizeF(points);
    // Tests the next size before taking it: 8.25 allows nine steps down to 6, where a text still
    // too wide stays.
    while (font.pointSizeF() - kPointStep >= kSmallestPoints &&
           QFontMetricsF(font).horizontalAdvance(text) > room)
        font.setPointSizeF(font.pointSizeF() - kPointStep);
    if (font != widget.font()) widget.setFont(font);
}

void SetFittedText(QLabel& label, const QString& text, qreal points) {
    FitFont(label, text, points, label.width());
    label.setText(text);
}

void SetFittedText(QLineEdit& field, const QString& text, qreal points) {
    FitFont(field, text, points, field.width() - kFieldChrome);
    field.setText(text);
    // setText leaves the cursor at the end, which would scroll a long text to its tail.
    field.setCursorPosition(0);
}

}  // namespace viewer
