#pragma once

#include <QString>

namespace ftp {

// Active-mode data port (RFC 959 PORT): a draw r in [0, 1) picks a port in 6000 ... 17999.
[[nodiscard]] inline int DataPortFromDraw(double r) {
    return static_cast<int>(12000.0 * r + 6000.0);
}

// "PORT h1,h2,h3,h4,p1,p2" for a dotted IPv4 address and a port.
[[nodiscard]] inline QString PortCommand(QString address, int port) {
    const int high = port / 256;
    const int low = port - 256 * high;
    address.replace(QLatin1Char('.'), QLatin1Char(','));
    return QStringLiteral("PORT %1,%2,%3").arg(address).arg(high).arg(low);
}

}  // namespace ftp
