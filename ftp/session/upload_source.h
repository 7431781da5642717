#pragma once

#include <QString>

class QFile;

namespace ftp {

// Opens the upload's source for reading. Anything but a regular file is refused unopened
// (opening a FIFO for reading would block the event loop until some writer came), and so is a
// file larger than 64 GiB. False, with the reason in problem, when it is refused or cannot be
// opened.
[[nodiscard]] bool OpenUploadSource(QFile& file, QString* problem);

}  // namespace ftp
