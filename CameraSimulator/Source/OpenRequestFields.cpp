#include "OpenRequestFields.h"

#include "LittleEndian.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

OpenRequestFields OpenRequestFields::Parse(const std::uint8_t* payload)
{
    OpenRequestFields fields;
    fields.flags = LittleEndian::ReadU32(payload + 0);
    fields.maxPayload = LittleEndian::ReadU16(payload + 4);
    fields.version = payload[6];
    fields.timeoutMs = LittleEndian::ReadU32(payload + 8);
    std::copy(payload + 18, payload + 18 + fields.authDigest.size(), fields.authDigest.begin());
    return fields;
}

} // namespace Simulator
} // namespace Quon
