#pragma once
// The camera's side of one link: a reader thread that cuts the byte stream into packets,
// answers them as the camera does and keeps the camera's state of every channel on the link,
// plus the writes that tests request. Owns the byte stream, its reader thread and one receive
// buffer; writes of whole packets are serialised by one write lock, so packets never interleave.

#include "ByteStreamInterface.h"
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

class SimulatedConnection {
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
    bool InjectRaw(const void* data, std::size_t size);
    // Ends the link the given way; from any thread but the reader it also waits for the reader.
    void Drop(EnumDropMode mode);

private:
    // The camera's view of one channel on this link.
    struct ChannelState {
        bool open = false;
        bool closing = false; // the camera sent a CloseRequest and waits for the CloseReply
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
    void HandlePingReply(const PacketHeader& header, const std::uint8_t* packet);
    void HandleErrorReply(const PacketHeader& header, const std::uint8_t* packet);
    // Answers a faulty host packet with an ErrorReply and notes the fault.
    void RejectPacket(const PacketHeader& header, std::uint8_t code, const std::string& fault);

    // The channel's state, created from the configuration on first use; m_channelsMutex held.
    ChannelState& StateOf(std::uint8_t channel, std::uint8_t subChannel);
    SendLayout SendLayoutOf(std::uint8_t channel, std::uint8_t subChannel);
    // The alignment the host pads its packets on the channel to.
    std::uint8_t HostToCameraShiftOf(std::uint8_t channel, std::uint8_t subChannel);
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
    std::unique_ptr<NamedThread> m_reader;
    std::atomic<std::thread::id> m_readerId{};
    // The packet the reader thread processes, until it is recorded; reader thread only.
    const PacketHeader* m_unrecordedHeader = nullptr;
    const std::uint8_t* m_unrecordedPacket = nullptr;
};

} // namespace Simulator
} // namespace Quon
