/*
 * Serves the device-control messages over a table of SimulatedProperty: property list,
 * descriptions, states, restoring defaults, refreshes, writes and commands. It also handles the
 * common EnableEvents message, which adds a link to or drops it from the list that receives change
 * announcements. Two mutexes work together. m_sendMutex is taken first and held across a whole
 * request, so one request's replies and announcements never interleave with another's. m_mutex
 * guards the table, the event list, the command handler and the write handling. Messages are built
 * and the event list copied under m_mutex, then sent after it is released. The test-side methods
 * AddProperty, RemoveProperty and UpdateProperty follow the same pattern and announce the new
 * list, description or state to the event endpoints.
 */
#include "DeviceControlService.h"

#include "Format.h"
#include "LittleEndian.h"
#include "MessageWriter.h"
#include "PropertyMessages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

using namespace PropertyMessages;

// Smallest EnableEvents header that still holds the on/off byte read at kMessageHeaderSize.
constexpr std::uint16_t kEnableEventsHeaderSize = 20;

// -1, 0 or 1 for two values of one numeric type, compared as numbers; nothing for other types
// and for values of the wrong size.
std::optional<int> CompareNumbers(const TypedValue& a, const TypedValue& b)
{
    // Returns nothing when the types differ, when the type has no fixed element size, or when
    // either value has the wrong byte count. Callers use value_or(0), so such a bound neither
    // refuses nor clamps.
    const std::size_t size = TypedValue::ElementSize(a.type);
    if (a.type != b.type || size == 0 || a.bytes.size() != size || b.bytes.size() != size)
        return std::nullopt;
    std::uint64_t bitsA = 0;
    std::uint64_t bitsB = 0;
    // Assembles the little-endian bytes into one word, e.g. Int8 -2 is the single byte 0xFE.
    for (std::size_t i = 0; i < size; ++i) {
        bitsA |= std::uint64_t(a.bytes[i]) << (8 * i);
        bitsB |= std::uint64_t(b.bytes[i]) << (8 * i);
    }
    const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Moves the top byte of the value to bit 63 and shifts back arithmetically. For Int8 the shift
    // is 56, so 0xFE becomes -2, and -2 against -9 (0xF7) orders as 1. For 64-bit types the shift
    // is 0.
    const auto signExtended = [size](std::uint64_t bits) {
        const unsigned shift = unsigned(64 - 8 * size);
        return std::int64_t(bits << shift) >> shift;
    };
    switch (a.type) {
    case kValueType_Int8:
    case kValueType_Int16:
    case kValueType_Int32:
    case kValueType_Int64:
        return order(signExtended(bitsA), signExtended(bitsB));
    case kValueType_UInt8:
    case kValueType_UInt16:
    case kValueType_UInt32:
    case kValueType_UInt64:
        return order(bitsA, bitsB);
    // The bytes are copied into a float so they are read as IEEE values; comparing the raw bits
    // would misorder negative floats.
    case kValueType_Float32: {
        float x = 0;
        float y = 0;
        std::memcpy(&x, a.bytes.data(), 4);
        std::memcpy(&y, b.bytes.data(), 4);
        return order(x, y);
    }
    case kValueType_Float64: {
        double x = 0;
        double y = 0;
        std::memcpy(&x, a.bytes.data(), 8);
        std::memcpy(&y, b.bytes.data(), 8);
        return order(x, y);
    }
    default:
        return std::nullopt;
    }
}

// The property now holds `entry`, a value it takes; a value given is a valid one.
void TakeValue(SimulatedProperty& property, const ValueEntry& entry)
{
    // Replaces the whole entry, text and extra word too. A value taken always clears NotValid.
    property.value = entry;
    property.stateFlags &= ~std::uint32_t(kStateFlag_NotValid);
}

} // namespace

DeviceControlService::DeviceControlService(std::vector<SimulatedProperty> properties)
    : m_properties(std::move(properties))
{
    // The whole starting table is validated before any request is served; later entries are
    // checked one by one with Validate.
    ValidatePropertyTable(m_properties);
}

