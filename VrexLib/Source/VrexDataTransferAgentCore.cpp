#include "VrexDataTransferAgentCore.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "VrexMessage.h"
#include "VrexReopenBackOff.h"
#include "VrexSilenceBoundChannelStream.h"
#include "VrexThreadBody.h"
#include "VrexWaitForFirst.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Quon {
namespace Vrex {

namespace {

const std::uint32_t kStopWaitMs = 10000;
const std::uint32_t kReadyPollMs = 100;

Universal::WCharString ThreadName(const wchar_t* prefix, const wchar_t* role)
{
    return Universal::WCharString(Universal::FormatString(L"%ls%ls", prefix, role).GetString());
}

// How long a transfer in the camera's hands may go without a word of it (see RunTransfers): the
// time-out the camera gave for its channels, but at least the floor, so that a camera that gives
// little is not cut off by a passing delay of the host's, and at most the limit, so that one that
// asks for no limit still cannot hold image transfer or live view for good.
std::atomic<std::uint32_t> g_silenceFloorMs{5000};
std::atomic<std::uint32_t> g_silenceLimitMs{60000};

} // namespace

DataTransferAgentCore::DataTransferAgentCore(std::uint8_t channel, ChannelTransport& transport1,
                                             ChannelTransport& transport2, const wchar_t* prefix,
                                             DataTransferReceiver& receiver, AgentSendQueue& sendQueue,
                                             Universal::ErrorDispatcher& owner, Client& client)
    : m_prefix(prefix), m_channel1(channel, 1, transport1), m_channel2(channel, 2, transport2), m_receiver(receiver),
      m_sendQueue(sendQueue), m_owner(owner), m_client(client),
      m_ctrlThread(ThreadName(prefix, L"ctrl").GetString()), m_dlvrThread(ThreadName(prefix, L"dlvr").GetString()),
      m_ntfyThread(ThreadName(prefix, L"ntfy").GetString()), m_sendThread(ThreadName(prefix, L"send").GetString()),
      m_rcv1Thread(ThreadName(prefix, L"rcv1").GetString()), m_rcv2Thread(ThreadName(prefix, L"rcv2").GetString())
{
    m_linkStop.Set();
    m_channel1.Start();
    m_channel2.Start();
}

DataTransferAgentCore::~DataTransferAgentCore()
{
    Stop();
}

DataTransferAgentCore::SilenceBounds DataTransferAgentCore::SetSilenceBoundsForTesting(SilenceBounds bounds)
{
    return SilenceBounds{g_silenceFloorMs.exchange(bounds.floorMs), g_silenceLimitMs.exchange(bounds.limitMs)};
}

void DataTransferAgentCore::Start()
{
    Platform::ScopedLock lock(m_agentLock);
    if (IsRunning())
        return;
    StopLocked();
    // Opening proves that the camera accepts the channel; the ctrl thread opens it for real.
    if (m_channel1.Open() != 0)
        return;
    m_channel1.Close();
    try {
        StartThread(m_ntfyThread, &DataTransferAgentCore::ThreadNtfy, nullptr);
        StartThread(m_ctrlThread, &DataTransferAgentCore::ThreadCtrl, nullptr);
        StartThread(m_sendThread, &DataTransferAgentCore::ThreadSend, nullptr);
        StartThread(m_rcv1Thread, &DataTransferAgentCore::ThreadRcv, reinterpret_cast<void*>(std::uintptr_t{1}));
        StartThread(m_rcv2Thread, &DataTransferAgentCore::ThreadRcv, reinterpret_cast<void*>(std::uintptr_t{2}));
        StartThread(m_dlvrThread, &DataTransferAgentCore::ThreadDlvr, nullptr);
    } catch (...) {
        // Threads that did start do not outlive a failed start.
        StopLocked();
        throw;
    }
    if (!IsRunning())
        StopLocked();
}

void DataTransferAgentCore::Stop()
{
    Platform::ScopedLock lock(m_agentLock);
    StopLocked();
}

bool DataTransferAgentCore::IsRunning()
{
    return m_ntfyThread.IsRunning() && m_ctrlThread.IsRunning() && m_sendThread.IsRunning() &&
           m_rcv1Thread.IsRunning() && m_rcv2Thread.IsRunning() && m_dlvrThread.IsRunning();
}

void DataTransferAgentCore::ThrowNotConnected(const wchar_t* request)
{
    const Universal::FormatString context(L"%lschannels are not connected to the camera.", GetPrefix());
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorNotConnected, context.GetString()),
                                      L"%ls not sent.", request);
}

