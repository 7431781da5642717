/*
 * Checks names from a listing and renders them for messages. NameProblem tests the raw bytes
 * first, then the decoded text, and returns the first reason it meets. QuotedName accepts any
 * bytes, so it can also show a name that NameProblem refuses.
 */
#include "fetch/remote_names.h"

#include <QStringDecoder>

namespace fetch {

std::optional<QString> NameProblem(const QByteArray& name) {
    if (name.isEmpty()) return QStringLiteral("an empty name");
    if (name == "." || name == "..") return QStringLiteral("a name of the folder itself or above");
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would count
        // as below 0x20 and be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/') return QStringLiteral("a name holding \"/\"");
        if (c == '\\') return QStringLiteral("a name holding \"\\\"");
        if (byte == 0) return QStringLiteral("a name holding NUL");
        if (byte < 0x20 || byte == 0x7f)
            return QStringLiteral("a name holding a control character");
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString runs the decoder, so hasError() must come after it.
    const QString text = decoder.decode(name);
    if (decoder.hasError()) return QStringLiteral("a name that is not UTF-8");
    // U+0085 arrives as bytes C2 85, and 85 also occurs inside ordinary characters, so only
    // decoded text can be tested.
    for (const QChar c : text) {
        // C1 controls are control characters too.
        if (c.unicode() >= 0x80 && c.unicode() < 0xa0)
            return QStringLiteral("a name holding a control character");
    }
    return std::nullopt;
}

QString QuotedName(const QByteArray& name) {
    QByteArray out = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    // Padded to two digits: byte 7 becomes \x07.
                    out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return QString::fromUtf8(out);
}

bool IsWodName(const QByteArray& name) {
    // A bare ".wod" does not count.
    return name.size() > 4 && name.right(4).toLower() == ".wod";
}

}  // namespace fetch
