/*
 * Checks whether a line edit can show its whole text, and if not gives it a tooltip with the
 * numbers wrapped into lines.
 */
#include "viewer/main_window/channel_list_tip.h"

#include <QLineEdit>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>

namespace viewer {

namespace {

// QLineEdit keeps this much room on either side of its text, inside its contents rectangle.
constexpr int kLineEditTextMargin = 2;

// Asks the style for the contents rectangle, as the frame's thickness depends on it. The field
// must already have its final size, since its current rect is used.
int TextRoom(const QLineEdit& field) {
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field)
                         : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &field)
                               .marginsRemoved(field.textMargins());
    return contents.width() - 2 * kLineEditTextMargin;
}

}  // namespace

void SetChannelListTip(QLineEdit& field) {
    const QString text = field.text();
    if (field.fontMetrics().horizontalAdvance(text) <= TextRoom(field)) {
        // Removes the tooltip an earlier, longer text may have left.
        field.setToolTip(QString());
        return;
    }
    const QStringList numbers = text.split(u' ', Qt::SkipEmptyParts);
    QStringList lines;
    // The last line takes what remains: 70 numbers give lines of 32, 32 and 6.
    for (qsizetype first = 0; first < numbers.size(); first += kChannelsPerTipLine)
        lines << numbers.mid(first, kChannelsPerTipLine).join(u' ');
    field.setToolTip(lines.join(u'\n'));
}

}  // namespace viewer
