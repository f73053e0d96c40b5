#pragma once
// One logical connection (channel and sub-channel) to a camera over a ChannelTransport. Its state
// thread runs the open, close and ping handshake; its receive thread takes the channel's packets
// from the transport (two buffers, so the next packet is read while the current one is handled);
// the agent that owns the channel reads and writes a byte stream through the blocking Read and
// Write. Every OpenRequest carries the SHA-256 digest of the client's authentication code; a
// refusal by the camera becomes a module-350 error.
//
// The channel owns its threads and buffers; the transport is not owned and must outlive it.
// Lock order: the API mutex before the state mutex; the reader and open-result mutexes are leaves
// (the transport's record mutex is held when the reader mutex is taken on the pipe's reader
// thread).
//
// Data in the Open state takes a short way when it can: the channel is the packet sink of its
// transport record, and a Data packet with no packet of the channel still on its way through the
// receive and state threads is delivered on the pipe's reader thread, to the Read that waits for
// it and, what no Read wants yet, into the channel's kept Data (up to 256 KiB), from which the
// next Reads take it without waiting. With the kept Data full, the reader thread waits for Reads
// to take some: a channel without a reader holds up its pipe. Every other packet, and Data behind
// it, goes through the receive and state threads, so packets keep their order with each other
// and with the state changes they cause; such a packet also waits until the kept Data ahead of
// it has been read, as it waited behind a Data packet that waited for a Read. While a Read waits
// and only Data is queued, the reader thread waits for the state thread to deliver it, which
// takes no help from anyone, so that the packets behind take the short way again. Both ways
// apply the same checks (CheckReceivedPacket).
//
// A channel whose owner reads only at times of its own (the replies to its requests) may have
// the Data that no Read waits for dropped instead of kept (SetUnreadDataDropped), so that a
// camera that sends it more than it keeps cannot hold up the pipe. The first drop of a
// connection is logged, and the bytes dropped are counted and logged when the connection ends.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformSha256.h"
#include "QuonPlatformThread_Win.h"
#include "QuonUniversalErrorDispatcher.h"
#include "QuonUniversalModuleError.h"
#include "VrexChannelStreamInterface.h"
#include "VrexChannelTransport.h"
#include "VrexPacketSinkInterface.h"
#include "VrexReceivedPacketCheck.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Quon {
namespace Vrex {

class Channel : public Universal::ErrorDispatcher, public ChannelStreamInterface, private PacketSinkInterface {
public:
    enum EnumChannelState : std::uint32_t {
        kChannelState_Offline = 0,
        kChannelState_Closed = 1,
        kChannelState_OpenSend = 2,
        kChannelState_OpenReceive = 3,
        kChannelState_Open = 4,
        kChannelState_CloseSend = 5,
        kChannelState_CloseReceive = 6,
    };

    // The camera's refusals of an open that its owner tells apart (refusal statuses 5 and 6): its
    // limit of open connections is reached; the authentication code is missing or wrong.
    static constexpr std::uint32_t kRefusal_ConnectionLimit = 0x15E000Fu;
    static constexpr std::uint32_t kRefusal_AuthenticationCode = 0x15E0010u;

    // What an error that Open threw says of the camera, for an owner that tells its client why a
    // channel did not open.
    enum EnumOpenFailure {
        kOpenFailure_ConnectionLimit,    // refusal status 5
        kOpenFailure_AuthenticationCode, // refusal status 6
        // The camera's answer ended the open: another refusal status, an ErrorReply, or an
        // answer the host could not take.
        kOpenFailure_Answer,
        // The camera left every attempt unanswered.
        kOpenFailure_Unanswered,
        // None of the camera's doing: a fault of the host's own.
        kOpenFailure_Host,
    };
    static EnumOpenFailure ClassifyOpenFailure(const Universal::ModuleError& error);