EnumMessageOutcome DeviceControlService::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                       const std::uint8_t* message)
{
    // EnableEvents belongs to the common class, so it is caught before the class check. Any
    // nonzero byte turns events on, and repeating it adds no duplicate.
    if (header.messageClass == kMessageClass_Common && header.messageType == kCommonMessage_EnableEvents) {
        if (header.headerSize < kEnableEventsHeaderSize)
            return kMessage_Malformed;
        SetEvents(from, message[kMessageHeaderSize] != 0);
        return kMessage_Handled;
    }
    if (header.messageClass != kMessageClass_DeviceControl)
        return kMessage_Unknown;
    switch (header.messageType) {
    case kGetPropList: {
        // The list is built under m_mutex but sent after releasing it, with only the send lock
        // still held.
        std::lock_guard<std::mutex> sendLock(m_sendMutex);
        std::vector<std::uint8_t> list;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            list = PropList(Ids());
        }
        from.Send(list);
        return kMessage_Handled;
    }
    case kGetPropDesc:
    case kGetPropState:
    case kRestorePropValue:
    case kRefreshProp:
        return HandlePropertyRequest(from, header, message);
    case kSetPropValue:
        return HandleSetPropValue(from, header, message);
    case kExecuteCmd:
        return HandleExecuteCmd(from, header, message);
    default:
        return kMessage_Unknown;
    }
}

EnumMessageOutcome DeviceControlService::HandlePropertyRequest(const MessageEndpoint& from,
                                                               const MessageHeader& header,
                                                               const std::uint8_t* message)
{
    if (header.headerSize < kPropertyRequestHeaderSize)
        return kMessage_Malformed;
    // The property id follows directly after the common header.
    const std::uint32_t id = LittleEndian::ReadU32(message + kMessageHeaderSize);
    // kAllProperties means every property only for restore and refresh. For GetPropDesc and
    // GetPropState it is looked up as an ordinary id and refused unless some property has it.
    const bool all = id == kAllProperties &&
                     (header.messageType == kRestorePropValue || header.messageType == kRefreshProp);
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::vector<std::vector<std::uint8_t>> replies;
    std::vector<std::vector<std::uint8_t>> announcements;
    std::vector<MessageEndpoint> eventEndpoints;
    std::optional<Refusal> refusal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<SimulatedProperty*> targets;
        if (all) {
            for (SimulatedProperty& property : m_properties)
                targets.push_back(&property);
        } else if (SimulatedProperty* property = Find(id)) {
            targets.push_back(property);
        } else {
            refusal = Refusal{kDeviceControlError_UnknownProperty, Format("no property %u", id)};
        }
        for (SimulatedProperty* property : targets) {
            switch (header.messageType) {
            case kGetPropDesc:
                replies.push_back(PropDesc(*property));
                break;
            case kGetPropState:
            // A refresh answers with the current state, exactly like GetPropState.
            case kRefreshProp:
                replies.push_back(PropState(*property));
                break;
            case kRestorePropValue: {
                // A single property must be writable; of all, the writable ones are restored.
                const std::optional<Refusal> locked = CheckWritable(*property);
                // A single locked property is refused. Under "all", locked ones are skipped with
                // no error.
                if (locked && !all)
                    refusal = locked;
                const ValueEntry* defaultValue = property->FindAttribute(kAttribute_Default);
                // A property with no default attribute is left alone, and no error is sent for it.
                if (locked || defaultValue == nullptr)
                    break;
                // The copy taken before the change lets the state be announced only if the restore
                // really changed it.
                const SimulatedProperty before = *property;
                TakeValue(*property, *defaultValue);
                if (property->StateDiffers(before))
                    announcements.push_back(PropState(*property));
                break;
            }
            }
        }
        eventEndpoints = m_eventEndpoints;
    }
    // Sent in this order: the error, then replies to the requester, then announcements. A restore
    // adds no reply, so a successful restore reaches the requester only if it has events on.
    if (refusal)
        SendError(from, header, *refusal);
    SendAll({from}, replies);
    SendAll(eventEndpoints, announcements);
    return kMessage_Handled;
}

