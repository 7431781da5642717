#pragma once

#include "decoding/telemetry_tables.h"
#include "viewer/toolkit/radio_group.h"

#include <QColor>
#include <QObject>

#include <vector>

class QLabel;
class QLineEdit;
class QWidget;

namespace viewer {

// The 30 channel rows of the "Telemetry" frame: radio button, name, value field and unit of
// the first 30 entries of the channel list. Rows beyond the file's channel count are blank
// and cannot be selected, so that nothing an earlier file left in the tables shows as this
// file's data.
class ChannelGrid : public QObject {
    Q_OBJECT

public:
    static constexpr int kRows = 30;
    static inline const QColor kSelectedBackground{255, 255, 192};
    static inline const QColor kOtherBackground{255, 255, 255};

    explicit ChannelGrid(QWidget* container);

    RadioGroup& Options() { return options_; }
    QLabel* NameLabel(int row) const { return names_.at(Index(row)); }
    QLineEdit* ValueField(int row) const { return values_.at(Index(row)); }
    QLabel* UnitLabel(int row) const { return units_.at(Index(row)); }

    // Rows that stand for a channel of the file: 1 .. min(ChannelCount, 30).
    int ChannelRows() const { return channelRows_; }

    // Captions of rows 1 .. N from ChannelList and CoefTable; rows beyond N blank. Throws
    // DecodeFailure for a channel number beyond the calibration table; that row and those
    // after it are then blank.
    void RefreshCaptions();
    // Blanks and disables the rows beyond n channels; the captions of rows 1 .. n are emptied
    // until RefreshCaptions() names them.
    void LimitRows(int channelCount);

    void ClearValues();
    // Values of rows 1 .. N in "0.00"; the rows beyond stay empty.
    void ShowValues(const wod::FrameRecord& frame);
    // The selected row's value field light yellow, every other row's white.
    void Highlight(int row);

private:
    static std::size_t Index(int row) { return static_cast<std::size_t>(row - 1); }
    void BlankRow(int row);

    RadioGroup options_;
    std::vector<QLabel*> names_;
    std::vector<QLineEdit*> values_;
    std::vector<QLabel*> units_;
    int channelRows_ = 0;
};

}  // namespace viewer