    // Creates everything and starts no thread.
    Channel(std::uint8_t channel, std::uint8_t subChannel, ChannelTransport& transport);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Registers the channel with its transport and starts its receive and state threads.
    void Start();
    // Closes the channel, unregisters it and ends its threads; Start may follow.
    void Stop();
    // 0 once open, 4 when the channel is or went offline; a refusal or failure throws: module 350
    // errors 11 to 16 for refusal statuses 1 to 6 and 21 to 28 for the camera's ErrorReply codes
    // 1 to 8 (0x6500CA for a status or code beyond them), ModuleError 0x650003 when the host
    // refused the camera's answer and 0x6500CF when the camera left the open unanswered. Those
    // are logged as the camera's errors, and their text says what the camera did.
    std::int32_t Open();
    // Asks the state thread to close and waits for it.
    void Close();

    // Blocking byte-stream transfers; statuses as EnumTransferStatus (1 also when the receive
    // thread ended while the channel still looked open). Only one Read at a time, with at most
    // 12 abort objects. A Read reports the end of the connection it read from (3) once, also
    // when the channel, closed by the camera, opened again by itself before that Read began:
    // its owner learns that the stream started over. Open starts a connection with nothing to
    // report.
    std::int32_t Read(void* buffer, std::uint32_t size, const Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override;
    std::int32_t Write(const void* data, std::uint32_t size, const Transport::WaitObjectList& abort,
                       std::uint32_t* bytesWritten, std::uint32_t timeoutMs) override;

    // The digest that the next OpenRequest carries.
    void SetAuthDigest(const Platform::Sha256::Digest& digest);
    // Whether Data that no Read waits for is dropped rather than kept for the next Reads (kept
    // unless this says otherwise). Switching to dropping also drops what is kept, unless a Read
    // is under way. A dropping channel never holds up the pipe; a Read still gets what arrives
    // while it waits.
    void SetUnreadDataDropped(bool dropped);
    // The client's debug flag: with it the channel's time-outs are off. Only the host decides
    // this; the debug flag of a camera's OpenReply is logged and changes nothing.
    void SetDebug(bool debug);

    bool IsOpen();
    bool IsConnected();
    bool IsInitialized() const { return m_initialized; }
    std::uint32_t GetState() const { return m_state; }
    // The largest Data payload the camera accepts, as negotiated.
    std::uint16_t GetMaximumPayload() const { return m_maxPayload; }
    // The time-out the camera gave in its last accepted OpenReply, in milliseconds (0 before one):
    // how long it may take to answer on the channel.
    std::uint32_t GetCameraTimeout() const { return m_cameraTimeoutMs; }
    // Whether the host's debug mode has switched the time-outs on the channel's transport off.
    bool AreTimeoutsOff() { return m_transport.AnyDebug(); }

    // Throw ModuleError 0x650069, 0x65006B or 0x650070 when the channel is not initialized, not
    // open or not connected.
    void CheckInitialized();
    void CheckOpen();
    void CheckConnected();

    static const wchar_t* GetStateName(std::uint32_t state);

private:
    enum EnumOpenResult : std::uint32_t {
        kOpenResult_OpenReply = 0,
        kOpenResult_ErrorReply = 1,
        kOpenResult_Timeout = 2,
        // The host refused a packet of the camera's while opening, with the ErrorReply code kept.
        kOpenResult_HostRefusal = 3,
        kOpenResult_None = 0xFFFFFFFFu,
    };
    enum EnumOpenOutcome { kOpenOutcome_Success, kOpenOutcome_Retry };
    enum EnumReadStart { kReadStart_Done, kReadStart_Waiting, kReadStart_Closed };
    class HeldPacket;
    class BufferedData;

    void EnterState(std::uint32_t state);

    void StateThread(Platform::Thread_Win& thread, void* user);
    void ReceiveThread(Platform::Thread_Win& thread, void* user);
    void RunStateHandler(Platform::Thread_Win& thread);
    void HandleOffline(Platform::Thread_Win& thread);
    void HandleClosed(Platform::Thread_Win& thread);
    void HandleOpenSend(Platform::Thread_Win& thread);
    void HandleOpen(Platform::Thread_Win& thread);
    void HandleCloseSend(Platform::Thread_Win& thread);
    void HandleCloseReceive();
    // Acts on what woke a handler: a stop request enters Offline, the packet at `packetIndex` is
    // checked and handled as the state says (CheckReceivedPacket).
    void HandleWoken(Platform::Thread_Win& thread, std::uint32_t woken, std::uint32_t packetIndex);
    // Waits for a state handler's objects; a time-out while in debug mode waits on without one.
    // The end of the receive thread, after which no reply can come, counts as the time-out.
    std::uint32_t WaitWithReplyTimeout(Platform::BaseWaitObject* const* objects, std::uint32_t count,
                                       std::uint32_t timeoutMs, const wchar_t* ignoringFormat);

    // Answers a packet that failed its checks with the verdict's ErrorReply (and a CloseRequest
    // when the verdict says so) and logs a good one; false when the packet is dropped.
    bool AcceptReceivedPacket(const ReceivedPacketVerdict& verdict, const std::uint8_t* packet);
    void LogReceivedPacket(const ReceivedPacketVerdict& verdict);
    void ProcessOpenReply(const ReceivedPacketVerdict& verdict, const std::uint8_t* packet);
    void HandleErrorReply(std::uint8_t code);
    void DeliverData(Platform::Thread_Win& thread, const std::uint8_t* packet);
    // Copies up to `available` bytes into the pending Read, as many as it still wants, and
    // completes it when it wants no more; under the reader mutex. Returns the count copied.
    std::uint32_t CopyToReader(const std::uint8_t* bytes, std::uint32_t available);

    // The pipe's reader thread offers every packet of the channel here first.
    bool TakePacket(const std::uint8_t* packet, const Transport::WaitObjectList& abort) override;
    // Delivers a Data packet on the pipe's reader thread when the Open state would deliver it
    // now: to the waiting Read, and what no Read wants yet into the kept Data, waiting for room
    // there when it must. False leaves the packet to the state thread.
    bool DeliverDataDirectly(const std::uint8_t* packet, const Transport::WaitObjectList& abort);
    // Drops the Data kept for Reads; the second under the reader mutex.
    void ClearBufferedData();
    void ClearBufferedDataLocked();
    // Counts Data that no Read wanted and the channel dropped; under the reader mutex. True for
    // the first drop of the connection, which the caller logs (LogFirstDrop) once it has let go
    // of the mutex.
    bool CountDroppedLocked(std::uint32_t count);
    void LogFirstDrop();
    // The Open state has ended: its kept Data goes, and the next Read reports the end.
    void EndOpenConnection();
    // A Read that returns "closed" has told its owner of the end of the connection.
    std::int32_t ReportClosed();
    // True once no packet is queued for the state thread; false, at once, when that would take
    // more than the state thread's delivery of Data into a waiting Read, or when the channel or
    // the transport is giving up.
    bool AwaitQueueDrained(const Transport::WaitObjectList& abort);

    bool SendControlPacket(std::uint8_t packetType);
    bool SendPingReply(std::uint8_t pingId);
    bool SendPacket(const std::uint8_t* packet);
    void SendErrorReply(std::uint32_t code, const std::uint8_t* packet, bool withClose);

    void RecordOpenResult(std::uint32_t kind, std::uint32_t value);
    void ClearOpenResult();
    EnumOpenOutcome EvaluateOpenResult(bool retryAllowed);
    void StopThread(Platform::Thread_Win& thread, Platform::EventCondition_Win& endedEvent);
    // Makes the Read active and gives it the Data kept before it: done when that was all it
    // wants, closed when the kept Data was dropped meanwhile, else waiting for the rest with
    // `taken` bytes in place. Only one Read at a time (ModuleError 0x650067).
    EnumReadStart StartRead(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& taken);

    const std::uint8_t m_channel;
    const std::uint8_t m_subChannel;
    ChannelTransport& m_transport;

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_clientDebug{false};
    std::atomic<std::uint16_t> m_maxPayload;
    std::atomic<std::uint32_t> m_cameraTimeoutMs{0};
    // The shift of the alignment the camera pads its packets to, from its last OpenReply whose
    // alignment was usable; written by the state thread.
    std::atomic<std::uint8_t> m_receiveShift{0};

    Platform::Sha256::Digest m_authDigest{};
    std::atomic_flag m_digestSpin = ATOMIC_FLAG_INIT;

    Platform::Mutex_Win m_apiMutex;
    Platform::Mutex_Win m_stateMutex;
    std::atomic<std::uint32_t> m_state{kChannelState_Offline};
    Platform::EventCondition_Win m_offline;
    Platform::EventCondition_Win m_notOffline;
    Platform::EventCondition_Win m_closed;
    Platform::EventCondition_Win m_open;

    Platform::EventCondition_Win m_startRequested;
    Platform::EventCondition_Win m_stopRequested;
    Platform::EventCondition_Win m_openRequested;
    Platform::EventCondition_Win m_closeRequested;

    Platform::Thread_Win m_stateThread;
    Platform::Thread_Win m_receiveThread;
    // Set while the thread does not run; waited on in place of the thread objects.
    Platform::EventCondition_Win m_stateThreadEnded;
    Platform::EventCondition_Win m_receiveThreadEnded;

    std::unique_ptr<std::uint8_t[]> m_receiveBuffers;
    // Packets that the pipe's reader thread handed to the receive thread and the state thread is
    // not yet done with, the state changes they cause included. Raised by the reader thread only,
    // so while it is 0 no packet of the channel is ahead of the one the reader thread holds.
    std::atomic<std::uint32_t> m_queuedPackets{0};
    // Those of them that are not Data.
    std::atomic<std::uint32_t> m_queuedOtherPackets{0};
    // Set when the count drops to 0; reset by the pipe's reader thread, the one that waits on it.
    Platform::EventCondition_Win m_queueDrained;
    std::uint8_t* m_pReceivedPacket = nullptr;
    Platform::EventCondition_Win m_packetReady;
    Platform::EventCondition_Win m_receiveSlotFree;
    // The state thread's buffer for the packets it sends.
    std::uint8_t m_sendBuffer[kControlPacketSize];

    Platform::Mutex_Win m_openResultMutex;
    Platform::EventCondition_Win m_openResultEvent;
    std::uint32_t m_openResultKind = kOpenResult_None;
    std::uint32_t m_openResultValue = 0;

    // Taken for every packet by the pipe's reader thread and for every Read, and held only while
    // bytes are copied, never across a wait: a process-local mutex, because a collision on the
    // platform's kernel mutex costs a sleep and a wake-up on both threads, which set the pace of
    // a stream of small messages.
    std::mutex m_readerMutex;
    Platform::EventCondition_Win m_readRequested;
    Platform::EventCondition_Win m_readComplete;
    // Set when the Open state ends, and reset by a Read as it starts to wait: a Read that the
    // end overtakes on its way into the wait still hears of it, also once the channel is open
    // again (the camera's close and the state thread's reopen can both come and go meanwhile).
    Platform::EventCondition_Win m_readConnectionEnded;
    // Set while no Read waits for bytes: whenever read requested is not.
    Platform::EventCondition_Win m_noReadWaiting;
    // Data received in the Open state that no Read wanted yet, taken first by the next Reads;
    // the first event is set while there is none, the second whenever some is taken (reset by
    // the pipe's reader thread, which waits on it for room). All under the reader mutex.
    std::unique_ptr<BufferedData> m_buffered;
    Platform::EventCondition_Win m_bufferedEmpty;
    Platform::EventCondition_Win m_bufferedTaken;
    std::uint8_t* m_pReadBuffer = nullptr;
    std::uint32_t m_readWanted = 0;
    // Whether Data that no Read waits for is dropped, and the bytes so dropped in this connection;
    // under the reader mutex. The event mirrors the flag, set while it is, to wake the state
    // thread's delivery that waits for a Read.
    bool m_dropUnreadData = false;
    std::uint64_t m_droppedBytes = 0;
    Platform::EventCondition_Win m_unreadDataDropped;
    // Set when the Open state ends and cleared by the Read that reports it or by Open; under the
    // reader mutex. Without it, a camera's close followed by the channel's own reopen between
    // two Reads would go unnoticed by the owner, which would wait on a stream that started over.
    bool m_connectionEndUnreported = false;
};

} // namespace Vrex
} // namespace Quon
