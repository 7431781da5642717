/*
 * Serves one row per entry of the file's channel list, partly from a copy and partly from the
 * shared telemetry tables. Rebuild() copies the texts and works out limits, excursions and
 * whole-file statistics, while the raw sample, value and level of the current frame are read from
 * the tables on request, once FrameShown() has found the frame valid. SetFrame() therefore has
 * nothing to compute and just announces the columns that depend on the frame. The proxy orders
 * rows by the keys from SortKey() and filters them through Matches() and Excursions().
 * SelectedRowsText() reads through the selection's own model, so it follows the order and filter
 * in view.
 */
#include "viewer/all_channels/channel_table_model.h"

#include "decoding/file_report.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/hex_text.h"
#include "decoding/telemetry_tables.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QItemSelectionModel>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace viewer {

namespace {

// Entries stand in the order of the Column enum, here and in the tips below. A new column needs
// its entry at the same place in both: a list that is too short still compiles and leaves null
// pointers at its end.
constexpr std::array<const char*, ChannelTableModel::kColumns> kHeaders{
    "#",    "Hex",         "Dec",     "Identifier", "Name", "Raw",   "Value",
    "Unit", "Description", "Minimum", "Maximum",    "Mean", "Limits"};

constexpr std::array<const char*, ChannelTableModel::kColumns> kHeaderTips{
    "Position in the file's channel list",
    "Channel number in hexadecimal",
    "Channel number in decimal",
    "Identifier from the calibration",
    "Name from the calibration",
    "Raw sample of the current frame",
    "Engineering value of the current frame",
    "Unit from the calibration",
    "Description from the calibration",
    "Smallest value over the whole file",
    "Largest value over the whole file",
    "Mean value over the whole file",
    "Level of the current frame against the channel's limits, and the excursions out of them in "
    "the whole file"};

const QColor kUncalibratedText(128, 128, 128);
const QColor kWarningBackground(255, 191, 64);  // amber
const QColor kCriticalBackground(240, 96, 80);  // red

// Decides the right alignment of cells and headers alike. Limits is left out although its sort key
// is a number, because its cell shows words.
bool Numeric(int column) {
    switch (column) {
        case ChannelTableModel::kPosition:
        case ChannelTableModel::kHex:
        case ChannelTableModel::kNumber:
        case ChannelTableModel::kRaw:
        case ChannelTableModel::kValue:
        case ChannelTableModel::kMinimum:
        case ChannelTableModel::kMaximum:
        case ChannelTableModel::kMean:
            return true;
        default:
            return false;
    }
}

// A channel number as typed into the filter: decimal, or hexadecimal with or without "0x".
void TypedNumbers(const QString& text, int& decimal, int& hexadecimal) {
    // -1 stands for "not a number in this base". "10" gives decimal 10 and hexadecimal 16, "1F"
    // gives -1 and 31, and "0x1F" gives the same as "1F".
    bool ok = false;
    decimal = text.toInt(&ok, 10);
    if (!ok) decimal = -1;
    QString hex = text;
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) hex = hex.mid(2);
    // toInt() would accept a sign, so a signed text is turned away first. ok then still holds the
    // result of the decimal conversion, which does not matter: both ways end in -1.
    hexadecimal =
        hex.isEmpty() || hex.startsWith(u'-') || hex.startsWith(u'+') ? -1 : hex.toInt(&ok, 16);
    if (!ok) hexadecimal = -1;
}

// The bounds of a channel in words, for the Limits cell's tooltip.
QString LimitsTip(const wod::LimitBounds& bounds) {
    // An infinite bound is one that is not set, so it is put in words instead of being formatted
    // as a number.
    auto bound = [](double value) {
        return std::isinf(value) ? QStringLiteral("not set") : wod::FormatFixed(value, 3);
    };
    QString tip = QStringLiteral("Critical below %1 or above %2; warning below %3 or above %4")
                      .arg(bound(bounds.CriticalLow), bound(bounds.CriticalHigh),
                           bound(bounds.WarningLow), bound(bounds.WarningHigh));
    if (!bounds.Note.isEmpty()) tip += u'\n' + bounds.Note;
    return tip;
}

}  // namespace

