/*
 * Runs the camera's side of one link. Start launches a reader thread whose ReadPackets fills the
 * receive buffer through the ReadGate, cuts whole packets out of it and hands each to
 * ProcessPacket. ProcessPacket checks the packet and routes it to a Handle method, which updates
 * the channel's ChannelState under m_channelsMutex and may answer. Every write, from the reader or
 * from tests and services, goes through WriteParts under m_writeMutex; a write from the reader
 * first records the packet being processed. When reading stops, Finish closes the stream, drops
 * each channel's unfinished message and ends the connection in the record.
 */
#include "SimulatedConnection.h"

#include "ControlPayloadLayout.h"
#include "Format.h"
#include "LittleEndian.h"
#include "NamedThread.h"
#include "OpenRequestFields.h"
#include "PacketBuilder.h"
#include "SimulatorContext.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// Reads take up to this much at once; the buffer holds one more whole packet so that the
// unfinished packet left over from a read always fits in front of the next one.
constexpr std::size_t kReadSize = 1024 * 1024;
// The chunk limit used when the host has sent no OpenRequest on the channel, so it has announced
// no maximum payload.
constexpr std::uint16_t kLargestPayload = 0xFFFF;
// Padding is one byte long, so no alignment beyond 2^8 can be kept.
constexpr std::uint8_t kLargestAlignmentShift = 8;

// Source of padding bytes and of Null payloads.
const std::uint8_t kZeros[kMaxPacketSize] = {};

// Prefix for faults and log lines, naming the packet's type and its channel and sub-channel.
std::string Describe(const PacketHeader& header)
{
    return Format("%s on channel %u.%u", PacketHeader::TypeName(header.packetType), header.channelNumber,
                  header.subChannelNumber);
}

} // namespace

SimulatedConnection::SimulatedConnection(std::uint32_t id, std::unique_ptr<ByteStreamInterface> stream,
                                         SimulatorContext& context)
    : m_id(id), m_stream(std::move(stream)), m_context(context), m_receiveBuffer(kReadSize + kMaxPacketSize)
{
}

SimulatedConnection::~SimulatedConnection()
{
    Drop(kDropMode_Fin);
    m_reader.reset();
}

void SimulatedConnection::Start()
{
    Log("connected from " + m_stream->Description());
    // The reader waits until m_reader is set: a service that drops the link from a thread of its
    // own, on a message the reader handed it, reads m_reader.
    std::promise<void> started;
    const std::shared_future<void> readerSet = started.get_future().share();
    // The shared future is captured by value, so the thread still holds it after `started` leaves
    // scope.
    m_reader = std::make_unique<NamedThread>("vsim conn " + std::to_string(m_id), [this, readerSet] {
        readerSet.wait();
        ReadLoop();
    });
    started.set_value();
}

// m_stopping is set before the gates are woken, so a woken WaitForTurn or Pause sees it in its
// predicate and returns.
void SimulatedConnection::Drop(EnumDropMode mode)
{
    m_stopping = true;
    m_stream->Shutdown(mode);
    m_context.readGate.WakeAll();
    m_context.sendPace.WakeAll();
    // A drop made on the reader thread, from a handler, must not join its own thread.
    if (m_reader && !m_reader->IsCurrentThread())
        m_reader->Join();
}

void SimulatedConnection::ReadLoop()
{
    // Lets WriteParts tell the reader's answers apart from writes made by other threads.
    m_readerId = std::this_thread::get_id();
    try {
        ReadPackets();
    } catch (const std::exception& error) {
        // A data handler of a test, or memory running out: end this link, not the process.
        m_context.recorder.AddFault(m_id, std::string("reader stopped: ") + error.what());
    }
    // Runs whether ReadPackets returned or threw.
    Finish();
}

