#pragma once
// The machinery that the image-transfer and live-view agents share: the agent's two sub-channels
// of one channel, its six threads and their start and stop, the link reset and link-up, the
// receive loops, the send loop, and the delivery and notify loops, together with the receivers
// and the notify callback that every such agent has. The agent supplies its DataTransferReceiver
// (what it reads) and a Client (what its delivery and notify threads do beyond the common part).
//
// Threads ("<prefix>ctrl", "dlvr", "ntfy", "send", "rcv1", "rcv2"):
// - ctrl brings the link up (both channels opened), lets the receiver queue its link-up requests,
//   provides a buffer for each announced object and completes each finished one, and ends with
//   DataAbort a transfer that the camera leaves silent between messages for longer than its own
//   time-out (within a floor and a limit: the silence bound); it resets the link of a camera
//   that keeps back what it announced for as long (see the receiver's IsCameraStuckBeforeBegin);
//   when the link goes down it brings it up again. A camera that refuses or fails the channels'
//   open, or ends the link soon after each open, is tried again after a back-off that grows from
//   100 ms to a few seconds, while the agent runs and the transport's link is up; once the
//   transport's link is gone the ctrl thread stops the others (the camera's disconnect ends the
//   rest);
// - send writes the send queue on sub-channel 1 while the link is up;
// - rcv1 and rcv2 read messages from their sub-channel and hand them to the receiver; inside a
//   message each read ends once the camera has been silent for the silence bound, which costs
//   the link as a message that cannot be read does;
// - dlvr hands finished objects (and the client's own events) to the client;
// - ntfy serves the client's notify events.
// Any thread that sees the link fail (a failed read or write, or a message that cannot be read)
// resets it; the ctrl thread then brings it up again once the send and receive threads are parked
// (their ready events set).
//
// Ownership: the core owns its channels (started at construction, stopped at destruction) and
// threads, and clones of the receivers and the callback. The transports, the receiver, the send
// queue, the error owner and the client are not owned and must outlive the core: an agent
// declares the core after them, so that the core's destructor stops the threads first.
// Locks: the agent lock around start, stop and the setters, before the receiver lock (held while
// a receiver runs on dlvr) and the notify lock (held while the callback runs on ntfy).

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformSha256.h"
#include "QuonPlatformThread_Win.h"
#include "QuonUniversalErrorDispatcher.h"
#include "QuonUniversalFunPtr_Template.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalStdExceptionError.h"
#include "VrexAgentSendQueue.h"
#include "VrexChannel.h"
#include "VrexChannelTransport.h"
#include "VrexDataTransferReceiver.h"
#include "VrexImageReceivePackage.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace Quon {
namespace Vrex {

class DataTransferAgentCore {
public:
    // Called with (code, data); the codes are the agent's.
    using NotifyCallback = Universal::FunctionPtr2<void, std::uint32_t, const void*>;
    // Called with (object id, data, size, name).
    using ImageDataReceiver = Universal::FunctionPtr4<void, std::uint32_t, const void*, std::uint32_t, const wchar_t*>;

    // What the agent's delivery and notify threads do beyond the common part.
    class Client {
    public:
        // On dlvr: one finished object, oldest first. The package's buffer goes back to the pool
        // when the package is dropped, unless the client keeps a copy of its handle.
        virtual void DeliverPackage(ImageReceivePackage& package) = 0;
        // Further events of the dlvr thread, served after the package queue in this order.
        virtual Transport::WaitObjectList GetDeliveryEvents() { return {}; }
        virtual void ServeDeliveryEvent(std::uint32_t) {}
        // The events of the ntfy thread, served in this order.
        virtual Transport::WaitObjectList GetNotifyEvents() = 0;
        virtual void ServeNotifyEvent(std::uint32_t index) = 0;

    protected:
        ~Client() = default;
    };

    // Builds the channels `channel`.1 and `channel`.2 on the two transports and starts the
    // channels' own threads; no agent thread starts. `prefix` names the threads and starts every
    // log text ("Vrex ch4 ").
    DataTransferAgentCore(std::uint8_t channel, ChannelTransport& transport1, ChannelTransport& transport2,
                          const wchar_t* prefix, DataTransferReceiver& receiver, AgentSendQueue& sendQueue,
                          Universal::ErrorDispatcher& owner, Client& client);
    ~DataTransferAgentCore();
    DataTransferAgentCore(const DataTransferAgentCore&) = delete;
    DataTransferAgentCore& operator=(const DataTransferAgentCore&) = delete;

    // Probes the camera by opening and closing sub-channel 1, then starts the six threads; does
    // nothing while all run. A lost link leaves the agent stopped; an error of the open reaches
    // the caller.
    void Start();
    // Resets the link and ends the six threads, logging an error after every 10 s that one of
    // them does not stop.
    void Stop();
    // True while all six threads run.
    bool IsRunning();
    // True while the agent runs but its link is down and waits to be tried again: the last open
    // of its channels failed, or the camera ended a link soon after it came up. False while the
    // link is up or is being brought up for the first time since the agent started or the link
    // last stayed up.
    bool IsLinkDown() { return m_linkDown->IsSet(); }
    // Set while IsLinkDown holds, for waits that end when the link fails. Shared, so that a wait
    // may outlive the agent (the agent's owner destroys it while another thread still waits).
    std::shared_ptr<Platform::EventCondition_Win> GetLinkDownEvent() { return m_linkDown; }
    // Logs that `request` was not sent and throws ModuleError 0x650070: the agent's channels are
    // not connected to the camera's.
    [[noreturn]] void ThrowNotConnected(const wchar_t* request);