ChannelTableModel::ChannelTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// A valid parent is a cell, and cells of a table have no children; Qt asks for this 0 in table
// models.
int ChannelTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(channels_.size());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

void ChannelTableModel::SetLimits(std::shared_ptr<const wod::ChannelLimits> limits) {
    // Rows already built keep pointing into shownLimits_, so replacing limits_ here leaves their
    // Bounds valid until the next Rebuild().
    limits_ = std::move(limits);
}

void ChannelTableModel::Rebuild() {
    const wod::TelemetryTables& t = wod::Telemetry();
    // All row data changes between the begin and end of the reset, so that views and proxies drop
    // their indexes and do not read half-built rows. frame_ is not touched: the new rows show the
    // frame last set, if the file has it.
    beginResetModel();
    channels_.clear();
    // Shares ownership of the limits for as long as the rows hold raw Bounds pointers into them.
    // The old rows are cleared first, so none is left pointing into limits released here.
    shownLimits_ = limits_;
    anyLimits_ = false;
    excursions_.clear();
    const int n = std::clamp(t.Header.ChannelCount, 0, wod::kMaxChannels);
    // The counter is taken as one past the last valid frame: 101 gives frames 1 to 100, and 0 or 1
    // gives none. Slot 0 is not used, which is why the upper end is kFrameSlots - 1.
    frames_ = std::clamp(t.FrameCounter - 1, 0, wod::kFrameSlots - 1);
    channels_.resize(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        // The tables count channel-list positions from 1 and the vector from 0; the same shift by
        // one returns in the statistics below.
        Channel& channel = channels_[static_cast<std::size_t>(j - 1)];
        channel.Position = j;
        channel.Number = t.ChannelList[j];
        // A number outside the coefficient table keeps its row, with position and number but empty
        // texts and no limits, so that rows and list positions stay in step.
        if (!wod::CoefTableType::Contains(channel.Number)) continue;
        const wod::CoefRecord& rec = t.CoefTable[channel.Number];
        channel.Id = rec.Id;
        channel.Name = rec.Name;
        channel.Unit = rec.Unit;
        channel.Description = rec.Description;
        channel.Calibrated = !wod::IsEmptyCalibration(rec);
        if (shownLimits_ && channel.Calibrated)
            channel.Bounds = shownLimits_->Bounds(channel.Number);
        anyLimits_ = anyLimits_ || channel.Bounds != nullptr;
    }
    // Some row having Bounds implies that shownLimits_ is not null, so it can be dereferenced
    // below. Without limits the search through the file is saved.
    if (anyLimits_) {
        // Counted by channel number and not by row: a channel listed twice shows the full count in
        // both rows, while excursions_ holds each excursion found just once.
        std::array<int, wod::kMaxChannelNumber + 1> counts{};
        // Only the channels a row shows with limits: not those without calibration.
        std::array<bool, wod::kMaxChannelNumber + 1> shown{};
        for (const Channel& channel : channels_)
            if (channel.Bounds) shown[static_cast<std::size_t>(channel.Number)] = true;
        for (const wod::LimitExcursion& e : wod::FindFileExcursions(t, *shownLimits_)) {
            // Leaves out channels that no row shows with limits, so the excursion list agrees with
            // the counts in the Limits column.
            if (!shown[static_cast<std::size_t>(e.Channel)]) continue;
            ++counts[static_cast<std::size_t>(e.Channel)];
            excursions_.push_back(e);
        }
        for (Channel& channel : channels_)
            if (channel.Bounds)
                channel.Excursions = counts[static_cast<std::size_t>(channel.Number)];
    }

    // Frame by frame, as the values lie in memory.
    std::vector<double> low(static_cast<std::size_t>(n), std::numeric_limits<double>::infinity());
    // Starts at minus infinity, as low starts at plus infinity, so that the first finite value
    // sets both. A channel without one keeps these infinities, and its count of 0 keeps them out
    // of the row.
    std::vector<double> high(static_cast<std::size_t>(n), -std::numeric_limits<double>::infinity());
    std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    for (int k = 1; k <= frames_; ++k) {
        const wod::FrameRecord& frame = t.FrameTable[k];
        for (int j = 1; j <= n; ++j) {
            const double value = frame.Values[j];
            // One NaN would spoil the sum for good. Values 2, NaN and 4 give minimum 2, maximum 4
            // and mean 6 / 2 = 3, the count being of finite values and not of frames.
            if (!std::isfinite(value)) continue;
            const auto c = static_cast<std::size_t>(j - 1);
            low[c] = std::min(low[c], value);
            high[c] = std::max(high[c], value);
            sum[c] += value;
            ++count[c];
        }
    }
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& channel = channels_[c];
        channel.HasStatistics = count[c] > 0;
        if (!channel.HasStatistics) continue;
        channel.Minimum = low[c];
        channel.Maximum = high[c];
        // A sum of large values can overflow where their mean would not.
        channel.Mean = std::isfinite(sum[c]) ? sum[c] / count[c] : std::nan("");
    }
    endResetModel();
}