void SimulatedConnection::ReadPackets()
{
    // Bytes held in the buffer, including the unfinished packet left over from the previous read.
    std::size_t filled = 0;
    while (!m_stopping) {
        const std::size_t allowed = m_context.readGate.WaitForTurn(kReadSize, m_stopping);
        const std::size_t received = allowed == 0 ? 0 : m_stream->Read(m_receiveBuffer.data() + filled, allowed);
        // A 0 ends the loop; it comes either from the gate once stopping is set or from the stream
        // itself.
        if (received == 0)
            return;
        filled += received;

        std::size_t start = 0;
        // A header is parsed only once all of its bytes are buffered, so Parse and
        // RejectBrokenFraming always see at least kPacketHeaderSize bytes.
        while (filled - start >= kPacketHeaderSize && !m_stopping) {
            const std::uint8_t* packet = m_receiveBuffer.data() + start;
            const PacketHeader header = PacketHeader::Parse(packet);
            if (!header.HasValidFraming()) {
                RejectBrokenFraming(header, packet);
                return;
            }
            // With 100 bytes left and a header that announces 120, the loop stops and the next
            // read appends behind those 100 bytes.
            if (filled - start < header.PacketLength())
                break;
            ProcessPacket(header, packet);
            start += header.PacketLength();
        }
        // Less than one packet is left over, so this never moves much.
        std::memmove(m_receiveBuffer.data(), m_receiveBuffer.data() + start, filled - start);
        filled -= start;
        // The slow-reading pause comes after the packets are processed, so it spaces out reads and
        // not answers.
        m_context.readGate.PauseAfterRead(m_stopping);
    }
}

void SimulatedConnection::Finish()
{
    m_stream->Shutdown(kDropMode_Fin);
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        // Held under the write lock so that no other thread is inside Write while the stream
        // closes.
        m_stream->Close();
    }
    std::vector<std::uint16_t> channels;
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        for (const auto& entry : m_channels)
            channels.push_back(entry.first);
    }
    // The keys were copied under the lock so that ResetMessages runs without m_channelsMutex held.
    // As split here, the high byte is the channel and the low byte the sub-channel, so key 0x0302
    // gives channel 3, sub-channel 2.
    for (const std::uint16_t key : channels)
        ResetMessages(std::uint8_t(key >> 8), std::uint8_t(key));
    // Set only after every channel's messages are reset, so HasEnded implies that they are.
    m_ended = true;
    m_context.recorder.EndConnection(m_id);
    Log("link ended");
}

void SimulatedConnection::RejectBrokenFraming(const PacketHeader& header, const std::uint8_t* packet)
{
    // Without a trustworthy header the stream cannot be cut into packets any more: answer
    // the header, then end the link, as the host does in the same case.
    const std::string bytes = Format("%02X %02X %02X %02X %02X %02X %02X %02X", packet[0], packet[1], packet[2],
                                     packet[3], packet[4], packet[5], packet[6], packet[7]);
    // The first eight header bytes are named in the fault.
    AddFault(header, "bad packet header " + bytes + "; ending the link");
    // Only its 16 header bytes are known to belong to the packet.
    PacketHeader received = header;
    received.headerLength = kPacketHeaderSize;
    received.payloadLength = 0;
    received.paddingLength = 0;
    m_context.recorder.AddPacket(m_id, received, packet);
    // The ErrorReply carries the broken header's sequence number; ReadPackets then returns and
    // Finish ends the link.
    WritePacket(PacketBuilder::ErrorReply(header.channelNumber, header.subChannelNumber,
                                          kErrorCode_InvalidHeader, header.sequenceNumber));
}

void SimulatedConnection::ProcessPacket(const PacketHeader& header, const std::uint8_t* packet)
{
    // Recorded once its faults are noted and its data handed over, so a test that finds the
    // packet in the record finds those too; but before any answer leaves, so a host that has
    // seen the answer finds the packet in the record.
    m_unrecordedHeader = &header;
    // Points at the caller's header, which stays valid for the whole call.
    m_unrecordedPacket = packet;
    // Its destructor records the packet on every way out, including an exception from a handler,
    // unless WriteParts has recorded it already.
    struct RecordOnExit {
        SimulatedConnection& connection;
        ~RecordOnExit() { connection.RecordProcessedPacket(); }
    } recordOnExit{*this};
    CheckFixedFields(header, packet);
    if (!PacketHeader::IsKnownType(header.packetType)) {
        RejectPacket(header, kErrorCode_UnsupportedType, Format("unknown packet type 0x%X", header.packetType));
    } else if (!header.HasValidLengthForType(HostToCameraShiftOf(header.channelNumber, header.subChannelNumber))) {
        RejectPacket(header, kErrorCode_InvalidHeader, Format("invalid packet length %zu", header.PacketLength()));
    } else {
        switch (header.packetType) {
        case kPacketType_OpenRequest: HandleOpenRequest(header, packet); break;
        case kPacketType_CloseRequest: HandleCloseRequest(header); break;
        case kPacketType_CloseReply: HandleCloseReply(header); break;
        case kPacketType_Data: HandleData(header, packet); break;
        case kPacketType_PingReply: HandlePingReply(header, packet); break;
        case kPacketType_ErrorReply: HandleErrorReply(header, packet); break;
        case kPacketType_Null: break;
        default: // OpenReply and PingRequest only ever travel from the camera to the host.
            RejectPacket(header, kErrorCode_UnsupportedType, "a camera-to-host packet type");
            break;
        }
    }
}

