#pragma once

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/input_protection.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/csv_export_file.h"
#include "decoding/csv_writer.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_reader.h"

#include <QByteArray>
#include <QString>

#include <thread>
#include <vector>

namespace wod2csv {

// With -j, a thread that fills the table of high powers the conversion threads read (about
// 3 ms), started before the inputs are walked so that the walk hides it; none otherwise.
std::jthread FillHighPowersBeside(const Options& options);

// Converts each input to its export as the options say, -j N of them at a time; anyFolder: a
// folder was among the inputs given; looks: what TakeEachOnce() found of each input; powers:
// what FillHighPowersBeside() started. Returns the exit status.
int RunConversions(const Options& options, const WalkedInputs& inputs,
                   const std::vector<InputLook>& looks, bool anyFolder, std::jthread powers);

// Writes the export of one file read, its samples converted with the calibration, to
// exportPath in the dialect's form: "Time", then one column per entry of the file's channel
// list, in its order (named by the calibration, or with portable labels). seen: what a look at
// exportPath found just before. Returns the size written. Throws DecodeFailure.
qint64 WriteFileExport(const wod::WodFileData& data, const wod::CoefTableType& calibration,
                       wod::CsvDialect dialect, wod::CsvFormats& formats, const QString& exportPath,
                       wod::CsvExportFile::Seen seen = wod::CsvExportFile::Seen::Unknown);

// Whether a file whose read failed with SubscriptOutOfRange has a channel number beyond the
// calibration table among the entries of the first 30 caption rows (bytes past its end read as
// 0): in the export's own form, as in the window, such a file fails in the captions first, with
// the calibration's subject, then in its frames.
bool CaptionBeyondCalibration(const QByteArray& bytes);

}  // namespace wod2csv
