#pragma once

#include <cmath>
#include <limits>
#include <vector>

namespace chart {

// What a line of many samples looks like at a given width: one point per pixel column that
// holds samples, at the mean key of its samples, with the minimum, the mean and the maximum of
// their values. A break in the samples (a gap, rows without a value) closes the column it falls
// in and leaves a row of NaN values between the two sides, so that a line or a band drawn from
// the result breaks there too.
struct Envelope {
    std::vector<double> Keys;
    std::vector<double> Low;
    std::vector<double> Mean;
    std::vector<double> High;
    // Some column held more than one sample, or a sample with a spread: the band from Low to
    // High says something.
    bool Dense = false;
};

// Builds an Envelope from samples given in ascending key order. `first` and `last` are the keys
// at the left and the right edge of `columns` columns; samples outside still form columns of
// the same width, so that a line runs on to the edge. A sample may stand for several (a run of
// frames, an orbit): Add it with its minimum, mean and maximum and the count it stands for,
// which weighs its key and its mean. Weights are positive.
class ColumnEnvelope {
public:
    ColumnEnvelope(double first, double last, int columns)
        : first_(first), perColumn_(columns > 0 && last > first ? columns / (last - first) : 0) {}

    void Add(double key, double value, bool breakBefore) {
        Add(key, value, value, value, breakBefore);
    }

    void Add(double key, double low, double mean, double high, bool breakBefore,
             double weight = 1) {
        const double column = std::floor((key - first_) * perColumn_);
        if (breakBefore && count_ > 0) {
            Flush();
            // Between the last point and this sample: the keys stay in order.
            AddRow((out_.Keys.back() + key) / 2, kNaN, kNaN, kNaN);
        } else if (count_ > 0 && column != column_) {
            Flush();
        }
        if (count_ == 0) {
            column_ = column;
            keySum_ = 0;
            weightSum_ = 0;
            meanSum_ = 0;
            low_ = low;
            high_ = high;
        } else {
            low_ = std::min(low_, low);
            high_ = std::max(high_, high);
        }
        ++count_;
        keySum_ += key * weight;
        weightSum_ += weight;
        meanSum_ += mean * weight;
    }

    Envelope Finish() {
        Flush();
        return std::move(out_);
    }

private:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    void Flush() {
        if (count_ == 0) return;
        if (weightSum_ > 1 || low_ < high_) out_.Dense = true;
        AddRow(keySum_ / weightSum_, low_, meanSum_ / weightSum_, high_);
        count_ = 0;
    }
    void AddRow(double key, double low, double mean, double high) {
        out_.Keys.push_back(key);
        out_.Low.push_back(low);
        out_.Mean.push_back(mean);
        out_.High.push_back(high);
    }

    double first_;
    double perColumn_;
    double column_ = 0;
    int count_ = 0;
    double keySum_ = 0;
    double weightSum_ = 0;
    double meanSum_ = 0;
    double low_ = 0;
    double high_ = 0;
    Envelope out_;
};

}  // namespace chart