void ChannelTableModel::Clear() {
    beginResetModel();
    channels_.clear();
    anyLimits_ = false;
    excursions_.clear();
    // With no frames FrameShown() is false whatever frame_ holds, so nothing is read from the
    // tables. frame_ itself stays for the next Rebuild().
    frames_ = 0;
    endResetModel();
}

void ChannelTableModel::SetFrame(int frame) {
    // Stored before the test for rows, so a frame set while the model is empty applies once rows
    // are built. It is not clamped: a frame outside the file leaves the cells that depend on it
    // without a value.
    frame_ = frame;
    if (channels_.empty()) return;
    // Covers Raw and Value as one range, which relies on their being neighbours in Column. Limits
    // is announced apart so that the columns between are not reported as changed. The signals name
    // no roles and so include the sort key, which lets a proxy sorted by one of these columns sort
    // again.
    emit dataChanged(index(0, kRaw), index(rowCount() - 1, kValue));
    if (anyLimits_) emit dataChanged(index(0, kLimits), index(rowCount() - 1, kLimits));
}

int ChannelTableModel::Position(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return channels_[static_cast<std::size_t>(row)].Position;
}

bool ChannelTableModel::Calibrated(int row) const {
    return row >= 0 && row < rowCount() && channels_[static_cast<std::size_t>(row)].Calibrated;
}

int ChannelTableModel::Excursions(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return channels_[static_cast<std::size_t>(row)].Excursions;
}

wod::LimitLevel ChannelTableModel::Level(int row) const {
    if (row < 0 || row >= rowCount()) return wod::LimitLevel::None;
    return LevelOf(channels_[static_cast<std::size_t>(row)]);
}

wod::LimitLevel ChannelTableModel::LevelOf(const Channel& channel) const {
    // The frame test must come before the table is read. Bounds is set for calibrated channels
    // only, so the 0 of an uncalibrated one is not judged against limits.
    if (!channel.Bounds || !FrameShown()) return wod::LimitLevel::None;
    return channel.Bounds->Level(wod::Telemetry().FrameTable[frame_].Values[channel.Position]);
}

bool ChannelTableModel::Matches(int row, const QString& text) const {
    if (row < 0 || row >= rowCount()) return false;
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return true;
    const Channel& channel = channels_[static_cast<std::size_t>(row)];
    // Names and identifiers match on any part, the number only as a whole: "10" finds a name
    // containing it, channel 10 and channel 16, but not channel 100 by its number.
    if (channel.Name.contains(typed, Qt::CaseInsensitive) ||
        channel.Id.contains(typed, Qt::CaseInsensitive))
        return true;
    int decimal = -1;
    int hexadecimal = -1;
    TypedNumbers(typed, decimal, hexadecimal);
    return channel.Number == decimal || channel.Number == hexadecimal;
}

