/*
 * Finds round UTC times to label on an axis that counts rows. TimeTicks turns the row range into a
 * time range with TimeAt, gets a step from TimeTickStep, and places each multiple of it back among
 * the rows with RowOf. Both conversions interpolate between neighbouring frames and need ascending
 * times.
 */
#include "viewer/chart/time_ticks.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

constexpr std::int64_t kDay = 86400;

// The time of a fractional row, between its two neighbouring frames.
double TimeAt(const std::vector<std::int32_t>& times, double row) {
    const int count = static_cast<int>(times.size());
    row = std::clamp(row, 1.0, static_cast<double>(count));
    // Row r is stored at r - 1, so below is also the index of the upper neighbour. Times 100, 110,
    // 130 and row 2.25 give 110 + 20 * 0.25 = 115.
    const int below = static_cast<int>(std::floor(row));
    if (below >= count) return times.back();
    const double t0 = times[static_cast<std::size_t>(below - 1)];
    const double t1 = times[static_cast<std::size_t>(below)];
    return t0 + (t1 - t0) * (row - below);
}

// The fractional row at which time t falls; t lies within the times.
double RowOf(const std::vector<std::int32_t>& times, std::int64_t t) {
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    const int index = static_cast<int>(it - times.begin());  // first time >= t
    if (index >= static_cast<int>(times.size())) return static_cast<double>(times.size());
    // index is also the row of the last earlier time: for 115 in 100, 110, 130 it is 2, and the
    // result 2 + 5 / 20 = 2.25. Of equal times the first row is taken. Past this line t0 < t < t1,
    // so the division never meets a zero.
    if (index == 0 || *it == t) return index + 1.0;
    const double t0 = times[static_cast<std::size_t>(index - 1)];
    const double t1 = *it;
    return index + (static_cast<double>(t) - t0) / (t1 - t0);
}

}  // namespace

std::int64_t TimeTickStep(std::int64_t span, int maxLabels) {
    maxLabels = std::max(maxLabels, 1);
    static constexpr std::int64_t kSteps[] = {1,     2,     5,     10,   15,       30,      60,
                                              120,   300,   600,   900,  1800,     3600,    7200,
                                              10800, 21600, 43200, kDay, 2 * kDay, 7 * kDay};
    for (const std::int64_t step : kSteps)
        if (span / step + 1 <= maxLabels) return step;
    // Rounded up to stay within maxLabels: 100 days are 14 whole weeks, which for 3 labels gives
    // 16 / 3 = 5 weeks a step.
    const std::int64_t weeks = (span / (7 * kDay) + maxLabels - 1) / maxLabels;
    return std::max<std::int64_t>(weeks, 1) * 7 * kDay;
}

QMap<double, QString> TimeTicks(const std::vector<std::int32_t>& times, double low, double high,
                                int maxLabels) {
    QMap<double, QString> ticks;
    if (times.empty() || high < low) return ticks;
    const double from = TimeAt(times, low);
    const double to = TimeAt(times, high);
    const auto first = static_cast<std::int64_t>(std::ceil(from));
    const auto last = static_cast<std::int64_t>(std::floor(to));
    if (last < first) return ticks;
    const std::int64_t step = TimeTickStep(last - first, maxLabels);
    const bool overDays = last / kDay != first / kDay;

    const QLocale locale;
    const QString clock = step < 60 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    const QString day = QStringLiteral("d MMM");
    // Every step counts from the epoch, so that a panned view keeps its labels on the same times.
    std::int64_t t = first / step * step;
    // The multiple may lie before the range: 125 with a step of 60 gives 120, so the first label
    // is 180.
    if (t < first) t += step;
    for (; t <= last; t += step) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
        const bool midnight = t % kDay == 0;
        const QString& format = step >= kDay || (overDays && midnight) ? day : clock;
        const double at = RowOf(times, t);
        // RowOf takes the first of several rows with the same time, which can stand to the left of
        // low.
        if (at < low || at > high) continue;
        ticks.insert(at, locale.toString(when, format));
    }
    return ticks;
}

}  // namespace viewer
