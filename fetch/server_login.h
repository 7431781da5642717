#pragma once

#include "fetch/curl_connection.h"

#include <QString>
#include <QUrl>

namespace fetch {

// Puts the login for url into transfer: the URL's own user and password, the password of the
// URL's user from ~/.netrc, or the ~/.netrc entry of the host (read by the FTP window's reader,
// with its refusals); none for an anonymous login. A problem with ~/.netrc worth telling goes
// to *note (never a password); the login is then left out.
void TakeLogin(const QUrl& url, TransferSettings& transfer, QString* note);

}  // namespace fetch
