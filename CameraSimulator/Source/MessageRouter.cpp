/*
 * Routes each whole message of a served channel. Dispatch records it and logs it, drops a Common
 * error message, and consults the script. It then calls the channel's service and turns that
 * service's outcome into a Common error reply where needed, and finally sends any scripted
 * trailing bytes. Services are kept in a map by ChannelKey, and Reject both records a host fault
 * and answers it.
 */
#include "MessageRouter.h"

#include "ActivityRecorder.h"
#include "Format.h"
#include "LittleEndian.h"
#include "MessageWriter.h"
#include "PacketHeader.h"

#include <thread>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

std::string Describe(const MessageHeader& header)
{
    return Format("message class 0x%02X type 0x%02X", header.messageClass, header.messageType);
}

} // namespace

MessageRouter::MessageRouter(ActivityRecorder& recorder, LogFunction log) : m_recorder(recorder), m_log(std::move(log))
{
}

void MessageRouter::Register(std::uint8_t channel, std::uint8_t subChannel,
                             std::shared_ptr<MessageServiceInterface> service)
{
    // Registering the same channel twice replaces the first service.
    m_services[PacketHeader::ChannelKey(channel, subChannel)] = std::move(service);
}

bool MessageRouter::Serves(std::uint8_t channel, std::uint8_t subChannel) const
{
    return ServiceOf(channel, subChannel) != nullptr;
}

void MessageRouter::Dispatch(const MessageEndpoint& from, const MessageHeader& header, const std::uint8_t* message)
{
    // Recorded before any answer leaves, so a host that has the answer finds the request.
    m_recorder.AddMessage(from.ConnectionId(), from.Channel(), from.SubChannel(), message,
                          std::size_t(header.messageSize));
    if (m_log)
        Log(from, Format("%s (%llu bytes)", Describe(header).c_str(),
                         static_cast<unsigned long long>(header.messageSize)));
    if (header.messageClass == kMessageClass_Common && header.messageType == kCommonMessage_Error) {
        // Never answered: two sides answering each other's errors would never stop.
        const std::uint32_t errorId =
            header.messageSize >= kMessageHeaderSize + 4 ? LittleEndian::ReadU32(message + kMessageHeaderSize) : 0;
        Log(from, Format("the host reports error 0x%08X", errorId));
        return;
    }
    // Taking a behaviour uses up one of its counted uses.
    const MessageBehaviour behaviour = m_script.TakeFor(from.Channel(), from.SubChannel(), header, message);
    if (behaviour.kind == kMessageBehaviour_Silent) {
        Log(from, "not answering, as scripted");
        return;
    }
    if (behaviour.kind == kMessageBehaviour_RawReply) {
        Log(from, "answering with scripted bytes");
        // The scripted bytes replace the service's answer entirely, and the service is not called,
        // so its state does not change.
        from.Send(behaviour.bytes);
        return;
    }
    if (behaviour.kind == kMessageBehaviour_Delayed) {
        Log(from, Format("answering after %lld ms, as scripted", static_cast<long long>(behaviour.delay.count())));
        // This sleeps on the calling thread, so nothing else that thread dispatches is handled
        // during the delay.
        std::this_thread::sleep_for(behaviour.delay);
    }
    // Dispatch is meant only for channels that Serves accepts, so the lookup finds a service.
    switch (ServiceOf(from.Channel(), from.SubChannel())->HandleMessage(from, header, message)) {
    case kMessage_Handled:
        break;
    case kMessage_Unknown:
        Reject(from, header, kCommonError_UnknownMessage, "unknown " + Describe(header));
        break;
    case kMessage_Malformed:
        Reject(from, header, kCommonError_MalformedMessage, Describe(header) + " too short for its fields");
        break;
    }
    // The bytes follow whatever went out above, whether the service's answer or a Common error
    // message.
    if (behaviour.kind == kMessageBehaviour_AnswerFollowedBy) {
        Log(from, "sending scripted bytes after the answer");
        from.Send(behaviour.bytes);
    }
}

void MessageRouter::RejectBrokenStream(const MessageEndpoint& from, const MessageHeader& header,
                                       const std::string& problem)
{
    Reject(from, header, kCommonError_MalformedMessage,
           Describe(header) + ": " + problem + "; the channel's data is ignored until it is opened again");
}

void MessageRouter::EndpointClosed(const MessageEndpoint& endpoint)
{
    // A channel with no service is ignored.
    if (MessageServiceInterface* service = ServiceOf(endpoint.Channel(), endpoint.SubChannel()))
        service->EndpointClosed(endpoint);
}

MessageServiceInterface* MessageRouter::ServiceOf(std::uint8_t channel, std::uint8_t subChannel) const
{
    const auto found = m_services.find(PacketHeader::ChannelKey(channel, subChannel));
    return found == m_services.end() ? nullptr : found->second.get();
}

void MessageRouter::Reject(const MessageEndpoint& from, const MessageHeader& header, std::uint32_t errorId,
                           const std::string& fault)
{
    // The fault is recorded before the error message is sent.
    m_recorder.AddFault(from.ConnectionId(), Format("channel %u.%u: ", from.Channel(), from.SubChannel()) + fault +
                                                 Format("; answered with CommonError 0x%08X", errorId));
    from.Send(MessageWriter::CommonError(errorId, header.messageClass, header.messageType, fault));
}

void MessageRouter::Log(const MessageEndpoint& endpoint, const std::string& text) const
{
    if (m_log)
        m_log(Format("connection %u: channel %u.%u: ", endpoint.ConnectionId(), endpoint.Channel(),
                     endpoint.SubChannel()) +
              text);
}

} // namespace Simulator
} // namespace Quon