EnumMessageOutcome DeviceControlService::HandleSetPropValue(const MessageEndpoint& from, const MessageHeader& header,
                                                            const std::uint8_t* message)
{
    if (header.headerSize < kSetPropValueHeaderSize)
        return kMessage_Malformed;
    // The id is at offset 16, the value size at 20 and the value type byte at 22; the value bytes
    // start right after the header.
    const std::uint32_t id = LittleEndian::ReadU32(message + 16);
    const std::uint16_t valueSize = LittleEndian::ReadU16(message + 20);
    // The part of the message after the header must hold all valueSize bytes the header claims.
    if (header.messageSize - header.headerSize < valueSize)
        return kMessage_Malformed;
    const std::uint8_t* valueBytes = message + header.headerSize;
    const TypedValue value{message[22], std::vector<std::uint8_t>(valueBytes, valueBytes + valueSize)};

    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::optional<Refusal> refusal;
    std::vector<std::uint8_t> state;
    std::vector<MessageEndpoint> eventEndpoints;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimulatedProperty* property = Find(id);
        // With clamping on, an out-of-range number is moved to the nearer bound before checks,
        // e.g. Int8 -12 on the compensation becomes -9 and is then accepted. Clamping ignores list
        // entries, and a value of the wrong type passes through to be refused by CheckValue.
        const TypedValue taken =
            property != nullptr && m_writeHandling.clampToRange ? ClampedToRange(*property, value) : value;
        if (property == nullptr)
            refusal = Refusal{kDeviceControlError_UnknownProperty, Format("no property %u", id)};
        else if (!(refusal = CheckWritable(*property)) && !(refusal = CheckValue(*property, taken))) {
            // A value equal to a list entry takes that entry's text and extra word, e.g. UInt16
            // 800 on ISO speed reads "ISO 800"; any other value carries none.
            ValueEntry entry{taken, {}, std::nullopt};
            // The value takes the display text of the listed value it equals.
            for (const PropertyAttribute& attribute : property->attributes)
                if (attribute.kind == kAttribute_ListEntry && attribute.entry.value == taken) {
                    entry = attribute.entry;
                    break;
                }
            TakeValue(*property, entry);
            // The new state goes only to event endpoints, even when the value is unchanged. The
            // writer gets no direct reply, and with announceToWriter off it is left out of the
            // announcement too.
            state = PropState(*property);
            eventEndpoints = m_eventEndpoints;
            if (!m_writeHandling.announceToWriter)
                eventEndpoints.erase(std::remove(eventEndpoints.begin(), eventEndpoints.end(), from),
                                     eventEndpoints.end());
        }
    }
    if (refusal)
        SendError(from, header, *refusal);
    else
        SendAll(eventEndpoints, {state});
    return kMessage_Handled;
}

EnumMessageOutcome DeviceControlService::HandleExecuteCmd(const MessageEndpoint& from, const MessageHeader& header,
                                                          const std::uint8_t* message)
{
    if (header.headerSize < kExecuteCmdHeaderSize)
        return kMessage_Malformed;
    // The handler is copied under m_mutex and called after releasing it, so it may call methods
    // that take m_mutex. With no handler the command is still reported handled and nothing is
    // sent.
    CommandHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_commandHandler;
    }
    if (handler)
        handler(from, LittleEndian::ReadU32(message + 16), LittleEndian::ReadU32(message + 20),
                LittleEndian::ReadU32(message + 24));
    return kMessage_Handled;
}

void DeviceControlService::EndpointClosed(const MessageEndpoint& endpoint)
{
    // A closed link is simply dropped from the event list, as if it had turned events off.
    SetEvents(endpoint, false);
}

