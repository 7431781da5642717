#pragma once

#include <QByteArray>
#include <QString>

namespace wod {

// A Linux path is bytes, and not every name is valid UTF-8 ("lat\xe9\xff.wod"). A path keeps
// its bytes through a QString this way: the valid UTF-8 of it decodes as usual and every other
// byte b becomes the lone surrogate U+DC00 + b, which valid UTF-8 never yields. PathBytes()
// turns such a text back into the very bytes it came from.
QString PathFromBytes(const QByteArray& bytes);
QByteArray PathBytes(const QString& path);

}  // namespace wod
