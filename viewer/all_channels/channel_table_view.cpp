/*
 * Keeps repainting small when a sorted table changes order, and reports a choice once per input
 * event. When the model is about to reorder, the view notes which source row each row shows; data
 * changes that follow widen a span of columns. doItemsLayout() then compares the old order with
 * the new and repaints the rows that differ and that span, or does the full layout when the two
 * cannot be compared. Separately, the mouse and key handlers run inside Settle(), which holds back
 * ChoiceChanged until the event has been dealt with.
 */
#include "viewer/all_channels/channel_table_view.h"

#include <QAbstractProxyModel>
#include <QEvent>

#include <algorithm>
#include <utility>

namespace viewer {

ChannelTableView::ChannelTableView(QWidget* parent) : QTableView(parent) {}

void ChannelTableView::setModel(QAbstractItemModel* newModel) {
    // Qt keeps its own connections to a model set again; dropping them here would lose them.
    if (newModel == model()) return;
    // Takes the old model's connections off the view, so that its signals cannot disturb the
    // record kept for the new one.
    if (QAbstractItemModel* old = model()) disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(newModel);
    reordered_ = false;
    // No order has been noted for the new model, so its first layout has to be a full one.
    restructured_ = true;
    if (newModel == nullptr) return;
    connect(newModel, &QAbstractItemModel::layoutAboutToBeChanged, this,
            &ChannelTableView::OnLayoutAboutToBeChanged);
    connect(newModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                OnDataChanged(topLeft, bottomRight);
            });
    connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this,
            &ChannelTableView::Restructured);
    // The four signals share one signature and fit one list; the move signals below carry more
    // arguments and need a loop of their own.
    for (auto signal :
         {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved,
          &QAbstractItemModel::columnsAboutToBeInserted,
          &QAbstractItemModel::columnsAboutToBeRemoved})
        connect(newModel, signal, this, &ChannelTableView::Restructured);
    for (auto signal :
         {&QAbstractItemModel::rowsAboutToBeMoved, &QAbstractItemModel::columnsAboutToBeMoved})
        connect(newModel, signal, this, &ChannelTableView::Restructured);
}

std::vector<int> ChannelTableView::SourceRows() const {
    std::vector<int> rows;
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model());
    // Without a proxy there is no source order to compare. The empty result keeps reordered_
    // false, and each layout is then a full one.
    if (proxy == nullptr) return rows;
    const int count = proxy->rowCount(rootIndex());
    rows.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        rows.push_back(proxy->mapToSource(proxy->index(row, 0, rootIndex())).row());
    return rows;
}

void ChannelTableView::OnLayoutAboutToBeChanged() {
    // Only the first new order since the last layout: the rows still show what it found.
    if (reordered_ || restructured_) return;
    before_ = SourceRows();
    columnsBefore_ = model()->columnCount(rootIndex());
    reordered_ = !before_.empty();
    // -1 means that no column has changed since the order was noted.
    firstChangedColumn_ = lastChangedColumn_ = -1;
}

void ChannelTableView::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    // While a layout is due, the view leaves changed cells to it.
    if (!reordered_ || !topLeft.isValid() || !bottomRight.isValid()) return;
    const int first = std::min(topLeft.column(), bottomRight.column());
    const int last = std::max(topLeft.column(), bottomRight.column());
    // Changes are merged into one span: columns 5 to 6 and then 12 give 5 to 12, so the columns
    // between are repainted too.
    firstChangedColumn_ = firstChangedColumn_ < 0 ? first : std::min(firstChangedColumn_, first);
    lastChangedColumn_ = std::max(lastChangedColumn_, last);
}

