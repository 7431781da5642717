/*
 * Keeps a set of exclusive radio buttons whose group ids equal their indices from 1. User clicks
 * are forwarded as Click; the program uses Select or Check.
 */
#include "viewer/toolkit/radio_group.h"

#include <algorithm>

namespace viewer {

RadioGroup::RadioGroup(const QString& name, int count, QWidget* container)
    : QObject(container), group_(this) {
    group_.setExclusive(true);
    for (int index = 1; index <= count; ++index) {
        auto* button = new QRadioButton(container);
        button->setObjectName(QStringLiteral("%1(%2)").arg(name).arg(index));
        group_.addButton(button, index);
        buttons_.push_back(button);
    }
    connect(&group_, &QButtonGroup::idClicked, this, &RadioGroup::Click);
}

QRadioButton* RadioGroup::Button(int index) const {
    if (index < 1 || index > Count()) return nullptr;
    return buttons_[static_cast<std::size_t>(index - 1)];
}

// checkedId is -1 while nothing is checked.
int RadioGroup::Selected() const { return std::max(group_.checkedId(), 0); }

void RadioGroup::Select(int index) {
    Check(index);
    // setChecked does not trigger idClicked, so Select raises Click itself, even for a button
    // already selected; an invalid index does nothing.
    if (Button(index) != nullptr) emit Click(index);
}

void RadioGroup::Check(int index) {
    if (QRadioButton* button = Button(index)) button->setChecked(true);
}

}  // namespace viewer
