#pragma once
// Hands the whole messages of each channel to the channel's service, after recording them and
// applying the test's script, and keeps the rules every channel shares: a Common error message
// from the host is noted and never answered, and an unknown or malformed message is answered
// with a Common error message and noted as a fault of the host. Services are registered before
// any link starts and owned here; the rest is thread-safe.

#include "MessageEndpoint.h"
#include "MessageHeader.h"
#include "MessageScript.h"
#include "MessageServiceInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Quon {
namespace Simulator {

class ActivityRecorder;

class MessageRouter {
public:
    using LogFunction = std::function<void(const std::string&)>;

    MessageRouter(ActivityRecorder& recorder, LogFunction log);

    void Register(std::uint8_t channel, std::uint8_t subChannel, std::shared_ptr<MessageServiceInterface> service);
    // Whether the channel's Data carries messages to a service.
    bool Serves(std::uint8_t channel, std::uint8_t subChannel) const;
    // One whole message of a served channel (`message` holds header.messageSize bytes).
    void Dispatch(const MessageEndpoint& from, const MessageHeader& header, const std::uint8_t* message);
    // A header whose sizes broke the channel's stream of messages.
    void RejectBrokenStream(const MessageEndpoint& from, const MessageHeader& header, const std::string& problem);
    void EndpointClosed(const MessageEndpoint& endpoint);
    MessageScript& Script() { return m_script; }

private:
    MessageServiceInterface* ServiceOf(std::uint8_t channel, std::uint8_t subChannel) const;
    // Notes the host's fault and answers the message with a Common error message.
    void Reject(const MessageEndpoint& from, const MessageHeader& header, std::uint32_t errorId,
                const std::string& fault);
    void Log(const MessageEndpoint& endpoint, const std::string& text) const;

    ActivityRecorder& m_recorder;
    const LogFunction m_log;
    std::map<std::uint16_t, std::shared_ptr<MessageServiceInterface>> m_services;
    MessageScript m_script;
};

} // namespace Simulator
} // namespace Quon
