/*
 * Runs a scroll bar over a range that may ascend or descend, on a track that starts at 0. The
 * setters pass through Apply, while keys and the mouse move the track and arrive in
 * OnValueChanged. Both store the new position before emitting Change, so a handler reads the
 * current one.
 */
#include "viewer/toolkit/scroll_bar.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace viewer {

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QScrollBar::valueChanged, this, &ScrollBar::OnValueChanged);
    Apply(min_, max_, position_);
}

void ScrollBar::SetMin(int min) { Apply(min, max_, position_); }

void ScrollBar::SetMax(int max) { Apply(min_, max, position_); }

void ScrollBar::SetPosition(int position) { Apply(min_, max_, position); }

void ScrollBar::Apply(int min, int max, int position) {
    const int low = std::min(min, max);
    const int high = std::max(min, max);
    position = std::clamp(position, low, high);

    // setRange and setValue can emit valueChanged midway; the flag keeps OnValueChanged from
    // acting on it.
    applying_ = true;
    min_ = min;
    max_ = max;
    setRange(0, high - low);
    // A descending range counts as 0 positions and so gets a page of 1.
    setPageStep(PageSizeFor(max >= min ? max - min + 1 : 0));
    // From 10 down to 4, position 7 becomes value 3 on a track of 0 to 6.
    setValue(std::abs(position - min));
    applying_ = false;

    // A new range that clamps the position also counts as a change.
    if (position != position_) {
        position_ = position;
        emit Change(position_);
    }
}

int ScrollBar::PageSizeFor(int positions) {
    // positions / 20 is exact to the half, so nearbyint's ties-to-even applies.
    return std::max(1, static_cast<int>(std::nearbyint(std::max(positions, 0) / 20.0)));
}

void ScrollBar::keyPressEvent(QKeyEvent* event) {
    // Toward Max() with Right and Page Down, as a later page of a document, whatever the style
    // or the layout direction would make of the keys.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Left:
            action = SliderSingleStepSub;
            break;
        case Qt::Key_Right:
            action = SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            action = SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = SliderToMinimum;
            break;
        case Qt::Key_End:
            action = SliderToMaximum;
            break;
        default:
            break;
    }
    // Keypad keys carry their own modifier, so it is allowed; combinations with Ctrl, Shift or Alt
    // go to the base class.
    if (action == SliderNoAction || event->modifiers() & ~Qt::KeypadModifier) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    // The resulting valueChanged leads to OnValueChanged, so keys report moves as the mouse does.
    triggerAction(action);
    event->accept();
}

void ScrollBar::OnValueChanged(int value) {
    if (applying_) return;
    const int position = max_ >= min_ ? min_ + value : min_ - value;
    if (position == position_) return;
    position_ = position;
    emit Change(position_);
}

}  // namespace viewer
