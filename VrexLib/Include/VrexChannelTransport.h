#pragma once
// The packet layer of the camera protocol on one transport pipe. It owns the pipe (created by
// the transport device), reads every packet that arrives with its reader thread "Vrex
// ChannelTransport thread (pipe %u)", hands each packet to the channel it is addressed to (read
// straight into that channel's buffer), drains and answers packets for channels that are not
// open, and writes the packets of all its channels one whole packet at a time, padded to the
// alignment each channel negotiated.
//
// A packet for an open channel whose reader is not waiting holds up the pipe until that channel
// asks for it or closes. A channel may register a packet sink, which is offered each of its
// packets on the reader thread before the packet is handed to the channel's ReadPacket, and may
// wait there for the channel's reader, holding up the pipe likewise. When the reader thread ends
// other than through Stop (the link failed, a bad header, a fixed-size packet of another length,
// a packet or a header whose rest stops coming, a failed drain), the link counts as lost: the
// pipe is closed and the device's disconnect is raised, so the camera's normal disconnect path
// runs. The wait for the next header has no limit: an idle link is never lost. Once a header has
// begun, its rest and the rest of its packet are due within the incomplete-packet bound, which
// follows the channels' time-outs up to a limit, whatever the camera asked for; only the host's
// debug mode switches it off.
//
// Lock order: the write mutex before the channel-table mutex; a channel record's mutex before
// what its sink takes, and before nothing of the transport.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformThread_Win.h"
#include "QuonUniversalErrorDispatcher.h"
#include "VrexCommonPacketHeader.h"
#include "VrexPacketSinkInterface.h"
#include "VrexTransportDeviceInterface.h"
#include "VrexTransportPipeInterface.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

namespace Quon {
namespace Vrex {

class ChannelTransport : public Universal::ErrorDispatcher {
public:
    // Creates the pipe with the device's CreatePipe(pipeId); starts nothing. The device is not
    // owned and must outlive the transport.
    ChannelTransport(Transport::DeviceInterface& device, std::uint32_t pipeId);
    ~ChannelTransport() override;
    ChannelTransport(const ChannelTransport&) = delete;
    ChannelTransport& operator=(const ChannelTransport&) = delete;

    // Opens the pipe (a non-zero status is returned and nothing started), empties a USB pipe of
    // stale data and starts the reader thread. An open pipe throws ModuleError 0x65006C.
    std::uint32_t Start();
    // Closes the pipe and ends the reader thread.
    void Stop();

    bool IsOpen();
    bool IsConnected();
    std::uint32_t GetPipeId() const;
    bool IsUsb() const;
    // The burst-IN reading of a USB pipe (see UsbPipe::SetBurstIn); a TCP pipe ignores it and
    // reads as false. The setting survives Start's emptying of the pipe.
    void SetUsbBurstIn(bool burstIn);
    bool IsUsbBurstIn() const;

    // Channel registration; a record is created on first use and kept until the destructor.
    void SetChannelOpen(std::uint8_t channel, std::uint8_t subChannel, bool open);
    void SetDebug(std::uint8_t channel, std::uint8_t subChannel, bool debug);
    void SetTimeout(std::uint8_t channel, std::uint8_t subChannel, std::uint32_t timeoutMs);
    // Shifts above 8 are clamped to 8.
    void SetAlignment(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t transmitShift,
                      std::uint8_t receiveShift);
    // True while any open channel is in debug mode.
    bool AnyDebug();
    // How long the rest of a packet (or of its header) may take once it has begun before the
    // link counts as lost; kNoTimeout for none.
    std::uint32_t IncompletePacketTimeout();
    // Test seam; nothing in the library calls it. The most that bound may be (60 s otherwise),
    // shortened so that a test need not wait that long.
    void SetIncompletePacketLimitForTesting(std::uint32_t limitMs);
    // The sink offered the channel's packets (null for none). Once this returns, a sink that was
    // replaced is no longer being called and never will be.
    void SetPacketSink(std::uint8_t channel, std::uint8_t subChannel, PacketSinkInterface* sink);

