#include "VrexDeviceControlAgent.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "VrexCommonClassMessages.h"
#include "VrexDeviceControlMessages.h"
#include "VrexMessage.h"
#include "VrexMessageBufferStream.h"
#include "VrexThreadBody.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;

namespace {

const std::uint8_t kDeviceControlChannel = 2;
const std::uint8_t kDeviceControlSubChannel = 0;
const wchar_t* const kPrefix = L"Vrex ch2 ";
// How long a connection's properties have to be described: Start waits this long for the first
// connection's, and a later connection's are read as they are this long after it opened. A camera
// without properties never counts as complete (an empty list is "missing"), so opening it always
// takes this long.
const std::uint32_t kAllDescriptorsWaitMs = 5000;
// The receive thread keeps a buffer of this size between replies; one for a larger reply goes.
const std::uint32_t kKeptReplyBufferSize = 64 * 1024;
const wchar_t* const kNotConnectedContext = L"Vrex ch2 device control is not connected to the camera.";
// The missing-ids line lists ids until its text passes this many characters.
const std::size_t kMissingTextLimit = 40;

// "1,2,3", cut off with ",..." once the text is longer than the limit.
std::wstring MissingIdsText(const std::vector<std::uint32_t>& ids)
{
    std::wstring text;
    for (const std::uint32_t id : ids) {
        if (!text.empty())
            text += L',';
        text += std::to_wstring(id);
        if (text.size() > kMissingTextLimit) {
            text += L",...";
            break;
        }
    }
    return text;
}

// The earlier of two ticks, 0 standing for none.
std::uint64_t Earliest(std::uint64_t a, std::uint64_t b)
{
    if (a == 0 || b == 0)
        return a == 0 ? b : a;
    return std::min(a, b);
}

} // namespace

DeviceControlAgent::DeviceControlAgent(ChannelTransport& transport)
    : SingleChannelAgent(kDeviceControlChannel, kDeviceControlSubChannel, transport, kPrefix, kFailure_Reopen),
      m_notifyThread(L"Vrex ch2 ntfy"), m_model(*this)
{
}

DeviceControlAgent::~DeviceControlAgent()
{
    Stop();
}

void DeviceControlAgent::SetNotifyReceiver(const NotifyReceiver& receiver)
{
    ScopedLock agentLock(GetAgentMutex());
    ScopedLock receiverLock(m_receiverMutex);
    m_notifyReceiver = receiver;
}

// Start and stop ----------------------------------------------------------------------------------

void DeviceControlAgent::Start()
{
    ScopedLock lock(GetAgentMutex());
    if (IsRunning())
        return;
    Stop();
    if (!ProbeChannel())
        return;
    // The first connection has Start's own time to be described; its properties are announced
    // when they are (or at the end of Start), in one notification.
    const std::uint64_t deadline = Platform::GetTickMilliseconds() + kAllDescriptorsWaitMs;
    m_firstDescriptionDeadline = deadline;
    try {
        const Universal::MemberFunctionObject2<DeviceControlAgent, void, Platform::Thread_Win&, void*> notifyBody(
            this, &DeviceControlAgent::NotifyThread);
        m_notifyThread.Start(&notifyBody, nullptr, Platform::kInfiniteTimeout);
        StartChannelThreads();
    } catch (...) {
        Stop();
        m_firstDescriptionDeadline = 0;
        throw;
    }
    // Threads that ended at once (the link went away) leave the agent stopped; the wait below
    // then runs out and says what is missing.
    if (!IsRunning())
        Stop();
    WaitForAllDescriptors(deadline);
    // A connection opened from now on has its own time. The first one, when it still holds, is
    // read as it is now.
    m_firstDescriptionDeadline = 0;
    m_model.ExpireDescription(Platform::GetTickMilliseconds());
}

void DeviceControlAgent::Stop()
{
    CloseConnection(true);
    m_notifyThread.GetStopEvent().Set();
    JoinChannelThreads();
    StopThread(m_notifyThread);
}

bool DeviceControlAgent::IsRunning()
{
    return m_notifyThread.IsRunning() && AreChannelThreadsRunning();
}