// False means that the old and new state cannot be compared row by row and the caller must lay out
// in full. It has to run before doItemsLayout() clears the flags and before_.
bool ChannelTableView::ChangedRegion(QRegion& region, int& rows) const {
    if (!reordered_ || restructured_ || model() == nullptr) return false;
    if (model()->columnCount(rootIndex()) != columnsBefore_) return false;
    const std::vector<int> now = SourceRows();
    if (now.size() != before_.size()) return false;
    const QRect shown = viewport()->rect();
    const int top = std::max(0, rowAt(shown.top()));
    int bottom = rowAt(shown.bottom());
    // rowAt() gives -1 below the last row, as when the rows do not fill the viewport; the last row
    // is then the end.
    if (bottom < 0) bottom = static_cast<int>(now.size()) - 1;
    rows = 0;
    for (int row = top; row <= bottom && row < static_cast<int>(now.size()); ++row) {
        const auto at = static_cast<std::size_t>(row);
        // The same source row at the same place needs no repaint: from 2, 0, 1 to 2, 1, 0 only the
        // rows 1 and 2 are added.
        if (now[at] == before_[at]) continue;
        // A pixel beyond either edge too: a row cut by the viewport's bottom edge kept a stale
        // line there otherwise (a window 760 pixels high shows it).
        region += QRect(0, rowViewportPosition(row) - 1, shown.width(), rowHeight(row) + 2);
        ++rows;
    }
    if (firstChangedColumn_ >= 0) {
        const int left = columnViewportPosition(firstChangedColumn_);
        const int right =
            columnViewportPosition(lastChangedColumn_) + columnWidth(lastChangedColumn_);
        // Spans the full height, because changed data can also lie in rows that did not move.
        region += QRect(left, 0, right - left, shown.height());
    }
    region &= shown;
    return true;
}

void ChannelTableView::doItemsLayout() {
    QRegion region;
    int rows = 0;
    const bool partial = ChangedRegion(region, rows);
    // Reset before either way of laying out, so the next reordering is noted afresh against what
    // this layout shows.
    reordered_ = false;
    restructured_ = false;
    before_.clear();
    if (!partial) {
        // -1 tells a full layout from a partial one in which 0 rows moved.
        rowsRepainted_ = -1;
        QTableView::doItemsLayout();
        return;
    }
    // The rows keep their number and heights, so the scroll bars and headers stay as they are.
    rowsRepainted_ = rows;
    updateGeometries();
    viewport()->update(region);
}

void ChannelTableView::Chosen() {
    // Inside an input event the change is only remembered, for Settle() to report. A change made
    // from code outside one is reported at once.
    if (handling_ > 0) {
        chosen_ = true;
        return;
    }
    emit ChoiceChanged();
}

// A click that changes both the current cell and the selection calls Chosen() twice but emits
// once, after the base class has finished with the event. The depth count leaves the signal to the
// outermost call when handlers nest. chosen_ is cleared before emitting, so a slot that changes
// the selection does not find an old mark.
template <typename Handling>
void ChannelTableView::Settle(Handling handling) {
    ++handling_;
    handling();
    if (--handling_ == 0 && std::exchange(chosen_, false)) emit ChoiceChanged();
}

void ChannelTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base class goes first, so that a listener finds the view already up to date.
    QTableView::currentChanged(current, previous);
    Chosen();
}

void ChannelTableView::selectionChanged(const QItemSelection& selected,
                                        const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    Chosen();
}

void ChannelTableView::mousePressEvent(QMouseEvent* event) {
    Settle([&] { QTableView::mousePressEvent(event); });
}

void ChannelTableView::mouseMoveEvent(QMouseEvent* event) {
    Settle([&] { QTableView::mouseMoveEvent(event); });
}

void ChannelTableView::mouseReleaseEvent(QMouseEvent* event) {
    Settle([&] { QTableView::mouseReleaseEvent(event); });
}

void ChannelTableView::keyPressEvent(QKeyEvent* event) {
    Settle([&] { QTableView::keyPressEvent(event); });
}

void ChannelTableView::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::LayoutDirectionChange:
            // These changes can alter the look or size of rows that did not move, so comparing
            // orders is not enough. The flag is set before the base class handles the event, in
            // case that leads to a layout.
            restructured_ = true;
            break;
        default:
            break;
    }
    QTableView::changeEvent(event);
}

}  // namespace viewer
