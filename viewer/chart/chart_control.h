#pragma once

#include <QString>

namespace viewer {

// What the channel plot needs from a chart: one data column of rows, each with a value and a
// category label, and the spacing of the category axis's labels and ticks. Rows and columns
// count from 1. What is set shows once Draw() is called.
class ChartControl {
public:
    virtual ~ChartControl() = default;

    // On: the chart chooses the label and tick spacing of the category axis itself.
    virtual void SetAutoScale(bool on) = 0;
    virtual void SetDivisionsPerLabel(int categories) = 0;
    virtual void SetDivisionsPerTick(int categories) = 0;
    // Rows keep no values or labels from before.
    virtual void SetRowCount(int rows) = 0;
    virtual void SetRowValue(int row, int column, double value) = 0;
    virtual void SetRowLabel(int row, const QString& label) = 0;
    virtual void Draw() = 0;
};

}  // namespace viewer
