/*
 * Turns a packed 32-bit firmware number into text: the top byte, the next byte as two digits, then
 * the low 16 bits.
 */
#include "VrexEnumerationFirmwareVersion.h"

#include <cstdio>

namespace Quon {
namespace Vrex {
namespace Enumeration {

FirmwareVersion::FirmwareVersion(std::uint32_t versionNumber) : number(versionNumber)
{
    // "255.255.65535" and its terminator fit.
    char buffer[16];
    // For example, 0x01020003 gives "1.02.3"; only the middle part is zero-padded.
    std::snprintf(buffer, sizeof(buffer), "%u.%02u.%u", static_cast<unsigned>(versionNumber >> 24),
                  static_cast<unsigned>((versionNumber >> 16) & 0xFFu), static_cast<unsigned>(versionNumber & 0xFFFFu));
    text = buffer;
}

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
