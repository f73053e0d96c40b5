/*
 * Factories for the scripted answers to an OpenRequest; each sets the kind, a status or code, raw
 * bytes and a use count. A count of 0 is never counted down, so such a behaviour answers every
 * open.
 */
#include "ChannelBehaviour.h"

#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

ChannelBehaviour ChannelBehaviour::Accept()
{
    return ChannelBehaviour();
}

ChannelBehaviour ChannelBehaviour::Refuse(std::uint8_t status, std::uint32_t times)
{
    // Status 0 is rejected because a refusal with it would accept the open.
    if (status == 0)
        throw std::invalid_argument("refusal status 0 would accept the open");
    return ChannelBehaviour{kOpenBehaviour_Refuse, status, {}, times};
}

ChannelBehaviour ChannelBehaviour::ErrorReply(std::uint8_t code, std::uint32_t times)
{
    return ChannelBehaviour{kOpenBehaviour_ErrorReply, code, {}, times};
}

ChannelBehaviour ChannelBehaviour::Silent(std::uint32_t times)
{
    return ChannelBehaviour{kOpenBehaviour_Silent, 0, {}, times};
}

ChannelBehaviour ChannelBehaviour::RawReply(std::vector<std::uint8_t> bytes, std::uint32_t times)
{
    return ChannelBehaviour{kOpenBehaviour_RawReply, 0, std::move(bytes), times};
}

} // namespace Simulator
} // namespace Quon
