#pragma once

#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"

#include <QString>

namespace wod2csv {

// Writes the frames of one file in the portable form to exportPath, replacing it only once
// complete: "Time", then one column per entry of the file's channel list, in its order.
// Returns the size written. Throws DecodeFailure.
qint64 WritePortableExport(const wod::WodFileData& data, const wod::CoefTableType& calibration,
                           const QString& exportPath);

}  // namespace wod2csv
