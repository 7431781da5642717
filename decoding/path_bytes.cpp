/*
 * Carries file names between raw bytes and QString without losing any, and quotes those that would
 * break a line of output. One strict UTF-8 decoder decides what counts as text, both when bytes
 * become a QString and when a path is quoted. ShellQuoted works on bytes: it takes them from
 * PathBytes, scans once for a control character, builds the quoted form in a second pass and
 * returns it through PathFromBytes. Going to a QString and back is exact because the decoder
 * refuses whatever could be mistaken for an escaped byte.
 */
#include "decoding/path_bytes.h"

#include <algorithm>
#include <cstdint>

namespace wod {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The code point of the valid UTF-8 sequence at bytes[i], and its length; 0 when there is none.
int DecodeSequence(const QByteArray& bytes, qsizetype i, char32_t& code) {
    // The cast keeps bytes from 0x80 up positive where char is signed. The caller must pass an i
    // inside the array.
    const auto at = [&](qsizetype k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = at(i);
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the array is refused here, before the loop could read past
    // it.
    if (i + length > bytes.size()) return 0;
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = at(i + k);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF would give 0x2F, below 0x80. Refusing surrogates
    // keeps escapes unambiguous: ED B3 A9 would give U+DCE9, the very unit that stands for a stray
    // byte E9.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void AppendEscape(QByteArray& out, std::uint8_t byte) {
    static constexpr char kNamed[] = "abtnvfr";  // \a (7) to \r (13)
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += kNamed[byte - 7];
        return;
    }
    // Always three digits, so a digit that follows in the name is not read as part of the escape:
    // 0x1B gives \033.
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

QString ShellQuoted(const QString& path) {
    const QByteArray bytes = PathBytes(path);
    bool anyControl = false;
    for (qsizetype i = 0; i < bytes.size() && !anyControl;) {
        char32_t code = 0;
        const int length = DecodeSequence(bytes, i, code);
        // The length is tested first because a refused sequence can leave code at 0, which would
        // pass for a control character.
        anyControl = length > 0 && IsControl(code);
        i += length > 0 ? length : 1;
    }
    if (!anyControl) return path;

    QByteArray out("'");
    bool inEscapes = false;  // inside $'...' rather than '...'
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = DecodeSequence(bytes, i, code);
        const qsizetype size = length > 0 ? length : 1;
        if (length == 0 || IsControl(code)) {
            // A run of escapes shares one $'...' section. For a, newline, b the output grows as
            // 'a, then '$'\n, then ''b, then the closing quote.
            if (!inEscapes) out += "'$'";
            inEscapes = true;
            // A C1 control takes two bytes, each escaped by itself: U+0085 becomes \302\205.
            for (qsizetype k = 0; k < size; ++k) {
                AppendEscape(out, static_cast<std::uint8_t>(bytes[i + k]));
            }
        } else {
            if (inEscapes) out += "''";
            inEscapes = false;
            if (code == '\'') {
                out += "'\\''";
            } else {
                out += bytes.mid(i, size);
            }
        }
        i += size;
    }
    out += '\'';
    return PathFromBytes(out);
}

QString PathFromBytes(const QByteArray& bytes) {
    // Most paths are ASCII, which is the same text in every reading.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char b) { return static_cast<std::uint8_t>(b) < 0x80; })) {
        return QString::fromLatin1(bytes);
    }
    QString path;
    path.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t code = 0;
        const int length = DecodeSequence(bytes, i, code);
        if (length == 0) {
            path += QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(bytes[i])));
            // Only one byte is passed over, so a valid character right after a broken lead byte is
            // still decoded.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            path += QChar(QChar::highSurrogate(code));
            path += QChar(QChar::lowSurrogate(code));
        } else {
            path += QChar(static_cast<char16_t>(code));
        }
        i += length;
    }
    return path;
}

QByteArray PathBytes(const QString& path) {
    if (std::all_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        return path.toLatin1();
    }
    QByteArray bytes;
    bytes.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        char32_t code = unit;
        // Pairs are tried before escapes because their low halves share the escape range: in D83D
        // DCE9 the second unit belongs to a character and is not byte E9.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(unit, path[i + 1].unicode());
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            // An escaped byte (an ASCII byte is never escaped: it is always valid).
            bytes += static_cast<char>(unit - kEscapeBase);
            continue;
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

}  // namespace wod
