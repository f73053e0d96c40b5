#include "VrexSingleChannelAgent.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "VrexCommonClassMessages.h"
#include "VrexMessage.h"
#include "VrexThreadBody.h"
#include "VrexWaitForFirst.h"

#include <exception>

namespace Quon {
namespace Vrex {

namespace {

const std::uint32_t kThreadStopWaitMs = 10000;

Universal::WCharString ThreadName(const wchar_t* prefix, const wchar_t* suffix)
{
    return Universal::WCharString(Universal::FormatString(L"%ls%ls", prefix, suffix).GetString());
}

} // namespace

SingleChannelAgent::SingleChannelAgent(std::uint8_t channel, std::uint8_t subChannel, ChannelTransport& transport,
                                       const wchar_t* channelPrefix, EnumFailurePolicy failurePolicy)
    : m_prefix(channelPrefix), m_failurePolicy(failurePolicy), m_channel(channel, subChannel, transport),
      m_sendThread(ThreadName(channelPrefix, L"send").GetString()),
      m_receiveThread(ThreadName(channelPrefix, L"recv").GetString())
{
    m_channel.Start();
    m_channelClosed.Set();
    m_sendThreadEnded.Set();
}

SingleChannelAgent::~SingleChannelAgent()
{
    // The derived agent has ended the threads already; this only covers a derived constructor
    // that failed after starting nothing.
    JoinChannelThreads();
}

void SingleChannelAgent::SetAuthDigest(const Platform::Sha256::Digest& digest)
{
    m_channel.SetAuthDigest(digest);
}

void SingleChannelAgent::SetErrorCallback(const ErrorHandler& handler)
{
    ErrorDispatcher::SetErrorCallback(handler);
    m_channel.SetErrorCallback(handler);
}

// Messages ----------------------------------------------------------------------------------------

bool SingleChannelAgent::DispatchCommonOrUnknown(const CommonMessageHeader& commonHeader,
                                                 const Transport::WaitObjectList& waitObjects)
{
    std::uint32_t status;
    if (commonHeader.messageClass == kMessageClass_Common && commonHeader.messageType == kCommonMessage_Error)
        status = ReadCommonErrorMessage(commonHeader, m_channel, waitObjects, GetChannelPrefix());
    else
        status = SkipUnknownMessage(commonHeader, IsSendThreadRunning() ? &m_sendQueue : nullptr, m_channel,
                                    waitObjects, GetChannelPrefix(), kMaxControlMessageSize);
    return status == Transport::kTransfer_Done;
}

void SingleChannelAgent::SubmitRequest(const wchar_t* requestName,
                                       const std::function<std::unique_ptr<SendMessageCommand>()>& build)
{
    if (!IsSendThreadRunning()) {
        Universal::LogMessage(L"%lsdropping %ls: send thread not running.", GetChannelPrefix(), requestName);
        return;
    }
    std::unique_ptr<SendMessageCommand> command;
    try {
        command = build();
    } catch (const std::exception& exception) {
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
    m_sendQueue.SubmitCommand(std::move(command));
}

// Start and stop ----------------------------------------------------------------------------------

bool SingleChannelAgent::ProbeChannel()
{
    if (m_channel.Open() != Transport::kTransfer_Done)
        return false;
    // The threads open the channel for real; this open only showed that the camera accepts it.
    m_channel.Close();
    return true;
}

void SingleChannelAgent::StartChannelThreads()
{
    const Universal::MemberFunctionObject2<SingleChannelAgent, void, Platform::Thread_Win&, void*> sendBody(
        this, &SingleChannelAgent::SendThread);
    m_sendThreadEnded.Reset();
    try {
        m_sendThread.Start(&sendBody, nullptr, Platform::kInfiniteTimeout);
    } catch (...) {
        m_sendThreadEnded.Set();
        throw;
    }
    const Universal::MemberFunctionObject2<SingleChannelAgent, void, Platform::Thread_Win&, void*> receiveBody(
        this, &SingleChannelAgent::ReceiveThread);
    m_receiveThread.Start(&receiveBody, nullptr, Platform::kInfiniteTimeout);
}

bool SingleChannelAgent::AreChannelThreadsRunning()
{
    return m_sendThread.IsRunning() && m_receiveThread.IsRunning();
}

void SingleChannelAgent::CloseConnection(bool stopThreads)
{
    // The stop requests come first: a thread that sees the channel close before them would start
    // over and open a new connection (and announce the camera's properties again) while the agent
    // stops.
    if (stopThreads) {
        m_sendThread.GetStopEvent().Set();
        m_receiveThread.GetStopEvent().Set();
    }
    m_channelOpen.Reset();
    m_channelClosed.Set();
    m_channel.Close();
    ResetConnection();
}

void SingleChannelAgent::JoinChannelThreads()
{
    StopThread(m_sendThread);
    m_sendThreadEnded.Set();
    StopThread(m_receiveThread);
}

void SingleChannelAgent::StopChannelThreads()
{
    CloseConnection(true);
    JoinChannelThreads();
}

void SingleChannelAgent::StopThread(Platform::Thread_Win& thread)
{
    // A thread cannot wait for its own end, and forgetting itself would end it on the spot.
    if (thread.IsCurrentThread()) {
        thread.GetStopEvent().Set();
        return;
    }
    while (!thread.Stop(kThreadStopWaitMs))
        Universal::LogError(L"Thread '%ls' taking an unexpectedly long time to stop.", thread.GetName().GetString());
    thread.Terminate();
}

void SingleChannelAgent::ResetConnection()
{
    m_sendQueue.Clear();
    ResetConnectionState();
}

// Threads -----------------------------------------------------------------------------------------

void SingleChannelAgent::SendThread(Platform::Thread_Win& thread, void*)
{
    const Transport::WaitObjectList waitObjects{&thread.GetStopEvent(), &m_channelClosed};
    ReopenBackOff backOff(GetChannelPrefix(), L"channel");
    thread.GetStartedEvent().Set();
    while (!thread.IsStopRequested()) {
        bool served = false;
        RunThreadBody(*this, thread, [&] { served = ServeConnection(thread, waitObjects, backOff); });
        if (served)
            continue;
        // Without the transport's link nothing opens again: the camera reports the loss, and its
        // owner closes it.
        if (!m_channel.IsConnected() || !RecoverFromFailure(thread))
            break;
        backOff.OpenFailed();
    }
    RunThreadBody(*this, thread, [&] { CloseConnection(true); });
    m_sendThreadEnded.Set();
}

void SingleChannelAgent::ReceiveThread(Platform::Thread_Win& thread, void*)
{
    const Transport::WaitObjectList waitObjects{&thread.GetStopEvent(), &m_channelClosed};
    thread.GetStartedEvent().Set();
    while (!thread.IsStopRequested()) {
        enum { kFailed, kServed, kEnded } outcome = kFailed;
        RunThreadBody(*this, thread, [&] {
            if (!AwaitConnection(thread)) {
                outcome = kEnded;
                return;
            }
            ReceiveMessages(thread, waitObjects);
            CloseConnection(false);
            outcome = kServed;
        });
        if (outcome == kEnded || (outcome == kFailed && !RecoverFromFailure(thread)))
            break;
    }
    RunThreadBody(*this, thread, [&] { CloseConnection(true); });
}

bool SingleChannelAgent::ServeConnection(Platform::Thread_Win& thread, const Transport::WaitObjectList& waitObjects,
                                         ReopenBackOff& backOff)
{
    if (!OpenConnection(thread, backOff))
        return false;
    backOff.LinkUp(Platform::GetTickMilliseconds());
    OnChannelOpened();
    // Ends when the thread is stopped, the channel closed or a write failed.
    RunSendLoop(m_sendQueue, m_channel, waitObjects, GetChannelPrefix());
    CloseConnection(false);
    backOff.LinkDown(Platform::GetTickMilliseconds());
    return true;
}

bool SingleChannelAgent::RecoverFromFailure(Platform::Thread_Win& thread)
{
    if (m_failurePolicy == kFailure_EndThreads || thread.IsStopRequested())
        return false;
    // The other thread learns of the failure from channel-closed and starts over as well.
    RunThreadBody(*this, thread, [&] { CloseConnection(false); });
    return true;
}

bool SingleChannelAgent::OpenConnection(Platform::Thread_Win& thread, const ReopenBackOff& backOff)
{
    CloseConnection(false);
    Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_openRequested};
    if (WaitForFirst(objects, 2, Transport::kNoTimeout) != 1)
        return false;
    // The agent's stop ends the pause at once; a lost link is not waited for.
    if (m_channel.IsConnected() && !backOff.WaitOut(thread.GetStopEvent()))
        return false;
    // Whatever was queued or learnt since the last close belongs to no connection.
    ResetConnection();
    if (m_channel.IsConnected() && TryOpenChannel()) {
        m_channelClosed.Reset();
        m_channelOpen.Set();
        return true;
    }
    CloseConnection(false);
    return false;
}

bool SingleChannelAgent::TryOpenChannel()
{
    try {
        return m_channel.Open() == Transport::kTransfer_Done;
    } catch (const Universal::UniversalError& error) {
        if (m_failurePolicy == kFailure_EndThreads)
            throw;
        // The camera refused the channel, or answered its open with what the host cannot take;
        // the channel has logged which. The owner hears the reason, and the open is tried again.
        PostError(error);
        return false;
    }
}

bool SingleChannelAgent::AwaitConnection(Platform::Thread_Win& thread)
{
    m_openRequested.Set();
    // The send thread's end counts as well as its stop request: once it is gone nobody opens.
    // Its end is an event of ours, not the thread object, whose handle Stop closes.
    Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_sendThread.GetStopEvent(),
                                                 &m_sendThreadEnded, &m_channelOpen};
    const std::uint32_t woken = WaitForFirst(objects, 4, Transport::kNoTimeout);
    m_openRequested.Reset();
    return woken == 3;
}

void SingleChannelAgent::ReceiveMessages(Platform::Thread_Win& thread, const Transport::WaitObjectList& waitObjects)
{
    const auto read = [&] {
        while (!thread.IsStopRequested() && !m_channelClosed.IsSet()) {
            CommonMessageHeader commonHeader{};
            if (ReadCommonMessageHeader(commonHeader, m_channel, waitObjects, Transport::kNoTimeout,
                                        GetChannelPrefix()) != Transport::kTransfer_Done)
                return;
            if (!DispatchReceivedMessage(commonHeader, waitObjects))
                return;
        }
    };
    if (m_failurePolicy == kFailure_EndThreads)
        read();
    else
        ReadCameraMessages(*this, GetChannelPrefix(), L"its channel is opened again", read);
}

} // namespace Vrex
} // namespace Quon
