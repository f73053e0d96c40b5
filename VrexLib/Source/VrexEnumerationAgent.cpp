/*
 * Owns a channel on a ChannelTransport and uses it to ask the camera for its device info and its
 * channel list. GetDeviceInfo records, from the reply, which enumeration version the camera uses.
 * GetChannelList reads the device info first if no version has been recorded yet, then either asks
 * the camera for its list or, for a USB camera of the older version, fills in a built-in list.
 * Each request holds a ReplyAwaited while it runs, and a failed write or reply closes the channel.
 * m_channelMutex guards opening and closing, and m_versionMutex guards the recorded version.
 */
#include "VrexEnumerationAgent.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexChannelTransport.h"
#include "VrexEnumerationMessages.h"
#include "VrexEnumerationReplies.h"

#include <exception>
#include <memory>

namespace Quon {
namespace Vrex {

using Enumeration::ChannelDescriptorList;
using Platform::ScopedLock;

namespace {

// The channel keeps its Data for Reads from before a request is written until the reply has
// been read, and drops what no Read waits for again afterwards.
class ReplyAwaited {
public:
    explicit ReplyAwaited(Channel& channel) : m_channel(channel) { m_channel.SetUnreadDataDropped(false); }
    // Runs on every exit, including a throw while the reply is being read, so dropping is always
    // switched back on.
    ~ReplyAwaited() { m_channel.SetUnreadDataDropped(true); }
    // Copying is deleted, since each copy's destructor would switch dropping back on again.
    ReplyAwaited(const ReplyAwaited&) = delete;
    ReplyAwaited& operator=(const ReplyAwaited&) = delete;

private:
    Channel& m_channel;
};

} // namespace

// The transport type is decided once: anything that is not USB is treated as TCP.
EnumerationAgent::EnumerationAgent(ChannelTransport& transport)
    : m_channel(0, 0, transport),
      m_transportType(transport.IsUsb() ? Enumeration::kTransportType_Usb : Enumeration::kTransportType_Tcp)
{
    // Nothing reads the channel but the agent's requests, and the camera object keeps it open
    // after the enumeration: Data the camera sends outside a request must not hold up the link.
    m_channel.SetUnreadDataDropped(true);
    m_channel.Start();
}

EnumerationAgent::~EnumerationAgent()
{
    CloseChannel();
}

void EnumerationAgent::SetErrorCallback(const ErrorHandler& handler)
{
    // The handler is given to both the agent's dispatcher and the channel, so errors from either
    // one reach it.
    ErrorDispatcher::SetErrorCallback(handler);
    m_channel.SetErrorCallback(handler);
}

bool EnumerationAgent::OpenChannel()
{
    ScopedLock lock(m_channelMutex);
    if (m_channel.IsOpen())
        return true;
    // Close is called first so that Open starts from a closed channel.
    m_channel.Close();
    std::int32_t status;
    try {
        status = m_channel.Open();
    } catch (...) {
        m_channel.Close();
        throw;
    }
    return status == Transport::kTransfer_Done;
}

void EnumerationAgent::CloseChannel()
{
    ScopedLock lock(m_channelMutex);
    m_channel.Close();
}

bool EnumerationAgent::IsChannelOpen()
{
    return m_channel.IsOpen();
}

bool EnumerationAgent::GetDeviceInfo(Enumeration::DeviceInfo& info)
{
    // Reset first, so that any false return leaves info at its default.
    info = Enumeration::DeviceInfo();
    if (!IsChannelOpen())
        return false;
    const ReplyAwaited awaited(m_channel);
    if (!SendRequest(kEnumerationMessage_GetDeviceInfo, L"GetDeviceInfo"))
        return false;
    const std::uint32_t status =
        Enumeration::ReadDeviceInfoReply(m_channel, Transport::WaitObjectList(), Enumeration::kReplyTimeoutMs, info);
    if (status != Transport::kTransfer_Done) {
        FailReply(status, L"Vrex ch0 reading device info.");
        return false;
    }
    Enumeration::LogDeviceInfo(info);
    ScopedLock lock(m_versionMutex);
    // For example, a maximum major version of 1 selects the built-in list, and 2 or higher asks
    // the camera. The version is stored under its lock because GetChannelList reads it through
    // GetEnumerationVersion.
    m_enumerationVersion =
        info.enumerationMajorVersionMax < 2 ? kEnumerationVersion_BuiltInList : kEnumerationVersion_ChannelList;
    return true;
}

bool EnumerationAgent::GetChannelList(ChannelDescriptorList& list)
{
    try {
        list.clear();
        std::uint32_t version = GetEnumerationVersion();
        // The version is known only after a device info reply, so one is requested into a scratch
        // object and the version is read again.
        if (version == kEnumerationVersion_NotRead) {
            Enumeration::DeviceInfo scratch;
            if (!GetDeviceInfo(scratch))
                return false;
            version = GetEnumerationVersion();
        }
        if (version == kEnumerationVersion_ChannelList) {
            if (!ReadChannelListFromCamera(list))
                return false;
        } else if (m_transportType != Enumeration::kTransportType_Usb) {
            // The built-in list names USB endpoints only.
            Universal::LogError(L"Vrex ch0 camera on TCP has no channel list (enumeration major version below 2); "
                                L"the default channel list is for USB cameras only.");
            return false;
        } else {
            Universal::LogInfo(L"Vrex ch0 using default channel list");
            FillBuiltInChannelList(list);
        }
        Enumeration::LogChannelList(list);
        return true;
    } catch (const std::exception& exception) {
        // Standard exceptions raised while building the list are reported as internal errors.
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

std::uint32_t EnumerationAgent::GetEnumerationVersion()
{
    ScopedLock lock(m_versionMutex);
    return m_enumerationVersion;
}

bool EnumerationAgent::ReadChannelListFromCamera(ChannelDescriptorList& list)
{
    const ReplyAwaited awaited(m_channel);
    if (!SendRequest(kEnumerationMessage_GetChannelList, L"GetChannelList"))
        return false;
    const std::uint32_t status = Enumeration::ReadChannelListReply(
        m_channel, Transport::WaitObjectList(), Enumeration::kReplyTimeoutMs, m_transportType, list);
    if (status != Transport::kTransfer_Done) {
        FailReply(status, L"Vrex ch0 reading channel list.");
        return false;
    }
    return true;
}

bool EnumerationAgent::SendRequest(std::uint8_t messageType, const wchar_t* name)
{
    Universal::LogInfo(L"Vrex ch0 sending msg: %ls", name);
    // The request is a bare common header with no payload.
    const CommonMessageHeader request = CommonMessageHeader::Make(kMessageClass_Enumeration, messageType,
                                                                  sizeof(CommonMessageHeader),
                                                                  sizeof(CommonMessageHeader));
    if (m_channel.Write(&request, sizeof(request), Transport::WaitObjectList(), nullptr, Transport::kNoTimeout) ==
        Transport::kTransfer_Done)
        return true;
    // A failed write closes the channel, so later calls see it as not open.
    CloseChannel();
    return false;
}

void EnumerationAgent::FailReply(std::uint32_t status, const wchar_t* context)
{
    // Only a timeout is reported. Every failed status closes the channel.
    if (status == Transport::kTransfer_TimedOut)
        Universal::ReportInternalError(Universal::ModuleError(Universal::kErrorTimeout, context), QUON_SOURCE_LOCATION,
                                       nullptr);
    CloseChannel();
}

void EnumerationAgent::FillBuiltInChannelList(ChannelDescriptorList& list)
{
    struct Entry {
        std::uint8_t channel;
        std::uint8_t subChannel;
        std::uint8_t majorVersionMax;
        std::uint8_t usbEndpoint;
        bool enableBurstIn;
    };
    // Every channel of a USB camera of enumeration version 1; image data arrives on an endpoint
    // of its own, read in large bursts.
    static const Entry kEntries[] = {
        {0, 0, 1, 1, false}, {1, 0, 2, 1, false}, {2, 0, 1, 1, false}, {4, 1, 1, 1, false}, {4, 2, 1, 2, true},
    };
    list.clear();
    for (const Entry& entry : kEntries) {
        // Each descriptor is created under a unique_ptr whose ownership is moved into the list.
        std::unique_ptr<Enumeration::UsbChannelDescriptor> descriptor(new Enumeration::UsbChannelDescriptor());
        descriptor->channel = entry.channel;
        descriptor->subChannel = entry.subChannel;
        // Every built-in entry accepts major versions from 1 up to the entry's own maximum.
        descriptor->majorVersionMin = 1;
        descriptor->majorVersionMax = entry.majorVersionMax;
        descriptor->usbEndpoint = entry.usbEndpoint;
        descriptor->enableBurstIn = entry.enableBurstIn;
        list.push_back(std::move(descriptor));
    }
}

} // namespace Vrex
} // namespace Quon
