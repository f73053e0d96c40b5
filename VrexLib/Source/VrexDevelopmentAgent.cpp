#include "VrexDevelopmentAgent.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexDevelopmentMessages.h"
#include "VrexWaitForFirst.h"

namespace Quon {
namespace Vrex {

using Platform::ScopedLock;

namespace {

const std::uint8_t kDevelopmentChannel = 255;
const std::uint8_t kDevelopmentSubChannel = 0;
const wchar_t* const kPrefix = L"Vrex ch255 ";
// After the queue has emptied, the send thread still writes the last message it took.
const std::uint32_t kLastWriteGraceMs = 10;
// How long Start waits for the send thread to open the channel.
const std::uint32_t kChannelOpenWaitMs = 5000;

} // namespace

DevelopmentAgent::DevelopmentAgent(ChannelTransport& transport)
    : SingleChannelAgent(kDevelopmentChannel, kDevelopmentSubChannel, transport, kPrefix)
{
}

DevelopmentAgent::~DevelopmentAgent()
{
    Stop();
}

void DevelopmentAgent::SetMessageReceiver(const MessageReceiver& receiver)
{
    ScopedLock lock(m_receiverMutex);
    m_receiver = receiver;
}

// Start and stop ----------------------------------------------------------------------------------

void DevelopmentAgent::Start()
{
    ScopedLock lock(GetAgentMutex());
    if (AreChannelThreadsRunning())
        return;
    Stop();
    if (!ProbeChannel())
        return;
    try {
        StartChannelThreads();
    } catch (...) {
        Stop();
        throw;
    }
    if (!AreChannelThreadsRunning()) {
        Stop();
        Universal::LogAndThrowModuleError(
            Universal::ModuleError(Universal::kErrorInvalidState, L"Vrex ch255 failed to start all threads."), nullptr);
    }
    // Opening the channel empties the send queue, so a message sent before the open would be lost
    // without a word: Start returns once the channel is open (or the send thread gave up).
    Platform::BaseWaitObject* const objects[] = {&GetChannelOpenEvent(), &GetSendThreadEndedEvent()};
    if (WaitForFirst(objects, 2, kChannelOpenWaitMs) == kWaitTimedOut)
        Universal::LogWarning(L"Vrex ch255 channel is not open.");
}

void DevelopmentAgent::Stop()
{
    ScopedLock lock(GetAgentMutex());
    StopChannelThreads();
}

// Sending -----------------------------------------------------------------------------------------

void DevelopmentAgent::SendMessage(std::uint8_t messageType, const void* data, std::uint32_t size,
                                   std::uint32_t timeoutMs)
{
    if (!AreChannelThreadsRunning())
        return;
    if (data == nullptr && size != 0)
        Universal::LogAndThrowModuleError(
            Universal::ModuleError(Universal::kErrorInvalidParameter, L"Vrex ch255 SendMessage()"), L"pData == nullptr");
    SubmitRequest(L"development message",
                  [&] { return Development::BuildMessage(messageType, data, size, timeoutMs); });
    // A send thread that ended meanwhile would never take the message.
    if (!IsSendThreadRunning())
        GetSendQueue().Clear();
}

bool DevelopmentAgent::WaitUntilSent(std::uint32_t timeoutMs)
{
    Platform::BaseWaitObject* const objects[] = {&GetSendStopEvent(), &GetSendThreadEndedEvent(),
                                                 &GetChannelClosedEvent(), &GetSendQueue().GetEmptyEvent()};
    if (WaitForFirst(objects, 4, timeoutMs) != 3)
        return false;
    Platform::BaseWaitObject* const stopped[] = {&GetSendStopEvent()};
    WaitForFirst(stopped, 1, kLastWriteGraceMs);
    return true;
}

// Receiving ---------------------------------------------------------------------------------------

bool DevelopmentAgent::DispatchMessage(const CommonMessageHeader& commonHeader,
                                       const Transport::WaitObjectList& waitObjects)
{
    if (commonHeader.messageClass != kMessageClass_Development)
        return DispatchCommonOrUnknown(commonHeader, waitObjects);
    bool accepted = false;
    if (Development::ReadMessage(commonHeader, GetChannel(), waitObjects, kPrefix, m_payload, accepted) !=
        Transport::kTransfer_Done)
        return false;
    if (!accepted)
        return true;
    ScopedLock lock(m_receiverMutex);
    if (!m_receiver.IsEmpty())
        m_receiver.Invoke(commonHeader.messageType, m_payload.empty() ? nullptr : m_payload.data(),
                          static_cast<std::uint32_t>(m_payload.size()));
    return true;
}

} // namespace Vrex
} // namespace Quon