void DataTransferAgentCore::SetAuthDigest(const Platform::Sha256::Digest& digest)
{
    m_channel1.SetAuthDigest(digest);
    m_channel2.SetAuthDigest(digest);
}

void DataTransferAgentCore::SetChannelErrorCallback(const Universal::ErrorDispatcher::ErrorHandler& handler)
{
    m_channel1.SetErrorCallback(handler);
    m_channel2.SetErrorCallback(handler);
}

void DataTransferAgentCore::SetNotifyCallback(const NotifyCallback& callback)
{
    Platform::ScopedLock lock(m_agentLock);
    Platform::ScopedLock notifyLock(m_notifyLock);
    m_notifyCallback = callback;
}

void DataTransferAgentCore::SetImageDataReceiver(const ImageDataReceiver& receiver)
{
    Stop();
    Platform::ScopedLock lock(m_receiverLock);
    m_imageDataReceiver = receiver;
}

bool DataTransferAgentCore::CallImageDataReceiver(const ImageReceivePackage& package)
{
    if (m_imageDataReceiver.IsEmpty())
        return false;
    Universal::LogInfo(L"%lscalling image receiver.", GetPrefix());
    Contain(L"image receiver", [&] {
        m_imageDataReceiver.Invoke(package.imageId, package.buffer.GetData(), static_cast<std::uint32_t>(package.size),
                                   package.fileName.GetString());
    });
    Universal::LogInfo(L"%lsimage receiver returned.", GetPrefix());
    return true;
}

void DataTransferAgentCore::CallNotifyCallback(std::uint32_t code, const void* data)
{
    Platform::ScopedLock lock(m_notifyLock);
    if (m_notifyCallback.IsEmpty())
        return;
    Contain(L"notify callback", [&] { m_notifyCallback.Invoke(code, data); });
}

bool DataTransferAgentCore::WaitForNotifyThread(Platform::EventCondition_Win& event)
{
    Platform::BaseWaitObject* const objects[] = {&event, &m_dlvrThread.GetStopEvent(), &m_ntfyThread};
    return WaitForFirst(objects, 3, Platform::kInfiniteTimeout) == 0;
}

void DataTransferAgentCore::ReportContainedError(const wchar_t* what, const Universal::WCharString& errorText)
{
    const Universal::FormatString context(L"%ls%ls", GetPrefix(), what);
    Universal::LogUniversalError(Universal::ModuleError(Universal::kErrorUnexpectedException, context.GetString()),
                                 L"%ls", errorText.GetString());
}

void DataTransferAgentCore::StopLocked()
{
    LinkReset(true);
    m_dlvrThread.GetStopEvent().Set();
    m_ntfyThread.GetStopEvent().Set();
    for (Platform::Thread_Win* thread :
         {&m_sendThread, &m_rcv1Thread, &m_rcv2Thread, &m_ctrlThread, &m_dlvrThread, &m_ntfyThread})
        StopThread(*thread);
    // A stopped agent is not down: it is off until it starts again.
    m_linkDown->Reset();
}

void DataTransferAgentCore::StartThread(Platform::Thread_Win& thread,
                                        void (DataTransferAgentCore::*body)(Platform::Thread_Win&, void*), void* user)
{
    const Universal::MemberFunctionObject2<DataTransferAgentCore, void, Platform::Thread_Win&, void*> binding(this, body);
    thread.Start(&binding, user, Platform::kInfiniteTimeout);
}

void DataTransferAgentCore::StopThread(Platform::Thread_Win& thread)
{
    if (thread.IsCurrentThread()) {
        // A receiver that stops its own agent: the thread ends when the receiver returns.
        thread.GetStopEvent().Set();
        return;
    }
    while (!thread.Stop(kStopWaitMs))
        Universal::LogError(L"Thread '%ls' taking an unexpectedly long time to stop.", thread.GetName().GetString());
    thread.Terminate();
}

void DataTransferAgentCore::LinkReset(bool stopThreads)
{
    // The stop requests go first: the ctrl thread, woken by link-stop, must find its stop
    // requested, or it would bring the link up again (and send the host's side to the camera)
    // while the agent stops.
    if (stopThreads) {
        m_ctrlThread.GetStopEvent().Set();
        m_sendThread.GetStopEvent().Set();
        m_rcv1Thread.GetStopEvent().Set();
        m_rcv2Thread.GetStopEvent().Set();
    }
    m_running.Reset();
    m_linkStop.Set();
    m_channel2.Close();
    m_channel1.Close();
    ClearLinkState();
}

