#pragma once

#include "decoding/decode_failure.h"
#include "decoding/decode_view.h"
#include "decoding/telemetry_tables.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace wod {

// A calibration file has at most 131 useful lines; a larger file than this is refused with
// OutOfMemory rather than read until memory runs out.
inline constexpr std::size_t kMaxCalibrationBytes = 4 * 1024 * 1024;

// Where the calibration file is read from: "<program directory>/TaviCoef.csv" unless
// SetCalibrationFilePath() chose another file (an empty path goes back to the default).
QString CalibrationFilePath();
void SetCalibrationFilePath(const QString& path);

// Reads the calibration file into CoefTable, then has the view rebuild the row captions. A
// failure ends the load, leaves the records written so far, and is shown through
// view.ShowError() with the subject "TAVICOEF.CSV"; it never reaches the caller, who learns of
// it from the result (true: loaded without a failure). Only a regular file of at most
// kMaxCalibrationBytes is read.
//
// File rules: UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise; lines end at CR LF,
// LF or a lone CR; ";" counts as ","; a line starting with "NOTES" ends the table; a record has
// at least 13 columns; numbers use "." as the decimal separator whatever the locale.
bool LoadCoefficients(DecodeView& view);
// The same with another subject for the error box (the path read, say).
bool LoadCoefficients(DecodeView& view, const QString& subject);

// The same with the file's bytes already read: what a caller holding them in memory uses.
bool ApplyCalibrationBytes(const QByteArray& bytes, DecodeView& view,
                           const QString& subject = QString::fromLatin1(kCalibrationSubject));

// Only the captions rebuilt from the records already loaded, with a failure shown as a load's.
bool RefreshCalibratedCaptions(DecodeView& view);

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

// The bytes of the file at path as the calibration is read: a regular file of at most
// kMaxCalibrationBytes, a larger one failing with OutOfMemory. Throws DecodeFailure. The limits
// file is read the same way.
QByteArray ReadCalibrationBytes(const QString& path);

// Calls line() with each line of the text in order until it returns false. Lines end at CR LF,
// LF or a lone CR; a line end at the very end of the text makes no further line.
void ForEachTextLine(const QString& text, const std::function<bool(QStringView)>& line);

// Fields are separated by commas or semicolons, or a mix of both.
inline bool IsCalibrationFieldSeparator(QChar c) { return c == u',' || c == u';'; }
// The fields of one line split at every separator, with no quoting and no trimming.
QList<QStringView> SplitCalibrationFields(QStringView line);

// One calibration number: optional sign, digits with an optional fraction, optional exponent,
// blanks around allowed. Throws TypeMismatch for anything else, Overflow beyond a double.
double ParseCalibrationNumber(const QString& text);

}  // namespace wod
