#pragma once
// The camera's device-control channel 2.0: a table of properties that a test sets up (and may
// change while hosts are connected), answered in the device-control messages. The host asks
// for the property list, each descriptor and each state; a property write is answered only by
// the new state, sent to every connection that has events on (or by a Common error message to
// the writer when the value is refused). A test may script how writes are taken instead (see
// WriteHandling): a camera that announces a write to the other hosts but not to the writer, and
// one that clamps a value outside the range rather than refusing it. A change the camera makes
// itself (a property added,
// removed or changed at run time) is announced to those connections the same way. Commands are
// recorded and handed to a hook, which the capture will use to produce an image.
//
// One service serves every link of a simulator; it owns the table and the list of endpoints
// with events on. Thread-safe: the links' reader threads and the test's thread call it. Sends
// happen in the order of the changes they announce, outside the table's lock.

#include "MessageServiceInterface.h"
#include "SimulatedProperty.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

// Error ids of the Common error message with which the camera refuses a device-control request.
enum EnumDeviceControlError : std::uint32_t {
    kDeviceControlError_UnknownProperty = 0x66000001,
    kDeviceControlError_ReadOnly = 0x66000002,
    kDeviceControlError_Disabled = 0x66000003,
    kDeviceControlError_WrongValue = 0x66000004,   // not of the property's type or element size
    kDeviceControlError_ValueRefused = 0x66000005, // not a listed value, or outside the range
};

class DeviceControlService : public MessageServiceInterface {
public:
    // Called on the reader thread of the link that sent the ExecuteCmd, after it is recorded;
    // it may use the service and send on any endpoint. An exception from it ends that link, as
    // one from a data handler does.
    using CommandHandler = std::function<void(const MessageEndpoint& from, std::uint32_t command,
                                              std::uint32_t firstArgument, std::uint32_t secondArgument)>;

    // How the camera takes a property write.
    struct WriteHandling {
        // The new state goes to every connection with events on, the writer among them. Off, the
        // writer is left out: it learns what the camera took only by asking for the state.
        bool announceToWriter = true;
        // A value outside the property's range is refused with a Common error. On, it is clamped
        // to the bound it passed and taken.
        bool clampToRange = false;
    };

    // Throws std::invalid_argument for a table that ValidatePropertyTable rejects.
    explicit DeviceControlService(std::vector<SimulatedProperty> properties);

    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message) override;
    void EndpointClosed(const MessageEndpoint& endpoint) override;

    // The table in the camera's order.
    std::vector<SimulatedProperty> Properties() const;
    std::optional<SimulatedProperty> FindProperty(std::uint32_t id) const;
    // Appends a property and sends the new property list. Throws std::invalid_argument for an id
    // already in the table or a property that does not fit the wire.
    void AddProperty(const SimulatedProperty& property);
    // Removes a property and sends the new property list; false for an unknown id.
    bool RemoveProperty(std::uint32_t id);
    // Replaces the property of the same id and sends its descriptor when that changed and its
    // state when that changed; false for an unknown id. Throws as AddProperty.
    bool UpdateProperty(const SimulatedProperty& property);

    // The connections that have events on, in the order they enabled them.
    std::vector<std::uint32_t> ConnectionsWithEvents() const;
    void SetCommandHandler(CommandHandler handler);
    // Applies from the next write on.
    void SetWriteHandling(const WriteHandling& handling);

private:
    // A refusal: the error id and its text.
    struct Refusal {
        std::uint32_t errorId;
        std::string text;
    };

    EnumMessageOutcome HandlePropertyRequest(const MessageEndpoint& from, const MessageHeader& header,
                                             const std::uint8_t* message);
    EnumMessageOutcome HandleSetPropValue(const MessageEndpoint& from, const MessageHeader& header,
                                          const std::uint8_t* message);
    EnumMessageOutcome HandleExecuteCmd(const MessageEndpoint& from, const MessageHeader& header,
                                        const std::uint8_t* message);
    void SetEvents(const MessageEndpoint& endpoint, bool on);
    // Why the property refuses `value`; nothing when it takes it. m_mutex held.
    static std::optional<Refusal> CheckValue(const SimulatedProperty& property, const TypedValue& value);
    static std::optional<Refusal> CheckWritable(const SimulatedProperty& property);
    // The bound of the property's range that `value` passed, or `value` itself inside the range.
    static TypedValue ClampedToRange(const SimulatedProperty& property, const TypedValue& value);
    // The property of `id` in m_properties, or null; m_mutex held.
    SimulatedProperty* Find(std::uint32_t id);
    const SimulatedProperty* Find(std::uint32_t id) const;
    // The ids in the camera's order; m_mutex held.
    std::vector<std::uint32_t> Ids() const;
    // Sends every message to each endpoint, in order; m_sendMutex held, m_mutex not.
    static void SendAll(const std::vector<MessageEndpoint>& endpoints,
                        const std::vector<std::vector<std::uint8_t>>& messages);
    static void SendError(const MessageEndpoint& to, const MessageHeader& answered, const Refusal& refusal);

    // Held from a change until its announcements are sent, so they leave in the order of the
    // changes. Taken before m_mutex.
    std::mutex m_sendMutex;
    mutable std::mutex m_mutex;
    std::vector<SimulatedProperty> m_properties;
    std::vector<MessageEndpoint> m_eventEndpoints;
    CommandHandler m_commandHandler;
    WriteHandling m_writeHandling;
};

} // namespace Simulator
} // namespace Quon
