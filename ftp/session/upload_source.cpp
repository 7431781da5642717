#include "ftp/session/upload_source.h"

#include <QFile>
#include <QFileInfo>

namespace ftp {

namespace {

// The largest upload source. The upload holds one chunk at a time, so memory stays bounded
// whatever the size; this refuses a source that no telemetry upload comes near (a runaway or
// sparse file) before the server is asked to store it.
constexpr qint64 kMaxUploadBytes = qint64{64} * 1024 * 1024 * 1024;

}  // namespace

bool OpenUploadSource(QFile& file, QString* problem) {
    const QFileInfo info(file.fileName());
    if (info.exists() && !info.isFile()) {
        *problem = QStringLiteral("Cannot read %1: not a regular file").arg(file.fileName());
        return false;
    }
    if (info.exists() && info.size() > kMaxUploadBytes) {
        *problem = QStringLiteral("Cannot read %1: larger than %2 GiB; refused")
                       .arg(file.fileName())
                       .arg(kMaxUploadBytes / (1024 * 1024 * 1024));
        return false;
    }
    if (file.open(QIODevice::ReadOnly)) return true;
    *problem = QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

}  // namespace ftp