void DeviceControlService::SetEvents(const MessageEndpoint& endpoint, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_eventEndpoints.begin(), m_eventEndpoints.end(), endpoint);
    // Idempotent: enabling twice or disabling a link not in the list changes nothing.
    if (on && found == m_eventEndpoints.end())
        m_eventEndpoints.push_back(endpoint);
    else if (!on && found != m_eventEndpoints.end())
        m_eventEndpoints.erase(found);
}

std::vector<SimulatedProperty> DeviceControlService::Properties() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A snapshot copy; later changes to the table do not show in it.
    return m_properties;
}

std::optional<SimulatedProperty> DeviceControlService::FindProperty(std::uint32_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimulatedProperty* property = Find(id);
    return property ? std::optional<SimulatedProperty>(*property) : std::nullopt;
}

void DeviceControlService::AddProperty(const SimulatedProperty& property)
{
    // Validated before any lock is taken. A duplicate id throws below with the table unchanged and
    // nothing sent, and the guards release both locks.
    property.Validate();
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::vector<std::uint8_t> list;
    std::vector<MessageEndpoint> eventEndpoints;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Find(property.id) != nullptr)
            throw std::invalid_argument(Format("property %u is already in the table", property.id));
        m_properties.push_back(property);
        list = PropList(Ids());
        eventEndpoints = m_eventEndpoints;
    }
    // Only event endpoints learn of the new list, which has the added id last.
    SendAll(eventEndpoints, {list});
}

bool DeviceControlService::RemoveProperty(std::uint32_t id)
{
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::vector<std::uint8_t> list;
    std::vector<MessageEndpoint> eventEndpoints;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                        [id](const SimulatedProperty& property) { return property.id == id; });
        // An unknown id returns false and sends nothing.
        if (found == m_properties.end())
            return false;
        m_properties.erase(found);
        list = PropList(Ids());
        eventEndpoints = m_eventEndpoints;
    }
    SendAll(eventEndpoints, {list});
    return true;
}

bool DeviceControlService::UpdateProperty(const SimulatedProperty& property)
{
    property.Validate();
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::vector<std::vector<std::uint8_t>> announcements;
    std::vector<MessageEndpoint> eventEndpoints;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SimulatedProperty* held = Find(property.id);
        // An unknown id returns false; UpdateProperty never adds a property.
        if (held == nullptr)
            return false;
        // The new property is compared with the held one before it replaces it. The description is
        // announced before the state, both taken from the new copy.
        if (property.DescriptorDiffers(*held))
            announcements.push_back(PropDesc(property));
        if (property.StateDiffers(*held))
            announcements.push_back(PropState(property));
        *held = property;
        eventEndpoints = m_eventEndpoints;
    }
    SendAll(eventEndpoints, announcements);
    return true;
}

std::vector<std::uint32_t> DeviceControlService::ConnectionsWithEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint32_t> connections;
    // Connection ids come in the order their links enabled events.
    for (const MessageEndpoint& endpoint : m_eventEndpoints)
        connections.push_back(endpoint.ConnectionId());
    return connections;
}

void DeviceControlService::SetCommandHandler(CommandHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commandHandler = std::move(handler);
}

void DeviceControlService::SetWriteHandling(const WriteHandling& handling)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeHandling = handling;
}

std::optional<DeviceControlService::Refusal> DeviceControlService::CheckWritable(const SimulatedProperty& property)
{
    // Disabled is checked before read-only, so a property with both flags gets the Disabled error.
    if (property.stateFlags & kStateFlag_Disabled)
        return Refusal{kDeviceControlError_Disabled, Format("property %u is disabled", property.id)};
    if (property.stateFlags & kStateFlag_ReadOnly)
        return Refusal{kDeviceControlError_ReadOnly, Format("property %u is read-only", property.id)};
    return std::nullopt;
}