bool DeviceControlAgent::ArePropertiesDescribed() const
{
    return m_model.IsDescribed();
}

void DeviceControlAgent::WaitForAllDescriptors(std::uint64_t deadlineTick)
{
    for (;;) {
        const std::uint64_t now = Platform::GetTickMilliseconds();
        const std::uint32_t leftMs = now < deadlineTick ? static_cast<std::uint32_t>(deadlineTick - now) : 0;
        if (Platform::Wait(&m_model.GetAllDescriptorsEvent(), leftMs))
            return;
        if (leftMs == 0)
            break;
    }
    Universal::LogError(L"Vrex ch2 timeout (5s) waiting for all property descriptors.");
    std::vector<std::uint32_t> missing;
    if (m_model.FindMissing(&missing))
        Universal::LogError(L"Vrex ch2 Missing %u prop descs for: %ls", static_cast<unsigned>(missing.size()),
                            MissingIdsText(missing).c_str());
}

// Requests ----------------------------------------------------------------------------------------

bool DeviceControlAgent::SetPropertyValue(std::uint32_t propertyId, const Value& value)
{
    return m_model.SetPropertyValue(propertyId, value);
}

void DeviceControlAgent::TriggerCapture()
{
    SendExecuteCmd(DeviceControl::kCommand_Capture, 0, 0);
}

void DeviceControlAgent::ExecuteCommand(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2)
{
    SendExecuteCmd(command, argument1, argument2);
}

bool DeviceControlAgent::RefreshProperty(std::uint32_t propertyId)
{
    if (propertyId != DeviceControl::kAllProperties && !m_model.IsPropertyKnown(propertyId))
        return false;
    SendRefreshProp(propertyId);
    return true;
}

bool DeviceControlAgent::RestoreProperty(std::uint32_t propertyId)
{
    if (propertyId != DeviceControl::kAllProperties && !m_model.IsPropertyKnown(propertyId))
        return false;
    SendRestorePropValue(propertyId);
    return true;
}

void DeviceControlAgent::SendGetPropList()
{
    SubmitRequest(L"GetPropList", [this] {
        auto command = DeviceControl::BuildGetPropList();
        m_model.SetPropertyListRequested(true);
        return command;
    });
}

void DeviceControlAgent::SendGetPropDesc(std::uint32_t propertyId)
{
    SubmitRequest(L"GetPropDesc", [propertyId] { return DeviceControl::BuildGetPropDesc(propertyId); });
}

void DeviceControlAgent::SendGetPropState(std::uint32_t propertyId)
{
    SubmitRequest(L"GetPropState", [propertyId] { return DeviceControl::BuildGetPropState(propertyId); });
}

void DeviceControlAgent::SendSetPropValue(std::uint32_t propertyId, const Value& value)
{
    SubmitCallerRequest(L"SetPropValue",
                        [propertyId, &value] { return DeviceControl::BuildSetPropValue(propertyId, value); });
}

void DeviceControlAgent::ScheduleAnswerExpiry()
{
    m_modelDeadlineScheduled.Set();
}

void DeviceControlAgent::SendRestorePropValue(std::uint32_t propertyId)
{
    SubmitCallerRequest(L"RestorePropValue",
                        [propertyId] { return DeviceControl::BuildRestorePropValue(propertyId); });
}

void DeviceControlAgent::SendRefreshProp(std::uint32_t propertyId)
{
    SubmitCallerRequest(L"RefreshProp", [propertyId] { return DeviceControl::BuildRefreshProp(propertyId); });
}

void DeviceControlAgent::SendExecuteCmd(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2)
{
    SubmitCallerRequest(L"ExecuteCmd", [command, argument1, argument2] {
        return DeviceControl::BuildExecuteCmd(command, argument1, argument2);
    });
}

void DeviceControlAgent::SubmitCallerRequest(const wchar_t* requestName,
                                             const std::function<std::unique_ptr<SendMessageCommand>()>& build)
{
    // Queued for a connection that is open; one that closes meanwhile takes the request with it,
    // like any other that was not written yet. Without one the caller hears that nothing was sent.
    if (!IsSendThreadRunning() || !GetChannelOpenEvent().IsSet())
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotConnected, kNotConnectedContext),
                                          L"%ls not sent.", requestName);
    SubmitRequest(requestName, build);
}

