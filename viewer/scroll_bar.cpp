/*
 * Maps a range that may run upwards or downwards onto QScrollBar's zero-based track. The setters
 * pass through Apply and user moves arrive in OnValueChanged; both report through Change, and only
 * when the position differs.
 */
#include "viewer/scroll_bar.h"

#include <algorithm>
#include <cstdlib>

namespace viewer {

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setSingleStep(1);
    setPageStep(1);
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

    // setRange and setValue can emit valueChanged; the flag stops OnValueChanged from reading the
    // half-applied state.
    applying_ = true;
    min_ = min;
    max_ = max;
    setRange(0, high - low);
    setValue(std::abs(position - min));
    applying_ = false;

    if (position != position_) {
        position_ = position;
        emit Change(position_);
    }
}

void ScrollBar::OnValueChanged(int value) {
    if (applying_) return;
    // Undoes Apply's mapping: from 10 down to 4, value 3 is position 7.
    const int position = max_ >= min_ ? min_ + value : min_ - value;
    if (position == position_) return;
    position_ = position;
    emit Change(position_);
}

}  // namespace viewer
