#pragma once
// The camera's function behind one channel (enumeration on 0.0, device control on 2.0, ...):
// it answers the messages the host sends there. One service serves every link of a simulator,
// so what it keeps is camera-wide. The simulator owns its services; it hands each one whole
// messages on the links' reader threads, and a service may send on any endpoint from any thread.

#include "MessageEndpoint.h"
#include "MessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Simulator {

enum EnumMessageOutcome {
    kMessage_Handled,
    kMessage_Unknown,   // a class or type the service does not know
    kMessage_Malformed, // known, but too short for its fields
};

// Error ids of the Common class error message that the simulator sends itself.
enum EnumCommonErrorId : std::uint32_t {
    kCommonError_UnknownMessage = 0x01000001,
    kCommonError_MalformedMessage = 0x01000002,
};

class MessageServiceInterface {
public:
    virtual ~MessageServiceInterface() = default;

    // One whole message from `from`: `message` holds header.messageSize bytes (the header
    // included) and is valid during the call only. The caller answers unknown and malformed
    // messages with a Common error message; a service answers everything else itself.
    virtual EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                             const std::uint8_t* message) = 0;
    // The channel was closed or opened again on that link, or the link ended: the service
    // forgets what it keeps for the endpoint.
    virtual void EndpointClosed(const MessageEndpoint& endpoint) = 0;
};

} // namespace Simulator
} // namespace Quon
