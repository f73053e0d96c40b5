#pragma once
// The camera's development channel 255.0: every development message the host sends comes back
// unchanged, so that a test sees its own message arrive (a test scripts another answer with
// SetMessageBehaviour). The simulator's record keeps what came. Stateless; thread-safe.

#include "MessageServiceInterface.h"

namespace Quon {
namespace Simulator {

class DevelopmentService : public MessageServiceInterface {
public:
    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message) override;
    void EndpointClosed(const MessageEndpoint&) override {}
};

} // namespace Simulator
} // namespace Quon
