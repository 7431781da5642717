/*
 * Draws table cells from texts that stay laid out between paints, so a text shown again in the
 * same font and width costs a lookup instead of a new layout. paint() has the style draw the
 * background, takes the font's store from TextsOf(), gets the text cut to its room from Fitted(),
 * and places it by the cell's alignment. The stores are mutable because paint() is const.
 * References into them hold only until a later TextsOf() or Fitted() call changes the store, so
 * each cell is drawn before the next is looked up.
 */
#include "viewer/all_channels/channel_cell_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace viewer {

namespace {

// Plain format keeps a text with markup characters from being read as rich text. prepare() lays it
// out for this font, so size() gives the right width before anything is drawn.
QStaticText LaidOut(const QString& text, const QFont& font) {
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font);
    return laidOut;
}

}  // namespace

ChannelCellDelegate::ChannelCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int ChannelCellDelegate::TextsKept() const { return kept_; }

ChannelCellDelegate::FontTexts& ChannelCellDelegate::TextsOf(const QFont& font) const {
    // The store is emptied here, before a reference is handed out for the cell; doing it in
    // Fitted() would destroy the FontTexts its caller holds.
    if (kept_ >= kMaxTexts) {
        fonts_.clear();
        kept_ = 0;
    }
    for (FontTexts& texts : fonts_)
        if (texts.Font == font) return texts;
    // Growing the vector can move its elements, so a reference from an earlier call must not be
    // kept across this one.
    fonts_.push_back(FontTexts{font, QFontMetrics(font).height(), {}});
    return fonts_.back();
}

const QStaticText& ChannelCellDelegate::Fitted(const QString& text, FontTexts& fontTexts, int width,
                                               qreal& drawnWidth) const {
    const QFont& font = fontTexts.Font;
    QHash<QString, Text>& texts = fontTexts.Texts;
    auto found = texts.find(text);
    if (found == texts.end()) {
        Text laidOut;
        laidOut.Full = LaidOut(text, font);
        laidOut.Width = laidOut.Full.size().width();
        found = texts.insert(text, laidOut);
        // Counts one per text and font; the elided form shares the entry and is not counted.
        ++kept_;
    }
    Text& entry = *found;
    if (entry.Width <= width) {
        drawnWidth = entry.Width;
        return entry.Full;
    }
    // One elided width is remembered per text: the same text in columns of 80 and 120 pixels, too
    // long for both, is laid out again at each change between them.
    if (entry.ElidedFor != width) {
        const QFontMetricsF metrics(font);
        const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
        entry.Elided = LaidOut(elided, font);
        entry.ElidedWidth = entry.Elided.size().width();
        entry.ElidedFor = width;
    }
    drawnWidth = entry.ElidedWidth;
    return entry.Elided;
}

void ChannelCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

    // Background, alternating row colour and selection, as the style paints them.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

    QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // The text is elided to its room, so it needs no clip; the pen and font are every cell's own,
    // and the grid sets its own pen: saving and restoring the painter for each cell is not needed.
    if (!cell.text.isEmpty()) {
        // The style's text margin: its focus frame's, plus one pixel.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
        FontTexts& texts = TextsOf(cell.font);
        qreal width = 0;
        const QStaticText& text = Fitted(cell.text, texts, room.width(), width);
        // Left and right are swapped here for right-to-left cells, so the tests below deal in
        // actual sides.
        const Qt::Alignment align = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
        qreal x = room.left();
        if (align & Qt::AlignRight) {
            // With room from 3, 94 wide, and a text 40.5 wide, x is 56.5, drawn at 57.
            x = room.left() + room.width() - width;
        } else if (align & Qt::AlignHCenter) {
            x = room.left() + (room.width() - width) / 2;
        }
        int y = room.top() + (room.height() - texts.Height) / 2;
        if (align & Qt::AlignTop) y = room.top();
        if (align & Qt::AlignBottom) y = room.top() + room.height() - texts.Height;
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        painter->setFont(cell.font);
        painter->drawStaticText(QPointF(std::round(x), y), text);
    }

    if (cell.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(cell);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = cell.palette.color(
            group, cell.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

}  // namespace viewer
