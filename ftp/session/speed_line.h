#pragma once

#include <QLocale>
#include <QString>

namespace ftp {

// The transcript's upload report: bytes per second shown in kilobytes of 1024 bytes, both
// figures with thousands grouping and two decimals in the user's locale.
[[nodiscard]] inline QString SpeedLine(float uploadRate, float uploadSeconds) {
    const QLocale locale;
    const float kilobytes = uploadRate / 1024.0F;
    return QStringLiteral("*** File transfer complete. (Approx. upload speed ") +
           locale.toString(static_cast<double>(kilobytes), 'f', 2) +
           QStringLiteral("kb/s, Approx. upload time ") +
           locale.toString(static_cast<double>(uploadSeconds), 'f', 2) +
           QStringLiteral(" seconds)");
}

}  // namespace ftp
