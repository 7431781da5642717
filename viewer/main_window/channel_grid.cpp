/*
 * Builds thirty rows of widgets at fixed pixel positions and afterwards changes only their texts,
 * tooltips, colours and enabled state. channelRows_ ties the methods together: LimitRows sets it
 * from the channel count, RefreshCaptions cuts it back when a caption cannot be read, and
 * ShowValues leaves the rows beyond it empty. Captions come from the global telemetry tables,
 * whereas values come from the frame passed in.
 */
#include "viewer/main_window/channel_grid.h"

#include "decoding/channel_captions.h"
#include "decoding/fixed_decimal_text.h"
#include "viewer/toolkit/fitted_text.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <array>

namespace viewer {

namespace {

struct ColumnLefts {
    int Option, Name, Value, Unit;
};

// Three columns of ten rows: 1-10, 11-20, 21-30.
constexpr std::array<ColumnLefts, 3> kColumns{{
    {16, 40, 144, 200},
    {272, 296, 400, 456},
    {552, 576, 680, 736},
}};
constexpr int kRowsPerColumn = 10;
// RefreshCaptions indexes the label vectors with the row number it is handed, so the two counts
// must not drift apart.
static_assert(ChannelGrid::kRows == wod::kCaptionRows);
constexpr int kFirstTop = 40;
constexpr int kRowPitch = 16;

}  // namespace

ChannelGrid::ChannelGrid(QWidget* container)
    : QObject(container), options_(QStringLiteral("Option1"), kRows, container) {
    QFont regular = container->font();
    regular.setBold(false);
    regular.setPointSizeF(8.25);

    for (int row = 1; row <= kRows; ++row) {
        // Rows count from 1, hence the minus one: row 14 gives 13 / 10 = 1, the second column, and
        // 13 % 10 = 3, so its top is 40 + 16 * 3 = 88.
        const ColumnLefts& column = kColumns[static_cast<std::size_t>((row - 1) / kRowsPerColumn)];
        const int top = kFirstTop + kRowPitch * ((row - 1) % kRowsPerColumn);

        QRadioButton* option = options_.Button(row);
        option->setGeometry(column.Option, top, 17, 17);
        option->setFont(regular);

        auto* name = new QLabel(container);
        name->setObjectName(QStringLiteral("Label1(%1)").arg(row));
        name->setGeometry(column.Name, top, 97, 17);
        name->setFont(regular);
        // The container owns the widget; the vector only refers to it, in row order, so that
        // Index(row) finds it.
        names_.push_back(name);

        auto* value = new QLineEdit(container);
        value->setObjectName(QStringLiteral("Text1(%1)").arg(row));
        value->setGeometry(column.Value, top, 49, 19);
        value->setReadOnly(true);
        // By a click only: Tab goes to what can be changed.
        value->setFocusPolicy(Qt::ClickFocus);
        value->setFont(regular);
        value->setTextMargins(0, 0, 0, 0);
        values_.push_back(value);

        auto* unit = new QLabel(container);
        unit->setObjectName(QStringLiteral("Label2(%1)").arg(row));
        unit->setGeometry(column.Unit, top, 41, 17);
        unit->setFont(regular);
        units_.push_back(unit);
    }
    LimitRows(0);
}

void ChannelGrid::RefreshCaptions() {
    const wod::TelemetryTables& tables = wod::Telemetry();
    LimitRows(tables.Header.ChannelCount);
    // The last row captioned so far. The handler below relies on rows arriving in ascending order,
    // so that everything after this one still lacks its caption.
    int named = 0;
    try {
        wod::ReadChannelCaptions(tables, [&](int row, const wod::CoefRecord& rec) {
            SetFittedText(*names_[Index(row)], rec.Name);
            names_[Index(row)]->setToolTip(rec.Description);
            SetFittedText(*units_[Index(row)], rec.Unit);
            named = row;
        });
    } catch (const wod::DecodeFailure&) {
        // A row without a calibration record to show is no channel the user can pick.
        for (int rest = named + 1; rest <= kRows; ++rest) BlankRow(rest);
        // Shrinking the count keeps ShowValues from filling the rows just blanked.
        channelRows_ = named;
        throw;
    }
}

void ChannelGrid::LimitRows(int channelCount) {
    // Keeps the count within the vectors: 45 becomes 30 and -3 becomes 0.
    channelRows_ = std::clamp(channelCount, 0, kRows);
    for (int row = 1; row <= kRows; ++row) {
        if (row > channelRows_) {
            BlankRow(row);
        } else {
            // The captions of a new channel list come with its calibration; should that fail to
            // load, the rows must not go on naming an earlier file's channels.
            names_[Index(row)]->clear();
            names_[Index(row)]->setToolTip(QString());
            units_[Index(row)]->clear();
            options_.Button(row)->setEnabled(true);
        }
    }
}

void ChannelGrid::BlankRow(int row) {
    names_[Index(row)]->clear();
    names_[Index(row)]->setToolTip(QString());
    units_[Index(row)]->clear();
    values_[Index(row)]->clear();
    options_.Button(row)->setEnabled(false);
}

void ChannelGrid::ClearValues() {
    for (QLineEdit* value : values_) value->clear();
}

void ChannelGrid::ShowValues(const wod::FrameRecord& frame) {
    for (int row = 1; row <= kRows; ++row) {
        // Values is read with the row number itself, not Index(row). The empty text removes what
        // was shown there before.
        SetFittedText(*values_[Index(row)],
                      row <= channelRows_ ? wod::FormatFixed(frame.Values[row], 2) : QString());
    }
}

// Repaints every row, so the former selection need not be remembered; a row outside 1 to 30 leaves
// all fields white.
void ChannelGrid::Highlight(int row) {
    for (int other = 1; other <= kRows; ++other) {
        QLineEdit* field = values_[Index(other)];
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, other == row ? kSelectedBackground : kOtherBackground);
        field->setPalette(palette);
    }
}

}  // namespace viewer