    // Waits for the next packet of the channel and places it (header first) in `buffer` of
    // kPacketBufferSize bytes. False when the channel is not open, the pipe is down, or the
    // reader thread has ended. Only one read per channel at a time (ModuleError 0x650067).
    bool ReadPacket(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t* buffer);
    // The two halves of ReadPacket, for a receiver that asks for its next packet before it hands
    // on the one it has: RequestPacket places the request (false as ReadPacket, nothing placed);
    // AwaitPacket then waits for that packet and must follow every successful RequestPacket.
    bool RequestPacket(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t* buffer);
    bool AwaitPacket(std::uint8_t channel, std::uint8_t subChannel);
    // Writes a complete packet (header, payload, padding), re-padding it when its channel's
    // alignment needs that. Returns an EnumTransferStatus.
    std::uint32_t WritePacket(const std::uint8_t* packet);
    // Writes a 16-byte header and its payload as one packet, padded to the channel's alignment.
    std::uint32_t WritePacket(const CommonPacketHeader& header, const std::uint8_t* payload);
    // Answers a received packet with an ErrorReply; an ErrorReply is never answered. True when
    // sent or not needed.
    bool SendErrorReply(std::uint32_t code, const CommonPacketHeader& header);

    // Names for log lines.
    static const wchar_t* GetPacketTypeName(std::uint8_t packetType);
    static const wchar_t* GetErrorReplyText(std::uint32_t code);

private:
    struct ChannelRecord;

    ChannelRecord& GetRecord(std::uint8_t channel, std::uint8_t subChannel);
    ChannelRecord* FindRecord(std::uint8_t channel, std::uint8_t subChannel);
    void RecomputeAggregates();
    void RecomputeIncompletePacketTimeout();
    std::uint32_t WriteTimeout();
    // The receive alignment shift of the channel (0 for one never registered).
    std::uint8_t ReceiveShift(std::uint8_t channel, std::uint8_t subChannel);
    std::uint32_t LinkStatus();

    void StopReaderThread();
    void ReaderThread(Platform::Thread_Win& thread, void* user);
    void ReadPackets(Platform::Thread_Win& thread);
    // Reads the next packet header; false when the link ended or a header began and its rest did
    // not come within the incomplete-packet bound.
    bool ReadHeader(const Transport::WaitObjectList& abort, CommonPacketHeader& header);
    bool DeliverPacket(Platform::Thread_Win& thread, const CommonPacketHeader& header);
    bool HandleUnsupportedChannel(Platform::Thread_Win& thread, const CommonPacketHeader& header);
    bool Discard(Platform::Thread_Win& thread, std::uint32_t count);
    void EmptyPipeForStaleData();
    void LoseLink();

    // Both forms of WritePacket: `complete` when header, payload and padding lie in one buffer.
    std::uint32_t WritePacket(const std::uint8_t* headerBytes, const std::uint8_t* payload, bool complete);
    std::uint32_t WriteAssembled(ChannelRecord& record, const std::uint8_t* headerBytes, const std::uint8_t* payload,
                                 std::uint32_t mask);
    std::uint32_t WriteToPipe(ChannelRecord& record, const std::uint8_t* packet, std::uint32_t length);
    // Writes one packet to the pipe; one cut short loses the link.
    std::uint32_t WriteWhole(const std::uint8_t* packet, std::uint32_t length, const Transport::WaitObjectList& abort,
                             std::uint32_t timeoutMs);

    Transport::DeviceInterface& m_device;
    std::unique_ptr<Transport::PipeInterface> m_pipe;
    Platform::Mutex_Win m_writeMutex;
    std::unique_ptr<std::uint8_t[]> m_writePacketBuffer;
    // The reader thread's own buffer for headers and drained bytes.
    std::unique_ptr<std::uint8_t[]> m_readerScratch;
    Platform::Thread_Win m_readerThread;
    // Set while no reader thread runs; channels wait on it beside their own events.
    Platform::EventCondition_Win m_readerEnded;
    std::atomic<bool> m_stopping{false};

    Platform::Mutex_Win m_tableMutex;
    std::map<std::uint16_t, std::unique_ptr<ChannelRecord>> m_channels;
    // Kept up to date under the channel-table mutex and read without it: every channel read and
    // every message of a data channel asks for it, beside the pipe's reader thread, which takes
    // the mutex for every packet.
    std::atomic<bool> m_anyDebug{false};
    std::uint32_t m_aggregateTimeoutMs = 0;
    std::uint32_t m_incompletePacketLimitMs;
    // IncompletePacketTimeout, kept up to date under the channel-table mutex and read without it
    // for every packet.
    std::atomic<std::uint32_t> m_incompletePacketTimeoutMs;
};

} // namespace Vrex
} // namespace Quon
