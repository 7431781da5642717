#pragma once

#include <QByteArray>
#include <QString>

namespace wod {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool IsValidUtf8(const QByteArray& bytes);

// Windows-1252, the code page calibration files are written in on Windows. The five bytes that
// code page leaves undefined map to the C1 controls of the same value, as Windows itself does.
QString FromWindows1252(const QByteArray& bytes);

// UTF-8 when the bytes are valid UTF-8 (a leading byte-order mark dropped), Windows-1252
// otherwise.
QString DecodeCalibrationText(const QByteArray& bytes);

}  // namespace wod
