#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

#include <vector>

namespace viewer {

// Paints the All Channels table's cells as the style's own item delegate does (background,
// selection, alternating rows, colours, alignment, text elided at the right, focus frame), but
// draws each text from glyphs laid out once. The style lays every cell's text out twice per paint
// (once to size it, once to draw it) through the full text shaper; for a table that repaints
// every row it shows at each step of the frame selector, that was three quarters of the step.
// The cells hold plain one-line text only: no icons, check boxes or editors.
class ChannelCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ChannelCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Laid-out texts kept, over every font; the store is emptied when it would grow past this.
    static constexpr int kMaxTexts = 8192;
    int TextsKept() const;

private:
    struct Text {
        QStaticText Full;
        qreal Width = 0;
        // The text elided to fit a width, for the last width it was asked for.
        int ElidedFor = -1;
        QStaticText Elided;
        qreal ElidedWidth = 0;
    };
    struct FontTexts {
        QFont Font;
        int Height = 0;
        QHash<QString, Text> Texts;
    };

    // The laid-out text to draw in a width, elided at the right when it does not fit.
    const QStaticText& Fitted(const QString& text, FontTexts& texts, int width,
                              qreal& drawnWidth) const;
    FontTexts& TextsOf(const QFont& font) const;

    // Shapes are kept per font: the table uses its own font and an italic one.
    mutable std::vector<FontTexts> fonts_;
    mutable int kept_ = 0;
};

}  // namespace viewer