// Connection --------------------------------------------------------------------------------------

void DeviceControlAgent::OnChannelOpened()
{
    std::uint64_t deadline = m_firstDescriptionDeadline.exchange(0);
    if (deadline == 0)
        deadline = Platform::GetTickMilliseconds() + kAllDescriptorsWaitMs;
    // A close step of another thread clears the model, description and all, and so does this
    // thread's own once the connection ends: no description outlives its connection.
    m_model.BeginDescription(deadline);
    m_modelDeadlineScheduled.Set();
    SendEnableEvents(GetSendQueue(), 1);
    SendGetPropList();
}

void DeviceControlAgent::ResetConnectionState()
{
    m_model.Clear();
    ScopedLock lock(m_deferMutex);
    // What the next connection adds is held back until it is described.
    m_deferAdded = true;
    m_deferredAdded.clear();
}

bool DeviceControlAgent::DispatchReceivedMessage(const CommonMessageHeader& commonHeader,
                                         const Transport::WaitObjectList& waitObjects)
{
    if (!IsParsedReply(commonHeader))
        return DispatchCommonOrUnknown(commonHeader, waitObjects);
    // No reply of a real camera comes near the limit: a header that claims more is no reply's,
    // and skipping what it claims would take everything the camera sends from then on.
    CheckMessageSizeLimit(commonHeader, kMaxControlMessageSize, GetChannelPrefix());
    // The rest of the message is taken from the channel first, so that the channel stands at the
    // next message whatever the parse finds; it also spares the field-by-field reads of the
    // readers a hand-over between two threads each.
    const std::uint32_t rest = commonHeader.ReceivedMessageSize() - static_cast<std::uint32_t>(sizeof(commonHeader));
    m_replyBuffer.resize(rest);
    if (rest != 0 && GetChannel().Read(m_replyBuffer.data(), rest, waitObjects, nullptr, Transport::kNoTimeout) !=
                         Transport::kTransfer_Done)
        return false;
    MessageBufferStream reply(m_replyBuffer.data(), rest);
    try {
        ApplyReply(commonHeader, reply, waitObjects);
    } catch (const Universal::UniversalError& error) {
        // The reader has logged what is wrong with the reply; nothing of it was applied.
        PostError(error);
    }
    if (m_replyBuffer.capacity() > kKeptReplyBufferSize)
        std::vector<std::uint8_t>().swap(m_replyBuffer);
    return true;
}

bool DeviceControlAgent::IsParsedReply(const CommonMessageHeader& commonHeader)
{
    if (commonHeader.messageClass == kMessageClass_Common)
        return commonHeader.messageType == kCommonMessage_Error;
    if (commonHeader.messageClass != kMessageClass_DeviceControl)
        return false;
    switch (commonHeader.messageType) {
    case DeviceControl::kDeviceControl_PropList:
    case DeviceControl::kDeviceControl_PropDesc:
    case DeviceControl::kDeviceControl_PropState:
        return true;
    default:
        return false;
    }
}

void DeviceControlAgent::ApplyReply(const CommonMessageHeader& commonHeader, MessageBufferStream& reply,
                                    const Transport::WaitObjectList& waitObjects)
{
    // The reply is in memory: a read that breaks off means that it is shorter than its fields say.
    const auto check = [&](std::uint32_t status) {
        if (status != Transport::kTransfer_Done)
            Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, L"Vrex ch2 reply."),
                                              L"The message ends before its fields.");
    };
    if (commonHeader.messageClass == kMessageClass_Common) {
        check(ReadCommonErrorMessage(commonHeader, reply, waitObjects, GetChannelPrefix()));
        return;
    }
    const DeviceControl::PropertyNameLookup nameOf = [this](std::uint32_t id) { return m_model.GetPropertyName(id); };
    switch (commonHeader.messageType) {
    case DeviceControl::kDeviceControl_PropList: {
        std::vector<std::uint32_t> propertyIds;
        check(DeviceControl::ReadPropList(commonHeader, reply, waitObjects, propertyIds));
        m_model.ApplyPropertyList(std::move(propertyIds));
        m_model.SetPropertyListRequested(false);
        return;
    }
    case DeviceControl::kDeviceControl_PropDesc: {
        DeviceControl::PropertyDescriptor descriptor;
        check(DeviceControl::ReadPropDesc(commonHeader, reply, waitObjects, nameOf, descriptor));
        m_model.ApplyDescriptor(std::move(descriptor));
        return;
    }
    default: {
        DeviceControl::PropertyState state;
        check(DeviceControl::ReadPropState(commonHeader, reply, waitObjects, nameOf, state));
        m_model.ApplyState(std::move(state));
        return;
    }
    }
}