QVariant ChannelTableModel::Display(const Channel& channel, int column) const {
    const wod::TelemetryTables& t = wod::Telemetry();
    switch (column) {
        case kPosition:
            return QString::number(channel.Position);
        case kHex:
            return wod::ByteToHex(static_cast<std::uint8_t>(channel.Number));
        case kNumber:
            return QString::number(channel.Number);
        case kIdentifier:
            return channel.Id;
        case kName:
            return channel.Name;
        case kRaw:
            if (!FrameShown()) return QString();
            return QString::number(t.RawTable[frame_][channel.Position]);
        case kValue:
            // The frame is tested before the calibration, so without a valid frame an uncalibrated
            // channel's cell is blank too.
            if (!FrameShown()) return QString();
            if (!channel.Calibrated) return QLatin1String(kNoCalibration);
            return wod::FormatFixed(t.FrameTable[frame_].Values[channel.Position], 3);
        case kUnit:
            return channel.Unit;
        case kDescription:
            return channel.Description;
        case kMinimum:
        case kMaximum:
        case kMean: {
            if (!channel.Calibrated || !channel.HasStatistics) return QString();
            const double value = column == kMinimum   ? channel.Minimum
                                 : column == kMaximum ? channel.Maximum
                                                      : channel.Mean;
            return wod::FormatFixed(value, 3);
        }
        case kLimits: {
            if (!channel.Bounds) return QString();
            QString text = wod::LimitLevelText(LevelOf(channel));
            if (channel.Excursions > 0) {
                // The dot separates two parts, so it is left out when the level has no text; the
                // cell then shows the count alone, such as "3".
                if (!text.isEmpty()) text += QStringLiteral(" \u00B7 ");
                text += QString::number(channel.Excursions);
            }
            return text;
        }
        default:
            return {};
    }
}

