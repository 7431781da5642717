#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace fetch {

// The folder that keeps the local copy of the server folder url:
// $XDG_CACHE_HOME/vexal-wod-decoder/<scheme>/<host>[_<port>]/<path> (~/.cache when the
// variable is unset or empty), the path percent-decoded. Nothing, with *problem set, when a
// segment of the path fails the checks a listed name must pass.
[[nodiscard]] std::optional<QString> CacheFolder(const QUrl& url, QString* problem);

}  // namespace fetch
