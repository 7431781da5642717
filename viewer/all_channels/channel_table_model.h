#pragma once

#include "decoding/channel_limits.h"
#include "decoding/limit_excursions.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QItemSelectionModel;

namespace viewer {

// Every channel of the file the tables hold, one row per channel-list entry in list order: its
// position, number (hexadecimal and decimal), identifier, name, the current frame's raw sample
// and value, unit, description, and the minimum, maximum and mean over every valid frame (of the
// finite values, those the chart draws).
// A channel whose calibration record is empty shows "no calibration" instead of its values of
// 0; its raw samples show as for any other. The last column, "Limits", gives the current
// frame's level against the channel's limits and the file's count of excursions when above 0
// ("warning · 3"), coloured by the level; it is empty for a channel without limits or without
// calibration.
class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        kPosition,
        kHex,
        kNumber,
        kIdentifier,
        kName,
        kRaw,
        kValue,
        kUnit,
        kDescription,
        kMinimum,
        kMaximum,
        kMean,
        kLimits,
        kColumns
    };
    // A number for the numeric columns, a text for the others, nothing where a cell has no
    // value (no calibration, no valid frame).
    static constexpr int kSortRole = Qt::UserRole;
    static constexpr char kNoCalibration[] = "no calibration";

    explicit ChannelTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The limits the Limits column reads (null: none), taken at the next Rebuild().
    void SetLimits(std::shared_ptr<const wod::ChannelLimits> limits);
    // Reads the channels and their statistics from the tables, which must hold a whole file
    // (TelemetryTables::FramesComplete); the frame stays as set.
    void Rebuild();
    // No rows.
    void Clear();
    // The frame whose raw samples and values are shown; outside the valid frames none is.
    void SetFrame(int frame);
    int Frame() const { return frame_; }
    // Valid frames of the file shown.
    int Frames() const { return frames_; }

    // The channel-list position (from 1) of a row, 0 for none.
    int Position(int row) const;
    bool Calibrated(int row) const;
    // The excursions of the file the rows show, oldest first.
    const std::vector<wod::LimitExcursion>& FileExcursions() const { return excursions_; }
    // The file's excursions of a row's channel (0 without limits).
    int Excursions(int row) const;
    // The current frame's level of a row's channel; None without limits, calibration or frame.
    wod::LimitLevel Level(int row) const;
    // Whether a row's name or identifier holds the text (case-insensitive), or its channel
    // number is the text in decimal or in hexadecimal (with or without "0x"). Empty text
    // matches every row.
    bool Matches(int row, const QString& text) const;

private:
    struct Channel {
        int Position = 0;
        int Number = 0;
        QString Id, Name, Unit, Description;
        bool Calibrated = true;
        bool HasStatistics = false;  // some value of it is finite
        double Minimum = 0, Maximum = 0, Mean = 0;
        const wod::LimitBounds* Bounds = nullptr;  // in limits_, nullptr without limits
        int Excursions = 0;
    };

    bool FrameShown() const { return frame_ >= 1 && frame_ <= frames_; }
    QVariant Display(const Channel& channel, int column) const;
    QVariant SortKey(const Channel& channel, int column) const;
    wod::LimitLevel LevelOf(const Channel& channel) const;

    std::vector<Channel> channels_;
    std::shared_ptr<const wod::ChannelLimits> limits_;
    std::shared_ptr<const wod::ChannelLimits> shownLimits_;  // those the rows were built with
    bool anyLimits_ = false;                                 // some row has limits
    std::vector<wod::LimitExcursion> excursions_;
    int frames_ = 0;
    int frame_ = 0;
};

// Sorts ChannelTableModel rows by their sort keys (cells without a value after every other in
// ascending order, undefined values after every number) and keeps the rows matching the filter
// text.
class ChannelSortFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ChannelSortFilter(ChannelTableModel* source, QObject* parent = nullptr);

    void SetFilterText(const QString& text);
    const QString& FilterText() const { return filterText_; }
    // Keeps only the rows whose channel has an excursion in the file.
    void SetLimitsOnly(bool only);
    bool LimitsOnly() const { return limitsOnly_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    ChannelTableModel* source_;
    QString filterText_;
    bool limitsOnly_ = false;
};

// The selected rows of the selection's model in its order as tab-separated text: a line of the
// column headers, then one line per row, each ended by LF. Tabs and line breaks inside a cell
// become spaces, so that every row stays one line of as many fields as the header.
QString SelectedRowsText(const QItemSelectionModel& selection);

}  // namespace viewer
