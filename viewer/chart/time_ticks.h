#pragma once

#include <QMap>
#include <QString>

#include <cstdint>
#include <vector>

namespace viewer {

// The step in seconds between round time labels over a span of seconds, at most maxLabels of
// them: 1, 2, 5, 10, 15, 30 seconds, 1, 2, 5, 10, 15, 30 minutes, 1, 2, 3, 6, 12 hours, 1, 2, 7
// days, then whole weeks.
std::int64_t TimeTickStep(std::int64_t span, int maxLabels);

// Round, evenly spaced time labels for the rows low .. high of a chart whose row r has the
// frame time times[r - 1] (ascending): seconds as "hh:mm:ss", minutes and hours as "hh:mm",
// midnight of a span over more than a day and day steps as the day and month, in the default
// locale, by where they stand in rows: each between the rows whose times enclose it.
QMap<double, QString> TimeTicks(const std::vector<std::int32_t>& times, double low, double high,
                                int maxLabels);

}  // namespace viewer
