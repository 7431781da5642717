#pragma once

#include <QScrollBar>

namespace viewer {

// A horizontal scroll bar that keeps its minimum, maximum and position as set, also when the
// maximum lies below the minimum (the bar then runs from the minimum down to the maximum), and
// raises Change on every change of position, whether the user or the program moved it.
//
// QScrollBar's own minimum()/maximum()/value() describe the bar's internal 0 .. |Max - Min|
// track; use Min(), Max() and Position() instead.
//
// It takes the keyboard: Left and Right move one position, Page Up and Page Down a page of
// PageSize() positions (as a click in the trough does), Home and End go to Min() and Max().
class ScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit ScrollBar(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }

    void SetMin(int min);
    void SetMax(int max);
    // Limited to the range between Min() and Max().
    void SetPosition(int position);

    // max(1, positions / 20) rounded to the nearest, ties to even, for the positions from Min()
    // up to Max() (none when Max() lies below Min()).
    int PageSize() const { return pageStep(); }
    static int PageSizeFor(int positions);

signals:
    void Change(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Apply(int min, int max, int position);
    void OnValueChanged(int value);

    int min_ = 1;
    int max_ = 1;
    int position_ = 1;
    bool applying_ = false;
};

}  // namespace viewer
