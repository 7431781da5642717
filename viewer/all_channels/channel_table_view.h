#pragma once

#include <QRegion>
#include <QTableView>

#include <vector>

namespace viewer {

// The All Channels table. Sorted by a column of the current frame, every step of the frame
// selector sorts the rows again; Qt then lays the view out anew and repaints every row shown,
// although most rows usually keep their place. Here a new order that only moves rows (same rows,
// same columns) repaints just the rows that now show another channel, and the cells whose data
// changed; anything else lays the view out as Qt does.
class ChannelTableView : public QTableView {
    Q_OBJECT

public:
    explicit ChannelTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Rows the last new order repainted whole, -1 when it laid the view out in full.
    int RowsRepainted() const { return rowsRepainted_; }

signals:
    void ChoiceChanged();

protected:
    void doItemsLayout() override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnLayoutAboutToBeChanged();
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void Restructured() { restructured_ = true; }
    void Chosen();
    // Runs an input event's handling, telling of a new choice once, after it.
    template <typename Handling>
    void Settle(Handling handling);
    // Each row's source row, when the model is a proxy; empty otherwise.
    std::vector<int> SourceRows() const;
    // The rows shown that now stand for another source row, and the changed cells, or nothing
    // where the view must be laid out in full.
    bool ChangedRegion(QRegion& region, int& rows) const;

    // The source rows as last painted, kept from the first new order since the last layout.
    std::vector<int> before_;
    int columnsBefore_ = 0;
    bool reordered_ = false;
    bool restructured_ = false;
    // Columns whose data changed since that first new order (the changes reach every row).
    int firstChangedColumn_ = -1;
    int lastChangedColumn_ = -1;
    int rowsRepainted_ = -1;
    int handling_ = 0;  // input events being handled
    bool chosen_ = false;
};

}  // namespace viewer