    // The floor and the limit of how long the camera may go without a word in a transfer or in a
    // message (see GetSilenceBound): 5 s and 60 s. A test lowers them so as not to wait that long; returns the
    // ones before.
    struct SilenceBounds {
        std::uint32_t floorMs;
        std::uint32_t limitMs;
    };
    static SilenceBounds SetSilenceBoundsForTesting(SilenceBounds bounds);

    void SetAuthDigest(const Platform::Sha256::Digest& digest);
    void SetChannelErrorCallback(const Universal::ErrorDispatcher::ErrorHandler& handler);
    // Under the agent lock and the notify lock.
    void SetNotifyCallback(const NotifyCallback& callback);
    // Stops the agent, then replaces the receiver under the receiver lock.
    void SetImageDataReceiver(const ImageDataReceiver& receiver);

    Platform::Mutex_Win& GetAgentLock() { return m_agentLock; }
    Platform::Mutex_Win& GetReceiverLock() { return m_receiverLock; }
    const wchar_t* GetPrefix() const { return m_prefix.GetString(); }

    // For the client, with the receiver lock held: calls the image-data receiver with the
    // package's bytes between two log lines; false when none is set. A receiver that throws is
    // logged and does not end the thread.
    bool CallImageDataReceiver(const ImageReceivePackage& package);
    // For the client, on ntfy: calls the notify callback, when set, under the notify lock.
    void CallNotifyCallback(std::uint32_t code, const void* data);
    // For the client, on dlvr: waits until `event` is set (by what the ntfy thread passes on);
    // false when the delivery thread is to stop, or the ntfy thread has ended, first.
    bool WaitForNotifyThread(Platform::EventCondition_Win& event);
    // Runs `call`; an error it throws is logged as an unexpected exception in `what` (a receiver
    // or callback of the client) and dropped.
    template <typename Call>
    void Contain(const wchar_t* what, Call&& call);

private:
    void ThreadCtrl(Platform::Thread_Win& thread, void* user);
    void ThreadDlvr(Platform::Thread_Win& thread, void* user);
    void ThreadNtfy(Platform::Thread_Win& thread, void* user);
    void ThreadSend(Platform::Thread_Win& thread, void* user);
    void ThreadRcv(Platform::Thread_Win& thread, void* user);

    void StopLocked();
    void StartThread(Platform::Thread_Win& thread, void (DataTransferAgentCore::*body)(Platform::Thread_Win&, void*),
                     void* user);
    void StopThread(Platform::Thread_Win& thread);
    // Closes both channels and forgets what came from the camera; with `stopThreads` also asks the
    // ctrl, send and receive threads to end.
    void LinkReset(bool stopThreads);
    // Forgets the camera's side: its status, the current transfer and the queued messages.
    void ClearLinkState();
    bool BringLinkUp(Platform::Thread_Win& thread);
    // BringLinkUp, with a failure of the open (the camera's refusal, a reply the host cannot take)
    // reported to the owner and the link reset: false then.
    bool TryBringLinkUp(Platform::Thread_Win& thread);
    // Provides the buffers and completes the transfers while the link is up, and ends a transfer
    // the camera leaves silent for longer than GetSilenceBound; returns when the link is to be
    // reset (it went down, the thread is to stop, or the camera keeps back what it announced).
    void RunTransfers(Platform::Thread_Win& thread);
    // How long a transfer in the camera's hands, or a message it has begun, may go without a word
    // of it: the longer time-out the camera gave for the two channels, within the floor and the
    // limit (SilenceBounds); kInfiniteTimeout in the host's debug mode.
    std::uint32_t GetSilenceBound();
    // Parks a send or receive thread until the link is up; false when it is to end instead.
    bool WaitForLink(Platform::Thread_Win& thread, Platform::EventCondition_Win& ready);
    void ReceiveMessages(Platform::Thread_Win& thread, Channel& channel);
    void ReportContainedError(const wchar_t* what, const Universal::WCharString& errorText);

    const Universal::WCharString m_prefix;
    Channel m_channel1;
    Channel m_channel2;
    DataTransferReceiver& m_receiver;
    AgentSendQueue& m_sendQueue;
    Universal::ErrorDispatcher& m_owner;
    Client& m_client;

    Platform::Mutex_Win m_agentLock;
    Platform::Mutex_Win m_receiverLock;
    Platform::Mutex_Win m_notifyLock;
    NotifyCallback m_notifyCallback;
    ImageDataReceiver m_imageDataReceiver;

    Platform::Thread_Win m_ctrlThread;
    Platform::Thread_Win m_dlvrThread;
    Platform::Thread_Win m_ntfyThread;
    Platform::Thread_Win m_sendThread;
    Platform::Thread_Win m_rcv1Thread;
    Platform::Thread_Win m_rcv2Thread;

    // Running is set while both channels are open; link-stop while they are not.
    Platform::EventCondition_Win m_running;
    Platform::EventCondition_Win m_linkStop;
    // See IsLinkDown.
    const std::shared_ptr<Platform::EventCondition_Win> m_linkDown = std::make_shared<Platform::EventCondition_Win>();
    // Set while the thread waits for the link to come up.
    Platform::EventCondition_Win m_sendReady;
    Platform::EventCondition_Win m_rcv1Ready;
    Platform::EventCondition_Win m_rcv2Ready;
};

template <typename Call>
void DataTransferAgentCore::Contain(const wchar_t* what, Call&& call)
{
    try {
        call();
    } catch (const Universal::UniversalError& error) {
        ReportContainedError(what, Universal::FormatErrorText(error, nullptr));
    } catch (const std::exception& exception) {
        ReportContainedError(what, Universal::FormatErrorText(Universal::StdExceptionError(exception), nullptr));
    }
}

} // namespace Vrex
} // namespace Quon