// These faults are only noted; the packet is processed after them as usual.
void SimulatedConnection::CheckFixedFields(const PacketHeader& header, const std::uint8_t* packet)
{
    if (header.headerLength != kPacketHeaderSize)
        AddFault(header, Format("header length %u, the host always sends 16", header.headerLength));
    if (header.sequenceNumber != 0)
        AddFault(header, Format("sequence number %u, the host always sends 0", header.sequenceNumber));
    if (header.reserved != 0)
        AddFault(header, Format("reserved bytes 0x%08X, the host always sends zeros", header.reserved));
    // The padding lies behind the payload, and the whole packet is buffered by the time it is
    // checked.
    const std::uint8_t* padding = packet + header.headerLength + header.payloadLength;
    if (std::any_of(padding, padding + header.paddingLength, [](std::uint8_t b) { return b != 0; }))
        AddFault(header, "non-zero padding");
}

void SimulatedConnection::HandleOpenRequest(const PacketHeader& header, const std::uint8_t* packet)
{
    const std::uint8_t channel = header.channelNumber;
    const std::uint8_t subChannel = header.subChannelNumber;
    // A payload that is too short is rejected before it is parsed; a longer one is only noted, and
    // the extra bytes are ignored.
    if (header.payloadLength < ControlPayloadLayout::kLength) {
        RejectPacket(header, kErrorCode_InvalidPayload, Format("payload length %u", header.payloadLength));
        return;
    }
    if (header.payloadLength != ControlPayloadLayout::kLength)
        AddFault(header, Format("payload length %u, expected 50", header.payloadLength));
    const OpenRequestFields request = OpenRequestFields::Parse(packet + header.headerLength);
    {
        // The channel is reset and its OpenRequest counted before the version check, so even a
        // refused OpenRequest closes the channel and starts a new host connection on it.
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        ChannelState& state = StateOf(channel, subChannel);
        state.open = false;
        state.closing = false;
        ++state.openRequests;
        state.pendingPingId.reset();
        state.hostMaxPayload = request.maxPayload;
    }
    ResetMessages(channel, subChannel);
    if (request.version != 1) {
        RejectPacket(header, kErrorCode_InvalidPayload, Format("channel protocol version %u", request.version));
        return;
    }
    Log(Describe(header) + Format(": host max payload %u, time-out %u ms, debug %u", request.maxPayload,
                                  request.timeoutMs, request.flags & 1u));

    // The test script chooses how this OpenRequest is answered.
    const ChannelBehaviour behaviour = m_context.script.TakeForOpen(channel, subChannel);
    switch (behaviour.kind) {
    case kOpenBehaviour_Silent:
        Log(Format("channel %u.%u: not answering", channel, subChannel));
        return;
    case kOpenBehaviour_ErrorReply:
        SendErrorReply(channel, subChannel, behaviour.code, header.sequenceNumber);
        return;
    case kOpenBehaviour_RawReply:
        // The state is taken from the scripted bytes before they are sent, so it matches what the
        // host reads.
        ApplyOpenReply(channel, subChannel, behaviour.rawReply.data(), behaviour.rawReply.size());
        InjectRaw(behaviour.rawReply.data(), behaviour.rawReply.size());
        return;
    case kOpenBehaviour_Refuse:
    case kOpenBehaviour_Accept:
        break;
    }
    std::uint8_t status = behaviour.code;
    if (behaviour.kind == kOpenBehaviour_Accept)
        status = request.authDigest == m_context.ExpectedDigest(channel, subChannel) ? 0 : 6;
    const PacketBuilder::FixedPacket reply = PacketBuilder::OpenReply(channel, subChannel, m_context.config, status);
    // The channel is open before the host can know it, so no Data of the host finds it closed.
    ApplyOpenReply(channel, subChannel, reply.data(), reply.size());
    Log(Format("channel %u.%u: %s (status %u)", channel, subChannel, status == 0 ? "open" : "refused", status));
    WritePacket(reply);
}

