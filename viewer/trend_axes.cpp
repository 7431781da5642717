/*
 * Turns a value range or a time span into round steps and the label texts that go with them.
 * NiceStep and NumberText work as a pair, the step from the first setting the decimals of the
 * second, while TimeTicks finds step, positions and texts in one call. Nothing is shared between
 * calls; range and step must be positive, since their logarithm is taken.
 */
#include "viewer/trend_axes.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

constexpr int kMinLabelPixels = 120;

}  // namespace

// Splits range / count into a power of ten and a fraction, then rounds the fraction: 14.6 over 5
// is 2.92, so the step is 2.
double NiceStep(double range, int count) {
    const double raw = range / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    const double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
    return nice * power;
}

QString NumberText(double value, double step) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // A step of 0.2 gives one decimal, a step of 50 none.
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 9);
    // Adding up steps can leave a tiny negative where zero belongs, which would print with a minus
    // sign.
    if (std::abs(value) < step / 2) value = 0;
    return locale.toString(value, 'f', decimals);
}

std::vector<TimeTick> TimeTicks(double first, double last, int width) {
    static constexpr double kSteps[] = {1,     2,     5,     10,    15,     30,     60,
                                        120,   300,   600,   900,   1800,   3600,   7200,
                                        10800, 21600, 43200, 86400, 172800, 604800, 1209600};
    const double span = last - first;
    const int maxLabels = std::max(2, width / kMinLabelPixels);
    std::vector<TimeTick> ticks;
    const QLocale locale;
    for (const double step : kSteps) {
        // With room for 5 labels, a span of 3600 s rejects 600 (6 intervals) and takes 900.
        if (span / step > maxLabels) continue;
        const QString format = step < 60      ? QStringLiteral("HH:mm:ss")
                               : step < 86400 ? QStringLiteral("d MMM HH:mm")
                                              : QStringLiteral("d MMM yyyy");
        for (double t = std::ceil(first / step) * step; t <= last; t += step) {
            const QDateTime time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t), Qt::UTC);
            ticks.push_back({t, locale.toString(time, format)});
        }
        return ticks;
    }
    static constexpr int kMonthSteps[] = {1, 2, 3, 6, 12, 24, 60, 120};
    for (const int months : kMonthSteps) {
        if (span / (months * 30.44 * 86400) > maxLabels) continue;
        const QDate start =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(first), Qt::UTC).date();
        int index = start.year() * 12 + start.month() - 1;
        // Rounds the month count up to a multiple of the step: March 2021 is 24254, which a step
        // of 3 takes to 24255, April.
        index = (index + months - 1) / months * months;
        for (;; index += months) {
            const QDate date(index / 12, index % 12 + 1, 1);
            const double t =
                static_cast<double>(QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
            // The starting month can begin before the view does.
            if (t < first) continue;
            if (t > last) break;
            ticks.push_back({t, locale.toString(date, months >= 12 ? QStringLiteral("yyyy")
                                                                   : QStringLiteral("MMM yyyy"))});
        }
        return ticks;
    }
    return ticks;
}

}  // namespace viewer
