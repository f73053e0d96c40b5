#pragma once
// Ids of the 8-bit encodings and of the UTF-16/UTF-32 byte orders that the text conversions take.

#include <cstdint>

namespace Quon {
namespace Universal {

enum EnumEncoding : std::uint32_t {
    kEncodingUtf8 = 0x1001,
    kEncodingAnsi = 0x1002, // the system's ANSI code page
    kEncodingWindows1252 = 0x1003,
    kEncodingIso8859_1 = 0x1004,
    kEncodingUsAscii = 0x1005,
};

// Any byte-order id other than these two means that the units' bytes are swapped.
enum EnumByteOrder : std::uint32_t {
    kByteOrderUtf16Native = 0x2001,
    kByteOrderUtf32Native = 0x4001,
};

} // namespace Universal
} // namespace Quon
