/*
 * Addresses one channel and subchannel of one connection through a weak_ptr, so endpoints kept by
 * services do not keep the connection alive. Each operation locks the pointer first, and once the
 * connection is gone it reports false or a default location.
 */
#include "MessageEndpoint.h"

#include "SimulatedConnection.h"

#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

MessageEndpoint::MessageEndpoint(std::weak_ptr<SimulatedConnection> connection, std::uint32_t connectionId,
                                 std::uint8_t channel, std::uint8_t subChannel)
    : m_connection(std::move(connection)), m_connectionId(connectionId), m_channel(channel), m_subChannel(subChannel)
{
}

LinkLocation MessageEndpoint::Location() const
{
    const std::shared_ptr<SimulatedConnection> connection = m_connection.lock();
    return connection ? connection->Location() : LinkLocation();
}

MessageEndpoint MessageEndpoint::OnSubChannel(std::uint8_t subChannel) const
{
    // Only the subchannel differs; the connection, its id and the channel are kept.
    return MessageEndpoint(m_connection, m_connectionId, m_channel, subChannel);
}

bool MessageEndpoint::Send(const ConstBuffer* parts, std::size_t count) const
{
    // Too many parts is a caller error and throws before the connection is touched.
    if (count > kMaxMessageParts)
        throw std::invalid_argument("MessageEndpoint::Send: more than " + std::to_string(kMaxMessageParts) + " parts");
    const std::shared_ptr<SimulatedConnection> connection = m_connection.lock();
    // Returns false when the connection is gone or SendData refuses.
    return connection && connection->SendData(m_channel, m_subChannel, parts, count);
}

bool MessageEndpoint::Send(const std::vector<std::uint8_t>& message) const
{
    const ConstBuffer part{message.data(), message.size()};
    return Send(&part, 1);
}

bool MessageEndpoint::Drop(EnumDropMode mode) const
{
    const std::shared_ptr<SimulatedConnection> connection = m_connection.lock();
    // Nothing is dropped on an ended connection, and the result tells the caller whether the drop
    // was applied.
    if (!connection || connection->HasEnded())
        return false;
    connection->Drop(mode);
    return true;
}

} // namespace Simulator
} // namespace Quon
