#pragma once

#include "decoding/decode_failure.h"
#include "decoding/decode_view.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace wod {

// Where the calibration file is read from: "<program directory>/TaviCoef.csv" unless
// SetCalibrationFilePath() chose another file (an empty path goes back to the default).
QString CalibrationFilePath();
void SetCalibrationFilePath(const QString& path);

// Reads the calibration file into CoefTable, then has the view rebuild the row captions. A
// failure ends the load, leaves the records written so far, and is shown through
// view.ShowError() with the subject "TAVICOEF.CSV"; it never reaches the caller.
//
// File rules: UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise; lines end at CR LF,
// LF or a lone CR; ";" counts as ","; a line starting with "NOTES" ends the table; a record has
// at least 13 columns; numbers use "." as the decimal separator whatever the locale.
void LoadCoefficients(DecodeView& view);

// The records of one calibration file, read without the process-wide tables: every channel
// the file did not write keeps an empty record (name and unit empty, all coefficients 0).
struct CalibrationRecords {
    std::shared_ptr<const CoefTableType> Table;  // never null
    // The failure the open command would show for the same file; the records written before it
    // stay, as they do in the open command.
    std::optional<DecodeFailure> Failure;
};

// The file rules of LoadCoefficients() on bytes in memory, with the same failure numbers
// (an empty file is InputPastEndOfFile). Rebuilds no captions and shows nothing.
CalibrationRecords ParseCalibration(const QByteArray& bytes);
// The same for the file at path, read as LoadCoefficients() reads it.
CalibrationRecords ReadCalibrationFile(const QString& path);

// One calibration number: optional sign, digits with an optional fraction, optional exponent,
// blanks around allowed. Throws TypeMismatch for anything else, Overflow beyond a double.
double ParseCalibrationNumber(const QString& text);

}  // namespace wod
