#pragma once
// The agent of the camera's development channel 255.0: a raw message pipe. It sends whatever
// development message (class 0xFF) its caller composes and hands every development message the
// camera sends, whole, to one receiver; it interprets none of them itself. Common errors from the
// camera are logged; any other class is answered as unknown.
//
// It runs the send thread "Vrex ch255 send" and the receive thread "Vrex ch255 recv" of every
// single-channel agent and nothing more. An error on either thread (a receiver that throws
// included) is posted to the error callback and ends both threads; Start starts them again.
//
// The camera object owns the agent; the channel transport is the camera's and outlives it. The
// receiver runs on "Vrex ch255 recv" with the receiver mutex held, so it must not call
// SetMessageReceiver; the payload it is given is its own only during the call. Lock order: the
// agent mutex before the thread and channel operations; the receiver mutex is taken alone.

#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalFunctionPtr.h"
#include "VrexChannelTransport.h"
#include "VrexSingleChannelAgent.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Vrex {

class DevelopmentAgent : public SingleChannelAgent {
public:
    // (message type, payload or null when it is empty, payload size)
    using MessageReceiver = Universal::FunctionPtr3<void, std::uint8_t, const void*, std::uint32_t>;

    // Starts the channel's own threads, not the agent's. The transport must outlive the agent.
    explicit DevelopmentAgent(ChannelTransport& transport);
    ~DevelopmentAgent() override;

    // Keeps a clone of `receiver` (none when it is empty).
    void SetMessageReceiver(const MessageReceiver& receiver);

    // Starts both threads unless they run and waits up to 5 s until they have opened the channel,
    // so that what is sent next goes out. Returns quietly, with the agent stopped, when the
    // channel is offline; a camera that refuses the channel throws. ModuleError 0x650066 when the
    // threads do not both run afterwards.
    void Start();
    // Closes the channel and ends both threads.
    void Stop();

    // Queues a development message of `messageType` with `size` bytes of `data` (none when `data`
    // is null) for the send thread, with `timeoutMs` for its write; does not wait for the write.
    // Nothing happens while the threads do not both run. A size with a null pointer throws
    // ModuleError 0x650001.
    void SendMessage(std::uint8_t messageType, const void* data, std::uint32_t size, std::uint32_t timeoutMs);
    // Waits up to `timeoutMs` until everything queued has been taken by the send thread (true), the
    // send thread stops or the channel closes (false).
    bool WaitUntilSent(std::uint32_t timeoutMs);

private:
    // SingleChannelAgent
    bool DispatchMessage(const CommonMessageHeader& commonHeader, const Transport::WaitObjectList& waitObjects) override;

    Platform::Mutex_Win m_receiverMutex;
    MessageReceiver m_receiver;
    // The receive thread's buffer for one payload.
    std::vector<std::uint8_t> m_payload;
};

} // namespace Vrex
} // namespace Quon
