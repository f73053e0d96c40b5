#pragma once
// The camera's side of one link: a reader thread that cuts the byte stream into packets,
// answers them as the camera does and keeps the camera's state of every channel on the link,
// plus the writes that tests and message services request. On channels with a service it joins
// the Data payloads into messages and hands them to the simulator's message router. Owns the
// byte stream, its reader thread, one receive buffer and the unfinished message of each channel;
// writes of whole packets are serialised by one write lock, so packets never interleave, and
// the packets of one Data send by a per-channel send lock, so messages never interleave. The
// simulator holds it by shared pointer; message endpoints hold it weakly.

#include "ByteStreamInterface.h"
#include "MessageAssembler.h"
#include "MessageEndpoint.h"
#include "PacketHeader.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quon {
namespace Simulator {

class NamedThread;
struct SimulatorContext;

class SimulatedConnection : public std::enable_shared_from_this<SimulatedConnection> {
public:
    SimulatedConnection(std::uint32_t id, std::unique_ptr<ByteStreamInterface> stream, SimulatorContext& context);
    // Ends the link (FIN unless already dropped) and joins the reader.
    ~SimulatedConnection();
    SimulatedConnection(const SimulatedConnection&) = delete;
    SimulatedConnection& operator=(const SimulatedConnection&) = delete;

    void Start();
    std::uint32_t Id() const { return m_id; }
    // The reader has stopped and the link is closed.
    bool HasEnded() const { return m_ended; }

    bool SendPing(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t pingId);
    bool SendCloseRequest(std::uint8_t channel, std::uint8_t subChannel);
    bool SendErrorReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t code, std::uint8_t sequenceNumber);
    bool SendNull(std::uint8_t channel, std::uint8_t subChannel, std::uint16_t payloadLength);
    bool SendData(std::uint8_t channel, std::uint8_t subChannel, const void* data, std::size_t size);
    // The parts one after the other, as one run of Data packets; at most
    // MessageEndpoint::kMaxMessageParts parts.
    bool SendData(std::uint8_t channel, std::uint8_t subChannel, const ConstBuffer* parts, std::size_t count);
    bool InjectRaw(const void* data, std::size_t size);
    // Ends the link the given way; from any thread but the reader it also waits for the reader.
    void Drop(EnumDropMode mode);
    LinkLocation Location() const { return m_stream->Location(); }

private:
    // The camera's view of one channel on this link.
    struct ChannelState {
        bool open = false;
        bool closing = false; // the camera sent a CloseRequest and waits for the CloseReply
        std::uint32_t openRequests = 0; // counts the host's connections on the channel
        std::optional<std::uint16_t> hostMaxPayload; // from the host's last OpenRequest
        std::optional<std::uint8_t> pendingPingId;
        // As the camera's last OpenReply announced them (the configuration before one).
        std::uint16_t maxPayload = 0;
        std::uint8_t hostToCameraShift = 0;
        std::uint8_t cameraToHostShift = 0;
    };
    // How the camera cuts and pads what it sends on a channel.
    struct SendLayout {
        std::size_t chunkLimit;
        std::uint8_t alignmentShift;
    };

    void ReadLoop();
    // Returns when the link ends, is dropped, or can no longer be cut into packets.
    void ReadPackets();
    void Finish();
    // Answers a header that breaks the framing; the link ends after it.
    void RejectBrokenFraming(const PacketHeader& header, const std::uint8_t* packet);
    void ProcessPacket(const PacketHeader& header, const std::uint8_t* packet);
    void CheckFixedFields(const PacketHeader& header, const std::uint8_t* packet);
    void HandleOpenRequest(const PacketHeader& header, const std::uint8_t* packet);
    // Takes the channel's state from the OpenReply about to be sent, built or scripted.
    void ApplyOpenReply(std::uint8_t channel, std::uint8_t subChannel, const std::uint8_t* reply, std::size_t size);
    void HandleCloseRequest(const PacketHeader& header);
    void HandleCloseReply(const PacketHeader& header);
    void HandleData(const PacketHeader& header, const std::uint8_t* packet);
    // Joins a Data payload of a channel with a service into messages and dispatches them.
    void ReceiveMessageBytes(std::uint8_t channel, std::uint8_t subChannel, const std::uint8_t* data, std::size_t size);
    // The channel was opened again or closed, or the link ends: its unfinished message goes and
    // its service forgets the endpoint.
    void ResetMessages(std::uint8_t channel, std::uint8_t subChannel);
    MessageEndpoint EndpointOf(std::uint8_t channel, std::uint8_t subChannel);
    void HandlePingReply(const PacketHeader& header, const std::uint8_t* packet);
    void HandleErrorReply(const PacketHeader& header, const std::uint8_t* packet);
    // Answers a faulty host packet with an ErrorReply and notes the fault.
    void RejectPacket(const PacketHeader& header, std::uint8_t code, const std::string& fault);

    // The channel's state, created from the configuration on first use; m_channelsMutex held.
    ChannelState& StateOf(std::uint8_t channel, std::uint8_t subChannel);
    SendLayout SendLayoutOf(std::uint8_t channel, std::uint8_t subChannel);
    // Which of the host's connections on the channel is open (its count of OpenRequests), if any.
    std::optional<std::uint32_t> OpenConnectionOf(std::uint8_t channel, std::uint8_t subChannel);
    // The alignment the host pads its packets on the channel to.
    std::uint8_t HostToCameraShiftOf(std::uint8_t channel, std::uint8_t subChannel);
    std::mutex& SendLockOf(std::uint8_t channel, std::uint8_t subChannel);
    // Adds the packet being processed to the record, once; reader thread only.
    void RecordProcessedPacket();
    bool WriteParts(const ConstBuffer* parts, std::size_t count);
    template <std::size_t N>
    bool WritePacket(const std::array<std::uint8_t, N>& packet)
    {
        const ConstBuffer part{packet.data(), N};
        return WriteParts(&part, 1);
    }
    void AddFault(const PacketHeader& header, const std::string& text);
    void Log(const std::string& text) const;

    const std::uint32_t m_id;
    const std::unique_ptr<ByteStreamInterface> m_stream;
    SimulatorContext& m_context;
    std::vector<std::uint8_t> m_receiveBuffer;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_ended{false};
    std::mutex m_writeMutex;
    std::mutex m_channelsMutex;
    std::map<std::uint16_t, ChannelState> m_channels;
    // Created on first use and kept for the link's life; under m_channelsMutex.
    std::map<std::uint16_t, std::unique_ptr<std::mutex>> m_sendLocks;
    // Reader thread only.
    std::map<std::uint16_t, MessageAssembler> m_assemblers;
    std::unique_ptr<NamedThread> m_reader;
    std::atomic<std::thread::id> m_readerId{};
    // The packet the reader thread processes, until it is recorded; reader thread only.
    const PacketHeader* m_unrecordedHeader = nullptr;
    const std::uint8_t* m_unrecordedPacket = nullptr;
};

} // namespace Simulator
} // namespace Quon
