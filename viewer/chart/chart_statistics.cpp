/*
 * Gathers extremes, mean and sample deviation in one pass over a range of rows, skipping values
 * that are not finite. Without a finite value the count and mean stay 0 and the deviation is NaN.
 */
#include "viewer/chart/chart_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

ChartStatistics ComputeStatistics(const std::vector<double>& values, int first, int last) {
    ChartStatistics stats;
    first = std::max(first, 1);
    last = std::min(last, static_cast<int>(values.size()));
    // Welford's running mean and sum of squares: no loss when the values sit far from zero.
    double mean = 0;
    double squares = 0;
    for (int row = first; row <= last; ++row) {
        const double value = values[static_cast<std::size_t>(row - 1)];
        if (!std::isfinite(value)) continue;
        // Strict comparison keeps the first row when values tie.
        if (stats.points == 0 || value < stats.minimum) {
            stats.minimum = value;
            stats.minimumRow = row;
        }
        if (stats.points == 0 || value > stats.maximum) {
            stats.maximum = value;
            stats.maximumRow = row;
        }
        // Counted before the division below. For 2 then 4, the mean goes to 3 and squares to 2,
        // giving a deviation of about 1.41.
        ++stats.points;
        const double delta = value - mean;
        mean += delta / stats.points;
        squares += delta * (value - mean);
    }
    stats.mean = mean;
    stats.deviation = stats.points > 1 ? std::sqrt(squares / (stats.points - 1))
                                       : std::numeric_limits<double>::quiet_NaN();
    return stats;
}

}  // namespace viewer