// Notifications -----------------------------------------------------------------------------------

void DeviceControlAgent::RaisePropertyNotification(EnumPropertyNotify kind,
                                                   const std::vector<std::uint32_t>& propertyIds)
{
    // Posted under the deferral lock, so that nothing added overtakes the deferred ones.
    ScopedLock lock(m_deferMutex);
    if (!m_deferAdded) {
        PostNotification(kind, propertyIds);
        return;
    }
    if (kind == DeviceControl::kPropertyNotify_Added) {
        m_deferredAdded.insert(m_deferredAdded.end(), propertyIds.begin(), propertyIds.end());
        return;
    }
    // Nothing about a held property may reach the receiver before its added: a change is left to
    // the added (the receiver reads the property then), and a property removed before it was
    // announced never existed for the receiver.
    std::vector<std::uint32_t> announced;
    for (const std::uint32_t id : propertyIds) {
        const auto held = std::find(m_deferredAdded.begin(), m_deferredAdded.end(), id);
        if (held == m_deferredAdded.end())
            announced.push_back(id);
        else if (kind == DeviceControl::kPropertyNotify_Removed)
            m_deferredAdded.erase(held);
    }
    if (!announced.empty())
        PostNotification(kind, announced);
}

void DeviceControlAgent::PropertiesDescribed()
{
    ScopedLock lock(m_deferMutex);
    // The receiver is brought up to date after an earlier connection: what it heard of and the
    // camera no longer describes is gone, the rest is added again (with what is new).
    std::vector<unsigned int> gone;
    for (const unsigned int id : m_announced) {
        if (m_model.GetPropertyType(id) == 0)
            gone.push_back(id);
    }
    if (!gone.empty())
        PostNotification(DeviceControl::kPropertyNotify_Removed, gone);
    m_deferAdded = false;
    if (m_deferredAdded.empty())
        return;
    PostNotification(DeviceControl::kPropertyNotify_Added, m_deferredAdded);
    m_deferredAdded.clear();
}

void DeviceControlAgent::PostNotification(std::uint32_t kind, const std::vector<unsigned int>& propertyIds)
{
    if (kind == DeviceControl::kPropertyNotify_Added)
        m_announced.insert(propertyIds.begin(), propertyIds.end());
    else if (kind == DeviceControl::kPropertyNotify_Removed)
        for (const unsigned int id : propertyIds)
            m_announced.erase(id);
    ScopedLock lock(m_notificationMutex);
    m_notifications.push_back(PropertyNotification{kind, propertyIds});
    m_notificationPending.Set();
}

void DeviceControlAgent::NotifyThread(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    RunThreadBody(*this, thread, [&] {
        ModelDeadlines deadlines;
        PropertyNotification notification;
        while (TakeNotification(thread, deadlines, notification))
            DeliverNotification(notification);
    });
}

