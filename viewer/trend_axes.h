#pragma once

#include <QString>

#include <vector>

namespace viewer {

// A 1-2-5 step of about range / count.
double NiceStep(double range, int count);

// A value axis label: as many decimals as the step needs, the locale's separator, no grouping.
QString NumberText(double value, double step);

struct TimeTick {
    double Time;
    QString Text;
};

// Round times between first and last for a time axis `width` pixels wide, at most one per
// 120 pixels: seconds to hours aligned to the step in UTC, days at midnight, months on their
// first day, years.
std::vector<TimeTick> TimeTicks(double first, double last, int width);

}  // namespace viewer