void SimulatedConnection::ApplyOpenReply(std::uint8_t channel, std::uint8_t subChannel, const std::uint8_t* reply,
                                         std::size_t size)
{
    namespace Layout = ControlPayloadLayout;
    // A reply shorter than a header, or without a whole control payload, leaves the state
    // untouched.
    if (size < kPacketHeaderSize)
        return;
    const PacketHeader header = PacketHeader::Parse(reply);
    // Anything but a readable OpenReply leaves the channel closed.
    if (header.packetType != kPacketType_OpenReply || header.headerLength + Layout::kLength > size)
        return;
    const std::uint8_t* payload = reply + header.headerLength;
    const std::uint8_t alignment = payload[Layout::kAlignment];
    std::lock_guard<std::mutex> lock(m_channelsMutex);
    ChannelState& state = StateOf(channel, subChannel);
    state.open = payload[Layout::kReplyStatus] == 0;
    state.maxPayload = LittleEndian::ReadU16(payload + Layout::kMaxPayload);
    // The high nibble is the host-to-camera shift and the low nibble the camera-to-host shift,
    // each capped at 8. Alignment 0x93 gives shift 8 for host to camera (256 bytes) and shift 3 (8
    // bytes) for camera to host.
    state.hostToCameraShift = std::min<std::uint8_t>(alignment >> 4, kLargestAlignmentShift);
    state.cameraToHostShift = std::min<std::uint8_t>(alignment & 0x0F, kLargestAlignmentShift);
}

// Answered even when the channel was not open; StateOf creates the state if it is missing.
void SimulatedConnection::HandleCloseRequest(const PacketHeader& header)
{
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        ChannelState& state = StateOf(header.channelNumber, header.subChannelNumber);
        state.open = false;
        state.closing = false;
    }
    ResetMessages(header.channelNumber, header.subChannelNumber);
    Log(Format("channel %u.%u: closed by the host", header.channelNumber, header.subChannelNumber));
    WritePacket(PacketBuilder::CloseReply(header.channelNumber, header.subChannelNumber));
}

void SimulatedConnection::HandleCloseReply(const PacketHeader& header)
{
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        ChannelState& state = StateOf(header.channelNumber, header.subChannelNumber);
        // A CloseReply for which the camera sent no CloseRequest changes nothing.
        closed = state.closing;
        if (state.closing) {
            state.open = false;
            state.closing = false;
        }
    }
    if (closed)
        ResetMessages(header.channelNumber, header.subChannelNumber);
}

void SimulatedConnection::HandleData(const PacketHeader& header, const std::uint8_t* packet)
{
    bool open = false;
    std::size_t alignmentMask = 0;
    std::uint16_t maxPayload = 0;
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        const ChannelState& state = StateOf(header.channelNumber, header.subChannelNumber);
        // Data the host sent before it saw the camera's CloseRequest still counts.
        open = state.open || state.closing;
        // With shift 3 the mask is 7, so a packet of 44 bytes gives 44 & 7 = 4 and is rejected as
        // not a multiple of 8.
        alignmentMask = (std::size_t(1) << state.hostToCameraShift) - 1;
        maxPayload = state.maxPayload;
    }
    if (!open) {
        SendErrorReply(header.channelNumber, header.subChannelNumber, kErrorCode_ChannelNotOpen, header.sequenceNumber);
    } else if ((header.PacketLength() & alignmentMask) != 0) {
        RejectPacket(header, kErrorCode_InvalidAlignment,
                     Format("length %zu is not a multiple of %zu", header.PacketLength(), alignmentMask + 1));
    } else if (header.payloadLength > maxPayload) {
        RejectPacket(header, kErrorCode_InvalidPayload,
                     Format("payload %u above the camera's maximum %u", header.payloadLength, maxPayload));
    } else {
        const DataRouting::Route route = m_context.dataRouting.Current();
        const std::uint8_t* payload = packet + header.headerLength;
        // Any other route mode drops the payload; ProcessPacket still records the packet.
        if (route.mode == kDataMode_Message)
            ReceiveMessageBytes(header.channelNumber, header.subChannelNumber, payload, header.payloadLength);
        else if (route.mode == kDataMode_Echo)
            SendData(header.channelNumber, header.subChannelNumber, payload, header.payloadLength);
        else if (route.mode == kDataMode_Handler)
            (*route.handler)(m_id, header.channelNumber, header.subChannelNumber, payload, header.payloadLength);
    }
}

