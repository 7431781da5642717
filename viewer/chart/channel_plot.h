#pragma once

#include "decoding/telemetry_tables.h"
#include "viewer/chart/chart_control.h"

#include <QString>

#include <optional>

namespace viewer {

class LineChart;
struct ChartLane;

// Categories per label and per tick mark for a file of frameCounter filled slots; empty while
// the chart may choose them itself (up to 100 slots). Rounded to the nearest, ties to even.
std::optional<int> FixedCategorySpacing(int frameCounter);

// The chart frame's caption for a channel: "Ch: <Id> = <Name>  [ <Unit> ]".
QString ChartCaption(const wod::CoefRecord& rec);

// Plots the value of grid row `row` over every valid frame of the tables, labelled "hh:mm".
void PlotRow(ChartControl& chart, int row);
// What PlotRow sets before it draws.
void FillRow(ChartControl& chart, int row);

// Grid row `row` as a lane over the rows PlotRow draws: the chart's caption of its channel as the
// title, its name and unit, its value in every valid frame.
ChartLane RowLane(int row);

// What the chart of grid row `row` tells besides its line, after PlotRow: the frame times of
// its rows, the channel's name and unit, the caption of its images and the identifier their
// names begin with.
void DescribeRow(LineChart& chart, int row);

}  // namespace viewer
