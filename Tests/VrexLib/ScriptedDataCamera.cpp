/*
 * Stands in for the camera side of a simulated link. It takes the simulator's incoming data
 * through a handler and joins the bytes for each channel and sub-channel into whole host messages,
 * kept in arrival order for tests to wait on or list. A message's size is the 32-bit little-endian
 * value at its offset 8, and must be at least 16. Each wait claims one untaken message, and Send
 * pushes scripted bytes back over the same connection.
 */
#include "ScriptedDataCamera.h"

#include <algorithm>

namespace Quon {
namespace Test {

// Reads width bytes at offset as a little-endian number, so bytes 0x34 0x12 with width 2 give
// 0x1234; bytes.at throws if the field runs past the message.
std::uint32_t ScriptedDataCamera::HostMessage::Field(std::size_t offset, std::size_t width) const
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    return value;
}

ScriptedDataCamera::ScriptedDataCamera(SimulatedCameraLink& link) : m_link(link)
{
    // The handler captures this, so the destructor switches the mode to discard before the object
    // goes.
    m_link.Camera().SetDataMode(Simulator::kDataMode_Handler,
                                [this](std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                                       const std::uint8_t* data,
                                       std::size_t size) { OnData(connectionId, channel, subChannel, data, size); });
}

ScriptedDataCamera::~ScriptedDataCamera()
{
    m_link.Camera().SetDataMode(Simulator::kDataMode_Discard);
}

void ScriptedDataCamera::OnData(std::uint32_t, std::uint8_t channel, std::uint8_t subChannel, const std::uint8_t* data,
                                std::size_t size)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes may arrive split across calls, so each (channel, subChannel) pair keeps its own
    // unfinished tail; the connection id is not used.
    std::vector<std::uint8_t>& partial = m_partial[{channel, subChannel}];
    partial.insert(partial.end(), data, data + size);
    for (;;) {
        if (partial.size() < 16)
            break;
        std::size_t messageSize = 0;
        for (std::size_t i = 0; i < 4; ++i)
            messageSize |= static_cast<std::size_t>(partial[8 + i]) << (8 * i);
        // A size below 16, or one larger than the bytes held, stops the loop and keeps the bytes
        // for the next call.
        if (messageSize < 16 || partial.size() < messageSize)
            break;
        HostMessage message;
        message.channel = channel;
        message.subChannel = subChannel;
        message.bytes.assign(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(messageSize));
        partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(messageSize));
        m_messages.push_back(std::move(message));
        // m_taken holds one flag for each entry in m_messages, and WaitForMessage sets it.
        m_taken.push_back(false);
    }
    m_changed.notify_all();
}

bool ScriptedDataCamera::WaitForMessage(std::uint8_t messageClass, std::uint8_t messageType, HostMessage* message,
                                        std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs under the lock and claims the first untaken match, copying it out when
    // message is non-null; wait_for returns false if none appears before timeout.
    return m_changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = 0; i < m_messages.size(); ++i) {
            if (m_taken[i] || m_messages[i].Class() != messageClass || m_messages[i].Type() != messageType)
                continue;
            m_taken[i] = true;
            if (message != nullptr)
                *message = m_messages[i];
            return true;
        }
        return false;
    });
}

std::vector<ScriptedDataCamera::HostMessage> ScriptedDataCamera::Messages()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool ScriptedDataCamera::Send(std::uint8_t channel, std::uint8_t subChannel, const MessageBytes& message,
                              std::size_t length)
{
    // A length above the message's size is cut to that size, so a test can send a prefix of a
    // message but never more bytes than it holds.
    const std::size_t size = std::min(length, message.Size());
    return m_link.Camera().SendData(m_link.ConnectionId(), channel, subChannel, message.Bytes().data(), size);
}

} // namespace Test
} // namespace Quon
