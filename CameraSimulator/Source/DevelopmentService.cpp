/*
 * Echoes each message of the Development class back, whole, to the endpoint that sent it, and
 * leaves all other classes to other services as unknown.
 */
#include "DevelopmentService.h"

namespace Quon {
namespace Simulator {

EnumMessageOutcome DevelopmentService::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                     const std::uint8_t* message)
{
    if (header.messageClass != kMessageClass_Development)
        return kMessage_Unknown;
    const ConstBuffer whole{message, std::size_t(header.messageSize)};
    from.Send(&whole, 1);
    return kMessage_Handled;
}

} // namespace Simulator
} // namespace Quon
