/*
 * Decodes an OpenRequest payload at the ControlPayloadLayout offsets, with multi-byte fields read
 * little-endian.
 */
#include "OpenRequestFields.h"

#include "ControlPayloadLayout.h"
#include "LittleEndian.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

OpenRequestFields OpenRequestFields::Parse(const std::uint8_t* payload)
{
    namespace Layout = ControlPayloadLayout;
    OpenRequestFields fields;
    fields.flags = LittleEndian::ReadU32(payload + Layout::kFlags);
    fields.maxPayload = LittleEndian::ReadU16(payload + Layout::kMaxPayload);
    fields.version = payload[Layout::kVersion];
    fields.timeoutMs = LittleEndian::ReadU32(payload + Layout::kTimeout);
    const std::uint8_t* digest = payload + Layout::kRequestDigest;
    // Copies exactly as many bytes as authDigest holds, 32, starting at the request digest offset.
    std::copy(digest, digest + fields.authDigest.size(), fields.authDigest.begin());
    return fields;
}

} // namespace Simulator
} // namespace Quon