std::optional<DeviceControlService::Refusal> DeviceControlService::CheckValue(const SimulatedProperty& property,
                                                                            const TypedValue& value)
{
    if (value.type != property.type)
        return Refusal{kDeviceControlError_WrongValue,
                       Format("value type %u, property %u is of type %u", value.type, property.id, property.type)};
    const std::size_t elementSize = TypedValue::ElementSize(value.type);
    // Types whose ElementSize is 0 skip the byte-count check.
    if (elementSize != 0 && value.bytes.size() != elementSize)
        return Refusal{kDeviceControlError_WrongValue,
                       Format("%zu value bytes, type %u takes %zu", value.bytes.size(), value.type, elementSize)};
    if (property.descriptorFlags & kDescriptorFlag_SelectOnly) {
        // A listed value must equal an entry in both type and bytes.
        const bool listed = std::any_of(property.attributes.begin(), property.attributes.end(),
                                        [&](const PropertyAttribute& attribute) {
                                            return attribute.kind == kAttribute_ListEntry &&
                                                   attribute.entry.value == value;
                                        });
        if (!listed)
            return Refusal{kDeviceControlError_ValueRefused,
                           Format("not one of the values listed for property %u", property.id)};
    }
    const ValueEntry* minimum = property.FindAttribute(kAttribute_Minimum);
    // A bound compared as nothing (value_or(0)) refuses no value.
    if (minimum && CompareNumbers(value, minimum->value).value_or(0) < 0)
        return Refusal{kDeviceControlError_ValueRefused, Format("below the minimum of property %u", property.id)};
    const ValueEntry* maximum = property.FindAttribute(kAttribute_Maximum);
    if (maximum && CompareNumbers(value, maximum->value).value_or(0) > 0)
        return Refusal{kDeviceControlError_ValueRefused, Format("above the maximum of property %u", property.id)};
    return std::nullopt;
}

TypedValue DeviceControlService::ClampedToRange(const SimulatedProperty& property, const TypedValue& value)
{
    const ValueEntry* minimum = property.FindAttribute(kAttribute_Minimum);
    // The minimum is checked first. The bound's bare value is returned, without its display text.
    if (minimum && CompareNumbers(value, minimum->value).value_or(0) < 0)
        return minimum->value;
    const ValueEntry* maximum = property.FindAttribute(kAttribute_Maximum);
    if (maximum && CompareNumbers(value, maximum->value).value_or(0) > 0)
        return maximum->value;
    return value;
}

SimulatedProperty* DeviceControlService::Find(std::uint32_t id)
{
    // Linear search returning the first match; AddProperty keeps ids unique.
    const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                    [id](const SimulatedProperty& property) { return property.id == id; });
    return found == m_properties.end() ? nullptr : &*found;
}

const SimulatedProperty* DeviceControlService::Find(std::uint32_t id) const
{
    const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                    [id](const SimulatedProperty& property) { return property.id == id; });
    return found == m_properties.end() ? nullptr : &*found;
}

std::vector<std::uint32_t> DeviceControlService::Ids() const
{
    std::vector<std::uint32_t> ids;
    for (const SimulatedProperty& property : m_properties)
        ids.push_back(property.id);
    return ids;
}

void DeviceControlService::SendAll(const std::vector<MessageEndpoint>& endpoints,
                                   const std::vector<std::vector<std::uint8_t>>& messages)
{
    // Each endpoint gets every message in order before the next endpoint gets any.
    for (const MessageEndpoint& endpoint : endpoints)
        for (const std::vector<std::uint8_t>& message : messages)
            endpoint.Send(message);
}

void DeviceControlService::SendError(const MessageEndpoint& to, const MessageHeader& answered, const Refusal& refusal)
{
    // The error names the class and type of the request it answers, with the refusal's error id
    // and text.
    to.Send(MessageWriter::CommonError(refusal.errorId, answered.messageClass, answered.messageType, refusal.text));
}

} // namespace Simulator
} // namespace Quon
