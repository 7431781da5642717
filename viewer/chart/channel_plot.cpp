/*
 * Carries one grid row from the telemetry tables to a chart, as a plain series, as a lane or as
 * the details around the line. The row indexes a frame's values directly, but reaches its
 * channel's record through ChannelList. The functions share one row count, one less than
 * FrameCounter, so that lanes and times match the plotted rows.
 */
#include "viewer/chart/channel_plot.h"

#include "decoding/date_time_text.h"
#include "viewer/chart/line_chart.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace viewer {

// Above 100 slots the spacing grows with the file: 101 gives 5, while 110 (5.5) and 130 (6.5) both
// give 6.
std::optional<int> FixedCategorySpacing(int frameCounter) {
    if (frameCounter <= 100) return std::nullopt;
    // frameCounter / 20 is exact to the half, so nearbyint's ties-to-even applies.
    return static_cast<int>(std::nearbyint(frameCounter / 20.0));
}

QString ChartCaption(const wod::CoefRecord& rec) {
    return QStringLiteral("Ch: ") + rec.Id + QStringLiteral(" = ") + rec.Name +
           QStringLiteral("  [ ") + rec.Unit + QStringLiteral(" ]");
}

void PlotRow(ChartControl& chart, int row) {
    FillRow(chart, row);
    chart.Draw();
}

void FillRow(ChartControl& chart, int row) {
    const wod::TelemetryTables& tables = wod::Telemetry();
    const int frameCounter = tables.FrameCounter;

    if (const std::optional<int> spacing = FixedCategorySpacing(frameCounter)) {
        chart.SetAutoScale(false);
        chart.SetDivisionsPerLabel(*spacing);
        chart.SetDivisionsPerTick(*spacing);
    } else {
        chart.SetAutoScale(true);
    }

    // The last counted slot is left out: a counter of 5 plots slots 1 to 4, and 0 gives no rows
    // rather than -1.
    const int rows = std::max(frameCounter - 1, 0);
    // Comes before the values and labels, since setting the count discards them.
    chart.SetRowCount(rows);
    const QLocale locale;
    const QString format = QStringLiteral("hh:mm");
    for (int r = 1; r <= rows; ++r) {
        const wod::FrameRecord& frame = tables.FrameTable[r];
        chart.SetRowValue(r, 1, frame.Values[row]);
        const std::optional<QDateTime> time = wod::UnixToDate(frame.Time);
        // A time that does not convert leaves the label empty; the row and its value stay.
        chart.SetRowLabel(r, time ? locale.toString(*time, format) : QString());
    }
}

ChartLane RowLane(int row) {
    const wod::TelemetryTables& tables = wod::Telemetry();
    const wod::CoefRecord& rec = tables.CoefTable[tables.ChannelList[row]];
    ChartLane lane{ChartCaption(rec), rec.Name, rec.Unit, {}};
    const int rows = std::max(tables.FrameCounter - 1, 0);
    lane.Values.reserve(static_cast<std::size_t>(rows));
    for (int r = 1; r <= rows; ++r) lane.Values.push_back(tables.FrameTable[r].Values[row]);
    return lane;
}

// Runs after FillRow: the row count is read from the chart, and setting that count clears the
// caption, identifier and times.
void DescribeRow(LineChart& chart, int row) {
    const wod::TelemetryTables& tables = wod::Telemetry();
    const wod::CoefRecord& rec = tables.CoefTable[tables.ChannelList[row]];
    chart.SetValueName(rec.Name);
    chart.SetUnit(rec.Unit);
    chart.SetCaption(ChartCaption(rec));
    chart.SetIdentifier(rec.Id);
    // One time for each row, as the chart drops a list of another length.
    std::vector<std::int32_t> times;
    times.reserve(static_cast<std::size_t>(chart.RowCount()));
    for (int r = 1; r <= chart.RowCount(); ++r) times.push_back(tables.FrameTable[r].Time);
    chart.SetRowTimes(std::move(times));
}

}  // namespace viewer
