#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace viewer {

// The statistics of a run of values, joined one value at a time or a whole run at once (the
// pairwise mean and sum of squared differences): no loss when the values sit far from zero.
// LowAt and HighAt say where the first minimum and maximum stand (a row, a point).
struct StatisticsSum {
    double Count = 0;
    double Mean = 0;
    double M2 = 0;
    double Low = 0;
    double High = 0;
    std::size_t LowAt = 0;
    std::size_t HighAt = 0;

    void Add(double value, std::size_t at) { Join({1, value, 0, value, value, at, at}); }
    void Join(const StatisticsSum& run) {
        if (run.Count == 0) return;
        if (Count == 0 || run.Low < Low) Low = run.Low, LowAt = run.LowAt;
        if (Count == 0 || run.High > High) High = run.High, HighAt = run.HighAt;
        const double total = Count + run.Count;
        const double delta = run.Mean - Mean;
        Mean += delta * run.Count / total;
        M2 += run.M2 + delta * delta * Count * run.Count / total;
        Count = total;
    }
    // The sample standard deviation (n - 1); undefined (NaN) for fewer than two values.
    double Deviation() const {
        return Count > 1 ? std::sqrt(M2 / (Count - 1)) : std::numeric_limits<double>::quiet_NaN();
    }
};

// What the statistics box shows for the rows of a range: the finite values among them.
struct ChartStatistics {
    int Points = 0;
    double Minimum = 0;
    double Maximum = 0;
    int MinimumRow = 0;  // the first row holding the minimum
    int MaximumRow = 0;
    double Mean = 0;
    double Deviation = 0;
};

// Over rows first .. last of values (row r is values[r - 1]); rows outside are left out.
inline ChartStatistics ComputeStatistics(const std::vector<double>& values, int first, int last) {
    StatisticsSum sum;
    for (int row = std::max(first, 1); row <= std::min(last, static_cast<int>(values.size()));
         ++row) {
        const double value = values[static_cast<std::size_t>(row - 1)];
        if (std::isfinite(value)) sum.Add(value, static_cast<std::size_t>(row));
    }
    return {static_cast<int>(sum.Count),  sum.Low,  sum.High,       static_cast<int>(sum.LowAt),
            static_cast<int>(sum.HighAt), sum.Mean, sum.Deviation()};
}

}  // namespace viewer
