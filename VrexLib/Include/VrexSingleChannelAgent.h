#pragma once
// The machinery of an agent that serves one channel of a camera with a send thread and a
// receive thread (device control, development, programming): the channel itself, the agent
// mutex, the two threads, the send queue, and the hand-over between the threads that opens and
// closes the channel's connection.
//
// The two threads share each connection through three manual-reset events. The receive thread
// asks for an open (open-requested) and waits; the send thread opens the channel, sets
// channel-open, queues what the agent sends first (OnChannelOpened) and sends queued messages
// until the channel closes; the receive thread reads messages and hands each to DispatchReceivedMessage.
// When either side fails (a read or a write, the camera closing the channel) the close step sets
// channel-closed, which ends the other side's waits; both go back and open the channel again. The
// send thread opens it again after the pause of a ReopenBackOff: at once after a connection that
// stayed up, longer and longer while connections end soon after they open or opens fail.
// When the channel cannot be opened or a thread body fails, the agent's failure policy decides
// (EnumFailurePolicy); so it does for a message that cannot be read.
//
// A derived agent adds its own messages (DispatchReceivedMessage), what it empties on every close
// (ResetConnectionState), and its Start and Stop made of the protected steps below. It must end
// the threads (StopChannelThreads) in its own destructor, before its part of the object goes.
// The agent owns its channel, threads and queue; the channel transport is the camera's and must
// outlive the agent. Log lines, error texts and thread names begin with the channel prefix
// ("Vrex ch2 ", with its trailing space): the threads are "<prefix>send" and "<prefix>recv".

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformSha256.h"
#include "QuonPlatformThread_Win.h"
#include "QuonUniversalErrorDispatcher.h"
#include "QuonUniversalWCharString.h"
#include "VrexChannel.h"
#include "VrexChannelTransport.h"
#include "VrexCommonMessageHeader.h"
#include "VrexReopenBackOff.h"
#include "VrexSendMessageCommand.h"
#include "VrexSendMessageQueue.h"
#include "VrexTransportPipeInterface.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Quon {
namespace Vrex {

class SingleChannelAgent : public Universal::ErrorDispatcher {
public:
    ~SingleChannelAgent() override;
    SingleChannelAgent(const SingleChannelAgent&) = delete;
    SingleChannelAgent& operator=(const SingleChannelAgent&) = delete;

    // The digest that the channel's OpenRequests carry.
    void SetAuthDigest(const Platform::Sha256::Digest& digest);
    // The agent's own callback, then the channel's, with the same handler.
    void SetErrorCallback(const ErrorHandler& handler) override;

protected:
    // What the threads do when the channel cannot be opened, a thread body throws, or a message
    // cannot be read.
    enum EnumFailurePolicy {
        // Both threads end; the agent stays stopped until it is started again.
        kFailure_EndThreads,
        // The error is posted and the channel opened again after the back-off, while the
        // transport's link is up; once it is gone the threads end (the camera reports the loss,
        // and its owner closes it). A refused open is posted as the camera's refusal, and a
        // message that cannot be read (a module error out of the receive path: the channel then
        // stands at no known message boundary) is logged as the camera's, posted, and ends the
        // connection as a failed read does.
        kFailure_Reopen,
    };

    // Creates everything, starts the channel's own threads (no open yet) and sets channel-closed;
    // no thread of the agent starts.
    SingleChannelAgent(std::uint8_t channel, std::uint8_t subChannel, ChannelTransport& transport,
                       const wchar_t* channelPrefix, EnumFailurePolicy failurePolicy = kFailure_EndThreads);

    // Handles one message whose common header was read and checked; the handler reads the rest of
    // it. False ends the connection (the channel is closed and opened again).
    virtual bool DispatchReceivedMessage(const CommonMessageHeader& commonHeader,
                                 const Transport::WaitObjectList& waitObjects) = 0;
    // Empties what the agent keeps for one connection, besides the send queue.
    virtual void ResetConnectionState() {}
    // Queues what the agent sends first on every new connection; runs on the send thread.
    virtual void OnChannelOpened() {}

    // The messages every agent handles alike: the Common error message (logged), and any other
    // message (logged as unknown, answered with a CommonError while the send thread runs, and
    // skipped; one that claims more than kMaxControlMessageSize throws ModuleError 0x650003).
    // False when the channel read failed.
    bool DispatchCommonOrUnknown(const CommonMessageHeader& commonHeader, const Transport::WaitObjectList& waitObjects);

