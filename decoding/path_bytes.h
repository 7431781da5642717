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

// The path as a line of text shows it. A path without a control character (C0, DEL, C1) stays
// as it is; one with such a character takes the shell-escape quoting of the coreutils, so that
// the line stays one line and a shell reads the name back: 'new'$'\n''line.wod'. Inside that
// quoting, a control character, and a byte that is not valid UTF-8, is written as a C escape
// (\n, \t, \r, \a, \b, \f, \v, else three octal digits per byte) and a "'" as '\''.
QString ShellQuoted(const QString& path);

}  // namespace wod