void DataTransferAgentCore::ClearLinkState()
{
    m_receiver.OnLinkReset();
    m_receiver.ResetTransfer();
    m_sendQueue.Queue().Clear();
}

bool DataTransferAgentCore::BringLinkUp(Platform::Thread_Win& thread)
{
    LinkReset(false);
    // The send and receive threads must have left the old link before the new one is opened.
    while (!(m_sendReady.IsSet() && m_rcv1Ready.IsSet() && m_rcv2Ready.IsSet())) {
        if (Platform::Wait(&thread.GetStopEvent(), kReadyPollMs))
            return false;
    }
    ClearLinkState();
    if (!m_channel1.IsConnected() || !m_channel2.IsConnected() || m_channel1.Open() != 0 || m_channel2.Open() != 0) {
        LinkReset(false);
        return false;
    }
    m_linkDown->Reset();
    m_linkStop.Reset();
    m_running.Set();
    return true;
}

bool DataTransferAgentCore::TryBringLinkUp(Platform::Thread_Win& thread)
{
    try {
        return BringLinkUp(thread);
    } catch (const Universal::UniversalError& error) {
        m_owner.PostError(error);
    } catch (const std::exception& exception) {
        m_owner.PostError(Universal::StdExceptionError(exception));
    }
    // The channel that did open goes again.
    LinkReset(false);
    return false;
}

void DataTransferAgentCore::RunTransfers(Platform::Thread_Win& thread)
{
    Platform::EventCondition_Win& stateChanged = m_receiver.GetStateChangedEvent();
    const Transport::WaitObjectList waitObjects = {&thread.GetStopEvent(), &m_linkStop, &stateChanged};
    while (!thread.IsStopRequested() && !m_linkStop.IsSet()) {
        // Reset before looking, so that a change after the look ends the wait below.
        stateChanged.Reset();
        switch (m_receiver.GetState()) {
        case DataTransferReceiver::kState_Begin:
            m_receiver.ProvideBuffer(waitObjects);
            break;
        case DataTransferReceiver::kState_End:
            m_receiver.CompleteTransfer();
            break;
        default: {
            // While a transfer is in the camera's hands the wait ends in time to end it, should
            // the camera fall silent, and while none is, in time to find a camera that keeps
            // back what it announced; otherwise only a change of state ends it.
            std::uint32_t nextCheckMs = Platform::kInfiniteTimeout;
            const std::uint64_t nowMs = Platform::GetTickMilliseconds();
            const std::uint32_t boundMs = GetSilenceBound();
            m_receiver.EndSilentTransfer(nowMs, boundMs, nextCheckMs);
            // A camera that waits for what the host never took sends again on a new link.
            if (m_receiver.IsCameraStuckBeforeBegin(nowMs, boundMs, nextCheckMs))
                return;
            WaitForFirst(waitObjects.data(), static_cast<std::uint32_t>(waitObjects.size()), nextCheckMs);
            break;
        }
        }
    }
}

std::uint32_t DataTransferAgentCore::GetSilenceBound()
{
    // The host's debug mode waits for the camera without limit, as its other waits do.
    if (m_channel1.AreTimeoutsOff())
        return Platform::kInfiniteTimeout;
    const std::uint32_t cameraMs = std::max(m_channel1.GetCameraTimeout(), m_channel2.GetCameraTimeout());
    return std::min(std::max(cameraMs, g_silenceFloorMs.load()), g_silenceLimitMs.load());
}

bool DataTransferAgentCore::WaitForLink(Platform::Thread_Win& thread, Platform::EventCondition_Win& ready)
{
    Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent(), &m_ctrlThread.GetStopEvent(), &m_ctrlThread,
                                                 &m_running};
    ready.Set();
    const std::uint32_t woken = WaitForFirst(objects, 4, Platform::kInfiniteTimeout);
    ready.Reset();
    return woken == 3;
}

void DataTransferAgentCore::ReceiveMessages(Platform::Thread_Win& thread, Channel& channel)
{
    const Transport::WaitObjectList waitObjects = {&thread.GetStopEvent(), &m_linkStop};
    ReadCameraMessages(m_owner, GetPrefix(), L"its channels are opened again", [&] {
        while (!thread.IsStopRequested() && !m_linkStop.IsSet()) {
            CommonMessageHeader commonHeader;
            if (ReadCommonMessageHeader(commonHeader, channel, waitObjects, Transport::kNoTimeout, GetPrefix()) !=
                Transport::kTransfer_Done)
                return;
            // Between messages the camera may be silent for as long as it likes; inside one, no
            // longer than the bound.
            SilenceBoundChannelStream message(channel, GetSilenceBound(), commonHeader, GetPrefix());
            if (!m_receiver.HandleMessage(commonHeader, message, waitObjects))
                return;
        }
    });
}