void SimulatedConnection::ReceiveMessageBytes(std::uint8_t channel, std::uint8_t subChannel,
                                              const std::uint8_t* data, std::size_t size)
{
    if (!m_context.messages.Serves(channel, subChannel))
        return; // counted in the record only
    // One assembler per channel, created on first use; only the reader thread touches
    // m_assemblers, so no lock is taken.
    MessageAssembler& assembler = m_assemblers[PacketHeader::ChannelKey(channel, subChannel)];
    assembler.Append(data, size);
    const MessageEndpoint endpoint = EndpointOf(channel, subChannel);
    // A single payload may complete several messages, and each is dispatched before more bytes are
    // needed.
    for (;;) {
        MessageHeader header;
        const std::uint8_t* message = nullptr;
        std::string problem;
        switch (assembler.Next(header, message, problem)) {
        case MessageAssembler::kResult_NeedMore:
            return;
        case MessageAssembler::kResult_Malformed:
            m_context.messages.RejectBrokenStream(endpoint, header, problem);
            return;
        case MessageAssembler::kResult_Message:
            m_context.messages.Dispatch(endpoint, header, message);
            break;
        }
    }
}

void SimulatedConnection::ResetMessages(std::uint8_t channel, std::uint8_t subChannel)
{
    m_assemblers.erase(PacketHeader::ChannelKey(channel, subChannel));
    m_context.messages.EndpointClosed(EndpointOf(channel, subChannel));
}

MessageEndpoint SimulatedConnection::EndpointOf(std::uint8_t channel, std::uint8_t subChannel)
{
    // The endpoint holds the connection weakly; weak_from_this is empty unless a shared_ptr owns
    // the connection.
    return MessageEndpoint(weak_from_this(), m_id, channel, subChannel);
}

void SimulatedConnection::HandlePingReply(const PacketHeader& header, const std::uint8_t* packet)
{
    const std::uint8_t* payload = packet + header.headerLength;
    std::optional<std::uint8_t> expected;
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        ChannelState& state = StateOf(header.channelNumber, header.subChannelNumber);
        expected = state.pendingPingId;
        // The pending id is cleared whatever the reply holds, so a second reply counts as
        // answering no PingRequest.
        state.pendingPingId.reset();
    }
    // Only the first fault that applies is noted; payload[0] is read only once at least 8 payload
    // bytes are known.
    if (header.payloadLength < 8)
        AddFault(header, Format("payload length %u, expected 8", header.payloadLength));
    else if (!expected)
        AddFault(header, Format("ping id %u answers no PingRequest", payload[0]));
    else if (payload[0] != *expected)
        AddFault(header, Format("ping id %u, the PingRequest had %u", payload[0], *expected));
    else if (std::any_of(payload + 1, payload + 8, [](std::uint8_t b) { return b != 0; }))
        AddFault(header, "non-zero bytes behind the ping id");
}

void SimulatedConnection::HandleErrorReply(const PacketHeader& header, const std::uint8_t* packet)
{
    // Never answered: two sides answering each other's ErrorReplies would never stop.
    if (header.payloadLength < 2) {
        AddFault(header, Format("payload length %u, expected 2", header.payloadLength));
        return;
    }
    // The code is the first payload byte; the second byte is not read.
    const std::uint8_t code = packet[header.headerLength];
    Log(Describe(header) + Format(": %u - %s", code, PacketHeader::ErrorCodeText(code)));
}

void SimulatedConnection::RejectPacket(const PacketHeader& header, std::uint8_t code, const std::string& fault)
{
    AddFault(header, fault + Format("; answered with ErrorReply %u", code));
    SendErrorReply(header.channelNumber, header.subChannelNumber, code, header.sequenceNumber);
}

bool SimulatedConnection::SendPing(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t pingId)
{
    std::uint8_t alignmentShift = 0;
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        ChannelState& state = StateOf(channel, subChannel);
        // Set before the write, so a reply that the reader handles right after it finds the id.
        state.pendingPingId = pingId;
        alignmentShift = state.cameraToHostShift;
    }
    const std::vector<std::uint8_t> ping = PacketBuilder::PingRequest(channel, subChannel, pingId, alignmentShift);
    const ConstBuffer part{ping.data(), ping.size()};
    return WriteParts(&part, 1);
}

