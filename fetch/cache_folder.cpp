/*
 * Turns a server folder's URL into a local cache path, adding it piece by piece and giving up at
 * the first path segment that NameProblem rejects.
 */
#include "fetch/cache_folder.h"

#include "fetch/remote_names.h"

#include <QDir>

namespace fetch {

std::optional<QString> CacheFolder(const QUrl& url, QString* problem) {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.cache");
    QString folder = base + QStringLiteral("/vexal-wod-decoder/") + url.scheme().toLower() + u'/' +
                     url.host().toLower();
    if (url.port() >= 0) folder += u'_' + QString::number(url.port());
    // The path is split while still percent-encoded, so an encoded slash (%2F) stays inside its
    // segment and reaches NameProblem instead of silently adding a folder level.
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& encoded : path.split('/')) {
        if (encoded.isEmpty()) continue;
        const QByteArray segment = QByteArray::fromPercentEncoding(encoded);
        if (const std::optional<QString> why = NameProblem(segment)) {
            *problem =
                QStringLiteral("the path of the URL holds %1: %2").arg(QuotedName(segment), *why);
            return std::nullopt;
        }
        folder += u'/' + QString::fromUtf8(segment);
    }
    return folder;
}

}  // namespace fetch