    // Queues the request that `build` makes, when the send thread runs; otherwise drops it (and
    // builds nothing) with a plain log line naming `requestName`. A standard exception from
    // building is logged and thrown as StdExceptionError.
    void SubmitRequest(const wchar_t* requestName, const std::function<std::unique_ptr<SendMessageCommand>()>& build);

    // Start and stop steps.
    // Opens and closes the channel to learn whether the camera accepts it: false while the channel
    // is offline; a refusal by the camera (module 350) or another failure throws.
    bool ProbeChannel();
    // Starts the send thread, then the receive thread, each waiting until its body runs.
    void StartChannelThreads();
    bool AreChannelThreadsRunning();
    bool IsSendThreadRunning() { return m_sendThread.IsRunning(); }
    // The close step: with `stopThreads` asks both threads to end, first, so that neither starts
    // over; then ends the connection (channel-closed set, channel closed, send queue and
    // connection state emptied).
    void CloseConnection(bool stopThreads);
    // Waits for the send thread and then the receive thread to end and forgets them.
    void JoinChannelThreads();
    // CloseConnection(true), then JoinChannelThreads.
    void StopChannelThreads();
    // Asks a thread to stop, waits 10 s at a time (with an error line after each wait that does
    // not end it) and forgets it. On the thread itself only the stop request is set.
    static void StopThread(Platform::Thread_Win& thread);

    Channel& GetChannel() { return m_channel; }
    SendMessageQueue& GetSendQueue() { return m_sendQueue; }
    // Set while the threads' connection is open, and while it is not.
    Platform::EventCondition_Win& GetChannelOpenEvent() { return m_channelOpen; }
    Platform::EventCondition_Win& GetChannelClosedEvent() { return m_channelClosed; }
    // Set while the send thread does not run (waited on in place of the thread object, whose
    // handle Stop closes).
    Platform::EventCondition_Win& GetSendThreadEndedEvent() { return m_sendThreadEnded; }
    Platform::BaseEventCondition& GetSendStopEvent() { return m_sendThread.GetStopEvent(); }
    Platform::BaseEventCondition& GetReceiveStopEvent() { return m_receiveThread.GetStopEvent(); }
    Platform::Mutex_Win& GetAgentMutex() { return m_agentMutex; }
    const wchar_t* GetChannelPrefix() const { return m_prefix.GetString(); }

private:
    void SendThread(Platform::Thread_Win& thread, void* user);
    void ReceiveThread(Platform::Thread_Win& thread, void* user);
    // The send thread's open step, after the back-off's pause: true once the channel is open.
    bool OpenConnection(Platform::Thread_Win& thread, const ReopenBackOff& backOff);
    // The send thread's side of one connection: false when the channel could not be opened.
    bool ServeConnection(Platform::Thread_Win& thread, const Transport::WaitObjectList& waitObjects,
                         ReopenBackOff& backOff);
    // Channel::Open; under kFailure_Reopen what it throws is posted and counts as a failed open.
    bool TryOpenChannel();
    // After a failed open or a thread body that threw: false when the thread is to end; otherwise
    // the connection is closed, and the send thread opens it again after the back-off.
    bool RecoverFromFailure(Platform::Thread_Win& thread);
    // The receive thread's side: asks for the open and waits for it; false when a thread stops.
    bool AwaitConnection(Platform::Thread_Win& thread);
    // Until a read fails or the connection ends; a message that cannot be read ends it too under
    // kFailure_Reopen.
    void ReceiveMessages(Platform::Thread_Win& thread, const Transport::WaitObjectList& waitObjects);
    void ResetConnection();

    const Universal::WCharString m_prefix;
    const EnumFailurePolicy m_failurePolicy;
    Channel m_channel;
    Platform::Mutex_Win m_agentMutex;
    Platform::Thread_Win m_sendThread;
    Platform::Thread_Win m_receiveThread;
    // Set while the send thread does not run.
    Platform::EventCondition_Win m_sendThreadEnded;
    Platform::EventCondition_Win m_channelOpen;
    Platform::EventCondition_Win m_channelClosed;
    Platform::EventCondition_Win m_openRequested;
    SendMessageQueue m_sendQueue;
};

} // namespace Vrex
} // namespace Quon