bool SimulatedConnection::SendCloseRequest(std::uint8_t channel, std::uint8_t subChannel)
{
    {
        std::lock_guard<std::mutex> lock(m_channelsMutex);
        // The channel stays open until the CloseReply comes; HandleData still accepts Data while
        // it is closing.
        StateOf(channel, subChannel).closing = true;
    }
    return WritePacket(PacketBuilder::CloseRequest(channel, subChannel));
}

bool SimulatedConnection::SendErrorReply(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t code,
                                         std::uint8_t sequenceNumber)
{
    Log(Format("channel %u.%u: sending ErrorReply %u - %s", channel, subChannel, code,
               PacketHeader::ErrorCodeText(code)));
    return WritePacket(PacketBuilder::ErrorReply(channel, subChannel, code, sequenceNumber));
}

bool SimulatedConnection::SendNull(std::uint8_t channel, std::uint8_t subChannel, std::uint16_t payloadLength)
{
    const PacketHeader header = PacketBuilder::PaddedHeader(kPacketType_Null, channel, subChannel, payloadLength,
                                                            SendLayoutOf(channel, subChannel).alignmentShift);
    std::uint8_t headerBytes[kPacketHeaderSize];
    header.Pack(headerBytes);
    const ConstBuffer parts[] = {{headerBytes, kPacketHeaderSize},
                                 {kZeros, std::size_t(payloadLength) + header.paddingLength}};
    return WriteParts(parts, 2);
}

bool SimulatedConnection::SendData(std::uint8_t channel, std::uint8_t subChannel, const void* data, std::size_t size)
{
    const ConstBuffer part{data, size};
    return SendData(channel, subChannel, &part, 1);
}

bool SimulatedConnection::SendData(std::uint8_t channel, std::uint8_t subChannel, const ConstBuffer* parts,
                                   std::size_t count)
{
    // Held across every packet of this send, so that another send on the channel cannot slip
    // between them.
    std::lock_guard<std::mutex> sendLock(SendLockOf(channel, subChannel));
    const SendLayout layout = SendLayoutOf(channel, subChannel);
    const SendPace::Pace pace = m_context.sendPace.Of(channel);
    const std::size_t chunkLimit =
        pace.bytesPerPacket == 0 ? layout.chunkLimit : std::min(layout.chunkLimit, pace.bytesPerPacket);
    // Records which host connection this send started on; the check after each pause compares it.
    const std::optional<std::uint32_t> connection = OpenConnectionOf(channel, subChannel);
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += parts[i].size;
    // With a limit of 0, `sent` would never advance. An empty send writes nothing and returns
    // true.
    if (chunkLimit == 0 && size > 0) {
        m_context.recorder.AddFault(m_id, Format("channel %u.%u: the host accepts no Data payload", channel, subChannel));
        return false;
    }
    // The payload of a packet may take pieces of several parts; each goes out from where it lies.
    std::size_t part = 0;
    std::size_t offsetInPart = 0;
    for (std::size_t sent = 0; sent < size;) {
        // Fits in 16 bits, since both the host's maximum and kLargestPayload are at most 0xFFFF.
        const std::uint16_t chunk = std::uint16_t(std::min(chunkLimit, size - sent));
        const PacketHeader header =
            PacketBuilder::PaddedHeader(kPacketType_Data, channel, subChannel, chunk, layout.alignmentShift);
        std::uint8_t headerBytes[kPacketHeaderSize];
        header.Pack(headerBytes);
        // Room for the header, a piece of every part and the padding; this is why `count` may not
        // exceed kMaxMessageParts.
        std::array<ConstBuffer, MessageEndpoint::kMaxMessageParts + 2> packet;
        std::size_t pieces = 0;
        packet[pieces++] = {headerBytes, kPacketHeaderSize};
        for (std::size_t left = chunk; left > 0;) {
            const std::size_t take = std::min(left, parts[part].size - offsetInPart);
            // Empty parts add no piece but are still stepped over.
            if (take > 0)
                packet[pieces++] = {static_cast<const std::uint8_t*>(parts[part].data) + offsetInPart, take};
            left -= take;
            offsetInPart += take;
            if (offsetInPart == parts[part].size) {
                ++part;
                offsetInPart = 0;
            }
        }
        packet[pieces++] = {kZeros, header.paddingLength};
        if (!WriteParts(packet.data(), pieces))
            return false;
        sent += chunk;
        // The pause falls only between packets, never after the last one.
        if (pace.pause.count() > 0 && sent < size) {
            m_context.sendPace.Pause(pace.pause, m_stopping);
            // A host that closed the channel meanwhile, and maybe opened it again, reads no more of
            // this message.
            if (m_stopping || OpenConnectionOf(channel, subChannel) != connection)
                return false;
        }
    }
    return true;
}

