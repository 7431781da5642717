#pragma once

#include <QString>

#include <cstdint>

namespace wod {

// Upper-case hexadecimal, two digits: 10 gives "0A", 255 gives "FF".
QString ByteToHex(std::uint8_t b);

}  // namespace wod
