#pragma once
// What the device-control fuzz targets share: their input (the read break-off of
// FuzzChannelInput.h, one option byte, then the camera's bytes), the stream the reply is read
// from (the channel's bytes, or the reply read whole first and parsed from memory, as the agent
// does), and a property model owner that checks what the model asks of it.
//
// Input:
//   bytes 0-3   where the channel's reads break off (FuzzChannelInput.h)
//   byte 4      bit 0: read the reply whole first; bit 1: the property has a name already (the
//               readers' log lines differ)
//   bytes 5...  the camera's bytes: one message, common header first

#include "FuzzChannelInput.h"

#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "VrexDeviceControlMessages.h"
#include "VrexMessage.h"
#include "VrexMessageBufferStream.h"
#include "VrexPropertyModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quon {
namespace FuzzTest {

// Replies up to this size are read whole first when the input asks for it, as the agent reads
// every reply; larger ones go to the reader through the channel, which the readers take as well,
// so that an input claiming a huge message costs no buffer of that size.
constexpr std::uint32_t kWholeReplyLimit = 64 * 1024;

class DeviceControlFuzzInput {
public:
    DeviceControlFuzzInput(const std::uint8_t* data, std::size_t size)
    {
        FuzzInput input(data, size);
        TakeReadBreak(input, m_channel);
        const std::uint8_t options = input.TakeByte();
        m_readWhole = (options & 1) != 0;
        m_knownName = (options & 2) != 0;
        m_channel.AddBytes(input.Rest(), input.RestSize());
    }

    // Reads and checks the common header as the agent's receive thread does; false when the read
    // broke off. A malformed header throws.
    bool ReadCommonHeader(Vrex::CommonMessageHeader& commonHeader)
    {
        return Vrex::ReadCommonMessageHeader(commonHeader, m_channel, m_waitObjects, Vrex::Transport::kNoTimeout,
                                             L"Vrex ch2 ") == 0;
    }

    // The stream the reply's reader takes: the channel, or the rest of the reply read whole.
    Vrex::ChannelStreamInterface& Reply(const Vrex::CommonMessageHeader& commonHeader)
    {
        const std::uint32_t rest = commonHeader.ReceivedMessageSize() - 16;
        if (!m_readWhole || rest > kWholeReplyLimit)
            return m_channel;
        m_whole.resize(rest);
        // A reply cut short leaves the buffer shorter: its reader then finds the end early, as on
        // the channel.
        std::uint32_t read = 0;
        m_channel.Read(m_whole.data(), rest, m_waitObjects, &read, Vrex::Transport::kNoTimeout);
        m_buffer.reset(new Vrex::MessageBufferStream(m_whole.data(), read));
        m_wholeSize = rest;
        return *m_buffer;
    }

    // True when the reader stopped exactly at the end of the message.
    bool AtEndOf(const Vrex::CommonMessageHeader& commonHeader) const
    {
        if (m_buffer != nullptr)
            return m_buffer->BytesLeft() == 0 && m_channel.ReadOffset() == 16 + m_wholeSize;
        return m_channel.ReadOffset() == commonHeader.ReceivedMessageSize();
    }

    const Vrex::Transport::WaitObjectList& WaitObjects() const { return m_waitObjects; }
    // The name lookup of the readers.
    Vrex::DeviceControl::PropertyNameLookup NameLookup() const
    {
        const bool known = m_knownName;
        return [known](std::uint32_t) { return known ? std::string("Known") : std::string(); };
    }

private:
    Test::ByteVectorChannelStream m_channel;
    const Vrex::Transport::WaitObjectList m_waitObjects;
    bool m_readWhole = false;
    bool m_knownName = false;
    std::vector<std::uint8_t> m_whole;
    std::uint32_t m_wholeSize = 0;
    std::unique_ptr<Vrex::MessageBufferStream> m_buffer;
};

class PropertyFuzzOwner : public Vrex::DeviceControl::PropertyModelOwnerInterface {
public:
    void RaisePropertyNotification(Vrex::DeviceControl::EnumPropertyNotify kind,
                                   const std::vector<std::uint32_t>& propertyIds) override
    {
        FUZZ_CHECK(kind >= Vrex::DeviceControl::kPropertyNotify_Added &&
                   kind <= Vrex::DeviceControl::kPropertyNotify_StateChange);
        FUZZ_CHECK(!propertyIds.empty());
    }
    void SendGetPropDesc(std::uint32_t propertyId) override { FUZZ_CHECK(propertyId != 0); }
    void SendGetPropState(std::uint32_t propertyId) override { FUZZ_CHECK(propertyId != 0); }
    // Nothing in the targets writes a value, so no write's answer is ever held back either.
    void SendSetPropValue(std::uint32_t, const Vrex::Value&) override { FUZZ_CHECK(false); }
    void ScheduleAnswerExpiry() override { FUZZ_CHECK(false); }
    // Nor does any begin a description of the properties, as a new connection does.
    void PropertiesDescribed() override { FUZZ_CHECK(false); }
};

// Lists `ids` and completes each as a 32-bit property, then takes the list as answered.
inline void AddCompleteProperties(Vrex::DeviceControl::PropertyModel& model, const std::vector<std::uint32_t>& ids)
{
    model.ApplyPropertyList(ids);
    for (const std::uint32_t id : ids) {
        Vrex::DeviceControl::PropertyDescriptor descriptor;
        descriptor.id = id;
        descriptor.type = 5;
        descriptor.texts[Vrex::DeviceControl::kText_Name] = "P" + std::to_string(id);
        model.ApplyDescriptor(descriptor);
        Vrex::DeviceControl::PropertyState state;
        state.id = id;
        state.type = 5;
        model.ApplyState(state);
    }
    model.SetPropertyListRequested(false);
}

} // namespace FuzzTest
} // namespace Quon
