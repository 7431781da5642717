#pragma once

#include <QString>

#include <vector>

namespace viewer {

// What the statistics box shows for the rows of a range: the finite values among them.
struct ChartStatistics {
    int points = 0;
    double minimum = 0;
    double maximum = 0;
    int minimumRow = 0;  // the first row holding the minimum
    int maximumRow = 0;
    double mean = 0;
    // Sample standard deviation (n - 1); undefined (NaN) for fewer than two points.
    double deviation = 0;
};

// Over rows first .. last of values (row r is values[r - 1]); rows outside are left out.
ChartStatistics ComputeStatistics(const std::vector<double>& values, int first, int last);

}  // namespace viewer
