/*
 * Walks the channel list from entry 1 and fetches each entry's calibration record even when show
 * is empty, so a bad channel number still fails.
 */
#include "decoding/channel_captions.h"

#include <algorithm>

namespace wod {

void ReadChannelCaptions(const TelemetryTables& tables,
                         const std::function<void(int row, const CoefRecord& record)>& show) {
    const int rows = std::min(tables.Header.ChannelCount, kCaptionRows);
    for (int row = 1; row <= rows; ++row) {
        const CoefRecord& record = tables.CoefTable[tables.ChannelList[row]];
        if (show) show(row, record);
    }
}

}  // namespace wod