void DataTransferAgentCore::ThreadCtrl(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    RunThreadBody(m_owner, thread, [&] {
        ReopenBackOff backOff(GetPrefix(), L"channels");
        while (!thread.IsStopRequested()) {
            if (backOff.GetDelayMs() != 0) {
                m_linkDown->Set();
                // The agent's stop ends the wait at once.
                if (!backOff.WaitOut(thread.GetStopEvent()))
                    break;
            }
            if (!TryBringLinkUp(thread)) {
                // Without the transport's link there is nothing to try again: the camera reports
                // the loss, and its owner closes it.
                if (thread.IsStopRequested() || !m_channel1.IsConnected() || !m_channel2.IsConnected())
                    break;
                backOff.OpenFailed();
                continue;
            }
            backOff.LinkUp(Platform::GetTickMilliseconds());
            m_receiver.OnLinkUp();
            RunTransfers(thread);
            LinkReset(false);
            backOff.LinkDown(Platform::GetTickMilliseconds());
        }
    });
    RunThreadBody(m_owner, thread, [&] { LinkReset(true); });
}

void DataTransferAgentCore::ThreadSend(Platform::Thread_Win& thread, void*)
{
    m_sendQueue.SetOpen(true);
    thread.GetStartedEvent().Set();
    RunThreadBody(m_owner, thread, [&] {
        const Transport::WaitObjectList waitObjects = {&thread.GetStopEvent(), &m_linkStop};
        while (WaitForLink(thread, m_sendReady)) {
            // A failed write loses the link; the error is reported and the link brought up again.
            RunThreadBody(m_owner, thread,
                          [&] { RunSendLoop(m_sendQueue.Queue(), m_channel1, waitObjects, GetPrefix()); });
            LinkReset(false);
        }
    });
    RunThreadBody(m_owner, thread, [&] { LinkReset(true); });
    m_sendQueue.SetOpen(false);
}

void DataTransferAgentCore::ThreadRcv(Platform::Thread_Win& thread, void* user)
{
    const auto subChannel = reinterpret_cast<std::uintptr_t>(user);
    QUON_ASSERT((subChannel == 1) || (subChannel == 2));
    Channel& channel = subChannel == 1 ? m_channel1 : m_channel2;
    Platform::EventCondition_Win& ready = subChannel == 1 ? m_rcv1Ready : m_rcv2Ready;
    thread.GetStartedEvent().Set();
    RunThreadBody(m_owner, thread, [&] {
        while (WaitForLink(thread, ready)) {
            // A message that cannot be read leaves the channel at no known message boundary: like
            // a failed read, it costs the link, not the agent, and the ctrl thread opens the
            // channels again.
            RunThreadBody(m_owner, thread, [&] { ReceiveMessages(thread, channel); });
            LinkReset(false);
        }
    });
    RunThreadBody(m_owner, thread, [&] { LinkReset(true); });
}

void DataTransferAgentCore::ThreadDlvr(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    RunThreadBody(m_owner, thread, [&] {
        Transport::WaitObjectList objects = {&thread.GetStopEvent(), &m_receiver.GetPackageEvent()};
        const Transport::WaitObjectList clientEvents = m_client.GetDeliveryEvents();
        objects.insert(objects.end(), clientEvents.begin(), clientEvents.end());
        for (;;) {
            const std::uint32_t woken =
                WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), Platform::kInfiniteTimeout);
            if (woken == 0)
                return;
            if (woken == 1) {
                ImageReceivePackage package;
                if (m_receiver.PopPackage(package))
                    m_client.DeliverPackage(package);
            } else {
                m_client.ServeDeliveryEvent(woken - 2);
            }
        }
    });
}

void DataTransferAgentCore::ThreadNtfy(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    RunThreadBody(m_owner, thread, [&] {
        Transport::WaitObjectList objects = {&thread.GetStopEvent()};
        const Transport::WaitObjectList clientEvents = m_client.GetNotifyEvents();
        objects.insert(objects.end(), clientEvents.begin(), clientEvents.end());
        for (;;) {
            const std::uint32_t woken =
                WaitForFirst(objects.data(), static_cast<std::uint32_t>(objects.size()), Platform::kInfiniteTimeout);
            if (woken == 0)
                return;
            m_client.ServeNotifyEvent(woken - 1);
        }
    });
}

} // namespace Vrex
} // namespace Quon
