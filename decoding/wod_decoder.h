#pragma once

#include "decoding/csv_export_writer.h"
#include "decoding/decode_view.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

namespace wod {

// Reads one WOD file into the telemetry tables, converts every sample with its channel's
// calibration polynomial, writes the export beside the input and ends with
// view.DecodeFinished(). A failure ends the decode and is shown through view.ShowError() with
// the input's path as subject; what was written to the tables stays. When a calibration load
// of this open failed the export is skipped (an earlier export stays) and the completion steps
// still run; see DecodeView for a view that also finishes after a failed export.
void DecodeWodFile(const QString& path, DecodeView& view);

// The same with the file's bytes already read (at most what a decode can use); path names the
// file in the error box and the export.
void DecodeWodBytes(const QString& path, const QByteArray& input, DecodeView& view);

// The engineering value of a raw sample: A0 + A1 C + A2 C^2 + ... + A5 C^5, each power as the
// floating power function gives it, terms added from left to right.
double ConvertSample(const CoefRecord& rec, std::uint16_t raw);

// Works out the high powers of every raw value now (a few milliseconds), which ConvertSample()
// otherwise asks for and keeps one value at a time: once this has returned, threads started
// after it may call ConvertSample() at the same time, as long as none decodes meanwhile.
void PrepareSampleConversion();

}  // namespace wod
