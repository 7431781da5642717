#pragma once

#include "decoding/csv_export_writer.h"
#include "decoding/decode_view.h"
#include "decoding/sample_conversion.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace wod {

// Reads one WOD file into the telemetry tables, converts every sample with its channel's
// calibration polynomial, writes the export beside the input and ends with
// view.DecodeFinished(). A failure ends the decode and is shown through view.ShowError() with
// the input's path as subject; what was written to the tables stays. When a calibration load
// of this open failed the export is skipped (an earlier export stays) and the completion steps
// still run. The options say whether the calibration is loaded again, whether a calibration
// load failed before, whether the completion steps also run after a failed export, and where the
// export goes.
// The bytes are read by ParseWodBytes(), the one reader of the format; the steps above are taken
// again from what it read, with the same effects on the tables and the view, in the same order.
void DecodeWodFile(const QString& path, DecodeView& view, const DecodeOptions& options = {});

// The same with the file's bytes already read (at most what a decode can use); path names the
// file in the error box and the export.
void DecodeWodBytes(const QString& path, const QByteArray& input, DecodeView& view,
                    const DecodeOptions& options = {});

}  // namespace wod