bool DeviceControlAgent::TakeNotification(Platform::Thread_Win& thread, ModelDeadlines& deadlines,
                                          PropertyNotification& notification)
{
    Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_notificationPending,
                                                 &m_modelDeadlineScheduled};
    for (;;) {
        if (thread.IsStopRequested())
            return false;
        if (deadlines.due || (deadlines.nextTick != 0 && Platform::GetTickMilliseconds() >= deadlines.nextTick)) {
            // What the model raises here is queued behind what it raised before, in order.
            deadlines.due = false;
            const std::uint64_t now = Platform::GetTickMilliseconds();
            deadlines.nextTick = Earliest(m_model.ExpireHeldAnswers(now), m_model.ExpireDescription(now));
        }
        {
            ScopedLock lock(m_notificationMutex);
            if (!m_notifications.empty()) {
                notification = std::move(m_notifications.front());
                m_notifications.pop_front();
                if (m_notifications.empty())
                    m_notificationPending.Reset();
                return true;
            }
        }
        std::uint32_t timeoutMs = Transport::kNoTimeout;
        if (deadlines.nextTick != 0) {
            const std::uint64_t now = Platform::GetTickMilliseconds();
            timeoutMs = deadlines.nextTick > now ? static_cast<std::uint32_t>(deadlines.nextTick - now) : 0;
        }
        switch (WaitForFirst(objects, 3, timeoutMs)) {
        case 0:
            return false;
        case 2:
            m_modelDeadlineScheduled.Reset();
            deadlines.due = true;
            break;
        default:
            // A notification, or the next deadline (checked at the top).
            break;
        }
    }
}

void DeviceControlAgent::DeliverNotification(const PropertyNotification& notification)
{
    ScopedLock lock(m_receiverMutex);
    if (m_notifyReceiver.IsEmpty())
        return;
    Universal::LogMessage(L"Vrex ch2 calling notify receiver.");
    // The receiver belongs to the camera object and above; nothing it throws may end this thread.
    const Universal::ModuleError contained(Universal::kErrorUnexpectedException, L"Vrex ch2 notify receiver");
    try {
        m_notifyReceiver.Invoke(static_cast<EnumPropertyNotify>(notification.kind), notification.propertyIds);
    } catch (const Universal::UniversalError& error) {
        Universal::LogUniversalError(contained, L"%ls", Universal::FormatErrorText(error, nullptr).GetString());
        return;
    } catch (const std::exception& exception) {
        Universal::LogUniversalError(contained, L"%hs", exception.what());
        return;
    } catch (...) {
        Universal::LogUniversalError(contained, nullptr);
        return;
    }
    Universal::LogMessage(L"Vrex ch2 notify receiver returned.");
}

// Reads -------------------------------------------------------------------------------------------

void DeviceControlAgent::ReadDescribed(const std::function<void()>& read) const
{
    if (!m_model.ReadDescribed(read))
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotConnected, kNotConnectedContext),
                                          L"Properties not read.");
}

bool DeviceControlAgent::GetProperty(std::uint32_t propertyId, DeviceControl::Property& property) const
{
    bool found = false;
    ReadDescribed([&] { found = m_model.GetProperty(propertyId, property); });
    return found;
}

bool DeviceControlAgent::GetPropertyDescriptor(std::uint32_t propertyId,
                                               DeviceControl::PropertyDescriptor& descriptor) const
{
    bool found = false;
    ReadDescribed([&] { found = m_model.GetPropertyDescriptor(propertyId, descriptor); });
    return found;
}

bool DeviceControlAgent::GetPropertyState(std::uint32_t propertyId, DeviceControl::PropertyState& state) const
{
    bool found = false;
    ReadDescribed([&] { found = m_model.GetPropertyState(propertyId, state); });
    return found;
}

std::uint32_t DeviceControlAgent::GetPropertyType(std::uint32_t propertyId) const
{
    std::uint32_t type = 0;
    ReadDescribed([&] { type = m_model.GetPropertyType(propertyId); });
    return type;
}

std::vector<std::uint32_t> DeviceControlAgent::GetPropertyIds() const
{
    std::vector<std::uint32_t> ids;
    ReadDescribed([&] { ids = m_model.GetPropertyIds(); });
    return ids;
}

std::list<DeviceControl::Property> DeviceControlAgent::GetPropertyList() const
{
    std::list<DeviceControl::Property> properties;
    ReadDescribed([&] { properties = m_model.GetPropertyList(); });
    return properties;
}

bool DeviceControlAgent::IsPropertyKnown(std::uint32_t propertyId) const
{
    bool known = false;
    ReadDescribed([&] { known = m_model.IsPropertyKnown(propertyId); });
    return known;
}

std::string DeviceControlAgent::GetPropertyName(std::uint32_t propertyId) const
{
    return m_model.GetPropertyName(propertyId);
}

} // namespace Vrex
} // namespace Quon
