#pragma once

#include "decoding/telemetry_tables.h"

#include <functional>

namespace wod {

// How many channels of the channel list, from the first, get a caption row.
constexpr int kCaptionRows = 30;

// Reads the calibration record of each of the first min(N, kCaptionRows) channel-list entries
// (N the header's channel count) in row order, row 1 first, and hands it to show (when given).
// Throws DecodeFailure at the first row whose channel number is beyond the calibration table,
// once the rows before it have been shown.
void ReadChannelCaptions(const TelemetryTables& tables,
                         const std::function<void(int row, const CoefRecord& record)>& show = {});

}  // namespace wod