bool SimulatedConnection::InjectRaw(const void* data, std::size_t size)
{
    const ConstBuffer part{data, size};
    return WriteParts(&part, 1);
}

SimulatedConnection::ChannelState& SimulatedConnection::StateOf(std::uint8_t channel, std::uint8_t subChannel)
{
    // The configured defaults apply only when the channel is first seen; try_emplace keeps an
    // existing state untouched.
    ChannelState initial;
    initial.maxPayload = m_context.config.maxPayload;
    initial.hostToCameraShift = m_context.config.HostToCameraShift();
    initial.cameraToHostShift = m_context.config.CameraToHostShift();
    return m_channels.try_emplace(PacketHeader::ChannelKey(channel, subChannel), initial).first->second;
}

std::uint8_t SimulatedConnection::HostToCameraShiftOf(std::uint8_t channel, std::uint8_t subChannel)
{
    std::lock_guard<std::mutex> lock(m_channelsMutex);
    return StateOf(channel, subChannel).hostToCameraShift;
}

SimulatedConnection::SendLayout SimulatedConnection::SendLayoutOf(std::uint8_t channel, std::uint8_t subChannel)
{
    std::lock_guard<std::mutex> lock(m_channelsMutex);
    const ChannelState& state = StateOf(channel, subChannel);
    return SendLayout{state.hostMaxPayload.value_or(kLargestPayload), state.cameraToHostShift};
}

std::optional<std::uint32_t> SimulatedConnection::OpenConnectionOf(std::uint8_t channel, std::uint8_t subChannel)
{
    std::lock_guard<std::mutex> lock(m_channelsMutex);
    const ChannelState& state = StateOf(channel, subChannel);
    // The count names the host's connection. Opened by the second OpenRequest it is 2; after
    // another OpenRequest and OpenReply it is 3.
    return state.open ? std::optional<std::uint32_t>(state.openRequests) : std::nullopt;
}

std::mutex& SimulatedConnection::SendLockOf(std::uint8_t channel, std::uint8_t subChannel)
{
    std::lock_guard<std::mutex> lock(m_channelsMutex);
    std::unique_ptr<std::mutex>& sendLock = m_sendLocks[PacketHeader::ChannelKey(channel, subChannel)];
    // Each lock is created once and lives as long as the connection, so callers lock it after
    // m_channelsMutex is released.
    if (!sendLock)
        sendLock = std::make_unique<std::mutex>();
    return *sendLock;
}

void SimulatedConnection::RecordProcessedPacket()
{
    // Both the RecordOnExit guard and WriteParts call this; clearing the pointers makes the second
    // call do nothing.
    if (m_unrecordedHeader == nullptr)
        return;
    m_context.recorder.AddPacket(m_id, *m_unrecordedHeader, m_unrecordedPacket);
    m_unrecordedHeader = nullptr;
    m_unrecordedPacket = nullptr;
}

bool SimulatedConnection::WriteParts(const ConstBuffer* parts, std::size_t count)
{
    // An answer written while a packet is processed: that packet goes into the record first.
    if (std::this_thread::get_id() == m_readerId)
        RecordProcessedPacket();
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // One lock for every write keeps each packet's parts contiguous in the stream.
    return m_stream->Write(parts, count);
}

void SimulatedConnection::AddFault(const PacketHeader& header, const std::string& text)
{
    m_context.recorder.AddFault(m_id, Describe(header) + ": " + text);
}

void SimulatedConnection::Log(const std::string& text) const
{
    m_context.Log("connection " + std::to_string(m_id) + ": " + text);
}

} // namespace Simulator
} // namespace Quon
