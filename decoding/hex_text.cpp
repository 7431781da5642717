/*
 * Looks up each half of a byte in a digit table, high half first.
 */
#include "decoding/hex_text.h"

#include <QChar>

namespace wod {

QString ByteToHex(std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const QChar text[2] = {QLatin1Char(kDigits[b >> 4]), QLatin1Char(kDigits[b & 0x0F])};
    return QString(text, 2);
}

}  // namespace wod