// An invalid variant means "no value" and is what lessThan() puts last. The tests mirror those in
// Display(), except that an uncalibrated channel, which shows words in the Value column, has no
// key there. Text columns fall through to their displayed text.
QVariant ChannelTableModel::SortKey(const Channel& channel, int column) const {
    const wod::TelemetryTables& t = wod::Telemetry();
    switch (column) {
        case kPosition:
            return channel.Position;
        case kHex:
        case kNumber:
            return channel.Number;
        case kRaw:
            if (!FrameShown()) return {};
            return static_cast<int>(t.RawTable[frame_][channel.Position]);
        case kValue:
            if (!FrameShown() || !channel.Calibrated) return {};
            return t.FrameTable[frame_].Values[channel.Position];
        case kMinimum:
        case kMaximum:
        case kMean:
            if (!channel.Calibrated || !channel.HasStatistics) return {};
            return column == kMinimum   ? channel.Minimum
                   : column == kMaximum ? channel.Maximum
                                        : channel.Mean;
        case kLimits:
            // By the current level, then by the count of excursions.
            if (!channel.Bounds) return {};
            // The level outweighs the count as long as a channel has fewer than a million
            // excursions: a level of value 2 with 3 excursions gives 2000003, above value 1 with
            // 500, which gives 1000500.
            return static_cast<double>(LevelOf(channel)) * 1e6 + channel.Excursions;
        default:
            return Display(channel, column);
    }
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns) return {};
    const Channel& channel = channels_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    try {
        switch (role) {
            case Qt::DisplayRole:
                return Display(channel, column);
            case kSortRole:
                return SortKey(channel, column);
            case Qt::TextAlignmentRole:
                return int(Qt::AlignVCenter | (Numeric(column) ? Qt::AlignRight : Qt::AlignLeft));
            case Qt::BackgroundRole:
                if (column == kLimits) {
                    switch (LevelOf(channel)) {
                        case wod::LimitLevel::Warning:
                            return QBrush(kWarningBackground);
                        case wod::LimitLevel::Critical:
                            return QBrush(kCriticalBackground);
                        default:
                            break;
                    }
                }
                return {};
            case Qt::ForegroundRole:
                // The raw sample keeps its normal colour, since it does not depend on the
                // calibration.
                if (!channel.Calibrated && column != kRaw) return QBrush(kUncalibratedText);
                return {};
            case Qt::FontRole:
                if (!channel.Calibrated && column == kValue) {
                    // Only the italic attribute is set on this font. The item delegate resolves
                    // the others, such as family and size, from the view's font.
                    QFont italic;
                    italic.setItalic(true);
                    return italic;
                }
                return {};
            case Qt::ToolTipRole:
                // Tested before the column, so the explanation shows on each cell of an
                // uncalibrated row, including Name and Description.
                if (!channel.Calibrated) {
                    return QStringLiteral(
                               "Channel %1 has no calibration record: every value of it "
                               "converts to 0. The raw samples are as the file holds them.")
                        .arg(channel.Number);
                }
                if (column == kDescription || column == kName) return channel.Description;
                if (column == kLimits && channel.Bounds) return LimitsTip(*channel.Bounds);
                return {};
            default:
                return {};
        }
    } catch (const wod::DecodeFailure&) {
        // The rows are built from whole files only; nothing the tables hold is out of reach.
        return {};
    }
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    // The literals are read as Latin-1, so a header with characters beyond that set would need
    // another conversion.
    if (role == Qt::DisplayRole) return QLatin1String(kHeaders[static_cast<std::size_t>(section)]);
    if (role == Qt::ToolTipRole)
        return QLatin1String(kHeaderTips[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (Numeric(section) ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

ChannelSortFilter::ChannelSortFilter(ChannelTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    // source_ keeps the typed pointer because Matches() and Excursions() are not part of the
    // abstract model. It must stay the same model as the one set here, since the filter passes
    // source rows straight to it.
    setSourceModel(source);
    setSortRole(ChannelTableModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void ChannelSortFilter::SetFilterText(const QString& text) {
    // Applying the filter again asks about every source row, so an unchanged text stops here.
    if (text == filterText_) return;
    // Qt 6.4 has no begin/endFilterChange; invalidateFilter() reapplies the filter.
    filterText_ = text;
    invalidateFilter();
}

bool ChannelSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(ChannelTableModel::kSortRole);
    const QVariant b = right.data(ChannelTableModel::kSortRole);
    // Cells without a value, and undefined values, come last whichever the order.
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    // Qt sorts in descending order by calling this with the two sides exchanged, so "last" has to
    // be turned round as well: an empty cell counts as greater than 5 when ascending and as less
    // than 5 when descending. Two empty cells are equal either way.
    if (!a.isValid() || !b.isValid())
        return ascending ? a.isValid() && !b.isValid() : !a.isValid() && b.isValid();
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
    const double x = a.toDouble();
    const double y = b.toDouble();
    // A plain < is false for NaN on either side, which would make NaN equal to every number and
    // break the consistent order that sorting needs. Since NaN is still a valid variant, it lands
    // after the numbers and before the empty cells.
    if (std::isnan(x) || std::isnan(y))
        return ascending ? !std::isnan(x) && std::isnan(y) : std::isnan(x) && !std::isnan(y);
    return x < y;
}

void ChannelSortFilter::SetLimitsOnly(bool only) {
    if (only == limitsOnly_) return;
    limitsOnly_ = only;
    invalidateFilter();
}

bool ChannelSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // Neither test depends on the current frame: stepping through frames can move rows but does
    // not add or drop any. The row is one of the source model, as Excursions() and Matches()
    // expect.
    if (limitsOnly_ && source_->Excursions(sourceRow) == 0) return false;
    return source_->Matches(sourceRow, filterText_);
}

QString SelectedRowsText(const QItemSelectionModel& selection) {
    const QAbstractItemModel& model = *selection.model();
    auto clean = [](QString text) {
        // Each character is replaced on its own, so a CR LF pair becomes two spaces.
        for (QChar& c : text)
            if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
        return text;
    };
    QStringList header;
    for (int column = 0; column < model.columnCount(); ++column)
        header << clean(model.headerData(column, Qt::Horizontal).toString());
    QString text = header.join(u'\t') + u'\n';
    std::set<int> rows;
    // selectedRows() gives a row only when all its columns are selected, in no promised order; the
    // set puts the rows in the order of the model. With no such row the result is the header line
    // alone.
    for (const QModelIndex& index : selection.selectedRows()) rows.insert(index.row());
    for (const int row : rows) {
        QStringList fields;
        for (int column = 0; column < model.columnCount(); ++column)
            fields << clean(model.index(row, column).data().toString());
        text += fields.join(u'\t') + u'\n';
    }
    return text;
}

}  // namespace viewer
