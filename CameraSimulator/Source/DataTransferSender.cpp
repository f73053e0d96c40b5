/*
 * Sends one data object to the host at a time and can play a scripted fault along the way. Send
 * records m_transfer, sends DataBegin and waits on m_changed for DataBeginAck. It then streams
 * DataBlocks built from the object's parts without copying them, sends DataEnd and waits for
 * DataEndAck. HandleMessage, EndpointClosed and Stop change m_transfer's phase or verdict under
 * m_mutex and notify m_changed, which wakes Send wherever it waits. Finish clears m_transfer and
 * turns the outcome into the returned SentTransfer.
 */
#include "DataTransferSender.h"

#include "Format.h"
#include "SimulatorContext.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

namespace {

using namespace DataTransferMessages;

// The bytes behind an oversize block's object bytes.
const std::uint8_t kExtraBytes[1] = {};

// Text for each transfer's closing log line; "?" is only for values outside the enum.
const char* OutcomeText(EnumTransferOutcome outcome)
{
    switch (outcome) {
    case kTransferOutcome_Completed: return "sent";
    case kTransferOutcome_AbortedByHost: return "aborted by the host";
    case kTransferOutcome_ErrorFromHost: return "ended by the host's error";
    case kTransferOutcome_EndedByCamera: return "ended by the camera, as scripted";
    case kTransferOutcome_LinkLost: return "cut off: its channel closed";
    case kTransferOutcome_Stopped: return "cut off: the simulator stopped";
    }
    return "?";
}

// The sub-channel of channels 4 and 5 that the host never opens.
const std::uint8_t kUnknownSubChannel = 3;

std::uint8_t OtherSubChannel(std::uint8_t subChannel)
{
    // Swaps sub-channels 1 and 2; any other value maps to 1.
    return subChannel == 1 ? 2 : 1;
}

// Where the blocks of a transfer that begins on `to` go.
MessageEndpoint BlocksEndpoint(const MessageEndpoint& to, EnumTransferFault fault)
{
    // Cross sends the blocks on the other of sub-channels 1 and 2, Unknown on sub-channel 3; every
    // other fault keeps `to`.
    switch (fault) {
    case kTransferFault_CrossSubChannel: return to.OnSubChannel(OtherSubChannel(to.SubChannel()));
    case kTransferFault_UnknownSubChannel: return to.OnSubChannel(kUnknownSubChannel);
    default: return to;
    }
}

// Where the begin of a transfer to `to` goes.
MessageEndpoint BeginEndpoint(const MessageEndpoint& to, EnumTransferFault fault)
{
    // Only this fault moves the begin; every other message is placed by BlocksEndpoint or Send.
    return fault == kTransferFault_BeginOnUnknownSubChannel ? to.OnSubChannel(kUnknownSubChannel) : to;
}

// The begin as the fault has it: another id, or another class and type in its header.
std::vector<std::uint8_t> BeginMessage(BeginFields fields, const TransferFault& fault)
{
    // `fields` is a copy, so the fault's id replaces only the id in this message.
    if (fault.kind == kTransferFault_WrongBeginId)
        fields.dataId = fault.beginDataId;
    std::vector<std::uint8_t> message = Begin(fields);
    // The message is built normally, then its header is parsed, changed and packed back in place,
    // so the sizes stay right and only class and type differ.
    if (fault.kind == kTransferFault_DamagedBegin) {
        MessageHeader header = MessageHeader::Parse(message.data());
        header.messageClass = fault.beginClass;
        header.messageType = fault.beginType;
        header.Pack(message.data());
    }
    return message;
}

// Whether the fault strikes once a number of the object's bytes are sent, rather than changing
// where or how the whole transfer goes.
bool StrikesAtPosition(EnumTransferFault fault)
{
    // These faults change where or how the messages go and are set up by Send itself; every other
    // fault is played by PlayFault once the position reaches afterBytes.
    switch (fault) {
    case kTransferFault_None:
    case kTransferFault_CrossSubChannel:
    case kTransferFault_WrongEndId:
    case kTransferFault_UnknownSubChannel:
    case kTransferFault_BeginCutShort:
    case kTransferFault_DamagedBegin:
    case kTransferFault_BeginOnUnknownSubChannel:
    case kTransferFault_WrongBeginId: return false;
    default: return true;
    }
}

} // namespace

std::uint64_t OutgoingObject::Size() const
{
    std::uint64_t size = 0;
    // The object is the concatenation of its parts in order; e.g. parts of 100 and 50 bytes give
    // 150.
    for (std::size_t i = 0; i < partCount; ++i)
        size += parts[i].size;
    return size;
}

DataTransferSender::DataTransferSender(SimulatorContext& context) : m_context(context) {}

SentTransfer DataTransferSender::Send(const MessageEndpoint& to, const OutgoingObject& object,
                                      std::uint32_t blockSize, const TransferFault& fault)
{
    const std::uint64_t size = object.Size();
    SentTransfer record;
    record.connectionId = to.ConnectionId();
    record.channelNumber = to.Channel();
    record.subChannelNumber = to.SubChannel();
    record.dataId = object.begin.dataId;
    record.name = object.begin.name;
    record.size = size;
    record.fault = fault.kind;
    // Worked out once: every block goes here, and so does DataEnd under the unknown sub-channel
    // fault.
    const MessageEndpoint blocksTo = BlocksEndpoint(to, fault.kind);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // HandleMessage matches acknowledgements against the real id; the announced id lets it
        // recognise an ack for a wrong begin id without refusing it.
        const std::uint32_t announcedId =
            fault.kind == kTransferFault_WrongBeginId ? fault.beginDataId : object.begin.dataId;
        m_transfer =
            Transfer{to, blocksTo, object.begin.dataId, announcedId, kPhase_WaitingForBeginAck, std::nullopt, 0};
        // Stop sets a verdict only on a transfer that exists, so a Stop that came earlier still
        // ends this one before its begin is sent.
        if (m_stopping)
            m_transfer->verdict = kTransferOutcome_Stopped;
    }
    if (const auto verdict = Verdict())
        return Finish(record, *verdict);
    BeginFields begin = object.begin;
    begin.maxSize = size;
    std::vector<std::uint8_t> beginMessage = BeginMessage(begin, fault);
    // Half of the begin goes out and nothing after it; the transfer waits for a verdict from the
    // host's abort or error, a closed link or Stop.
    if (fault.kind == kTransferFault_BeginCutShort) {
        Log(to, "cutting the begin short, as scripted");
        // E.g. a 64-byte begin, the 56-byte head plus an 8-byte name, is cut to 32 bytes.
        beginMessage.resize(beginMessage.size() / 2);
        to.Send(beginMessage);
        SetPhase(kPhase_WaitingForHost);
        return Finish(record, WaitForVerdict());
    }
    // A failed send ends the transfer as a lost link, with no wait.
    if (!BeginEndpoint(to, fault.kind).Send(beginMessage))
        return Finish(record, kTransferOutcome_LinkLost);
    // Returns once DataBeginAck moves the phase to Sending, or with the verdict if one comes
    // first.
    if (const auto verdict = WaitFor(kPhase_Sending))
        return Finish(record, *verdict);

    const bool faultAtPosition = StrikesAtPosition(fault.kind);
    // Clamped so a fault set past the end still strikes, at position == size, before DataEnd.
    const std::uint64_t faultPosition = std::min(fault.afterBytes, size);
    std::uint64_t position = 0;
    for (;;) {
        // Tested before the end check, so a fault at position == size still plays.
        if (faultAtPosition && position == faultPosition) {
            if (const auto outcome = PlayFault(to, blocksTo, object, position, fault, blockSize, record))
                return Finish(record, *outcome);
        }
        if (position == size)
            break;
        // Checked before each block, so an abort, an error, a closed link or Stop halts sending
        // between blocks.
        if (const auto verdict = Verdict())
            return Finish(record, *verdict);
        // E.g. size 1000, blockSize 256, afterBytes 300: blocks of 256 and 44 reach 300, the fault
        // plays, and sending goes on in blocks of 256 if the fault lets it.
        std::uint64_t take = std::min<std::uint64_t>(blockSize, size - position);
        if (faultAtPosition && position < faultPosition)
            take = std::min(take, faultPosition - position);
        // A failed send takes any verdict set meanwhile; otherwise it counts as a lost link.
        if (!SendBlock(blocksTo, object, position, take, BlockHead(record.dataId, std::uint32_t(take), take)))
            return Finish(record, Verdict().value_or(kTransferOutcome_LinkLost));
        position += take;
        record.bytesSent = position;
    }
    // The phase is set before DataEnd goes out, so an early DataEndAck already finds
    // WaitingForEndAck.
    SetPhase(kPhase_WaitingForEndAck);
    // Under the unknown sub-channel fault the end follows the blocks; under the cross sub-channel
    // fault it still goes to `to`.
    const MessageEndpoint& endTo = fault.kind == kTransferFault_UnknownSubChannel ? blocksTo : to;
    const std::uint32_t endId = fault.kind == kTransferFault_WrongEndId ? fault.endDataId : record.dataId;
    if (!endTo.Send(End(endId, size)))
        return Finish(record, Verdict().value_or(kTransferOutcome_LinkLost));
    if (const auto verdict = WaitFor(kPhase_Acknowledged))
        return Finish(record, *verdict);
    return Finish(record, kTransferOutcome_Completed);
}

std::optional<EnumTransferOutcome> DataTransferSender::PlayFault(const MessageEndpoint& to,
                                                                 const MessageEndpoint& blocksTo,
                                                                 const OutgoingObject& object, std::uint64_t position,
                                                                 const TransferFault& fault, std::uint32_t blockSize,
                                                                 SentTransfer& record)
{
    // Bytes not yet sent at the fault's position; zero when the fault strikes at the end.
    const std::uint64_t left = object.Size() - position;
    switch (fault.kind) {
    // DropLink, Abort and Error end the transfer from the camera's side at once, without waiting
    // for the host.
    case kTransferFault_DropLink:
        Log(to, "dropping the link, as scripted");
        to.Drop(fault.dropMode);
        return kTransferOutcome_EndedByCamera;
    case kTransferFault_Abort:
        to.Send(Abort(record.dataId));
        return kTransferOutcome_EndedByCamera;
    case kTransferFault_Error:
        // The error names DataBlock as its cause.
        to.Send(Error(ErrorFields{fault.errorId, kMessageClass_DataTransfer, kDataBlock, record.dataId,
                                  fault.errorText}));
        return kTransferOutcome_EndedByCamera;
    case kTransferFault_OversizeBlock:
        // Announces left + 1 bytes and sends that many: the remaining object bytes plus one zero
        // byte from kExtraBytes. The message is consistent in itself but passes the object's
        // announced size; bytesSent counts only the object bytes.
        if (SendBlock(blocksTo, object, position, left, BlockHead(record.dataId, std::uint32_t(left + 1), left + 1), 1))
            record.bytesSent = position + left;
        break;
    case kTransferFault_MalformedBlock: {
        const std::uint64_t take = std::min<std::uint64_t>(blockSize, left);
        // Sends `take` bytes but states take + 1 as the block size, so the block claims one byte
        // more than its message carries.
        if (SendBlock(blocksTo, object, position, take, BlockHead(record.dataId, std::uint32_t(take + 1), take)))
            record.bytesSent = position + take;
        break;
    }
    case kTransferFault_StallInBlock: {
        const std::uint64_t take = std::min<std::uint64_t>(blockSize, left);
        Log(to, "stalling the transfer halfway through a block, as scripted");
        // The head announces a full block, e.g. 256 bytes, but only 128 follow, leaving the
        // message unfinished on the wire.
        if (SendBlock(blocksTo, object, position, take / 2, BlockHead(record.dataId, std::uint32_t(take), take)))
            record.bytesSent = position + take / 2;
        break;
    }
    case kTransferFault_Stall:
        // Nothing more is sent; the wait below decides the outcome.
        Log(to, "stalling the transfer, as scripted");
        break;
    case kTransferFault_None:
    case kTransferFault_CrossSubChannel:
    case kTransferFault_WrongEndId:
    case kTransferFault_UnknownSubChannel:
    case kTransferFault_BeginCutShort:
    case kTransferFault_DamagedBegin:
    case kTransferFault_BeginOnUnknownSubChannel:
    case kTransferFault_WrongBeginId:
        // These faults are played by Send itself, so there is nothing to do here and sending goes
        // on.
        return std::nullopt;
    }
    // After a played fault the camera sends nothing more and waits until the host, a closed link
    // or Stop sets a verdict.
    SetPhase(kPhase_WaitingForHost);
    return WaitForVerdict();
}

bool DataTransferSender::SendBlock(const MessageEndpoint& to, const OutgoingObject& object, std::uint64_t position,
                                   std::uint64_t size, const BlockHeadBytes& head, std::size_t extraBytes)
{
    // The array must hold the head, every object part a block touches and the extra bytes.
    ConstBuffer parts[MessageEndpoint::kMaxMessageParts];
    std::size_t count = 0;
    parts[count++] = {head.data(), head.size()};
    // The object's parts that the block covers, each from where it lies.
    std::uint64_t partStart = 0;
    // E.g. parts of 100 and 50 bytes, position 80 and size 40: 20 bytes from the first part at
    // offset 80, then 20 from the second at 0.
    for (std::size_t i = 0; i < object.partCount && size > 0; ++i) {
        const ConstBuffer& part = object.parts[i];
        const std::uint64_t partEnd = partStart + part.size;
        if (position < partEnd) {
            const std::uint64_t offset = position - partStart;
            const std::uint64_t take = std::min(size, part.size - offset);
            parts[count++] = {static_cast<const std::uint8_t*>(part.data) + offset, std::size_t(take)};
            position += take;
            size -= take;
        }
        partStart = partEnd;
    }
    if (extraBytes > 0)
        parts[count++] = {kExtraBytes, extraBytes};
    return to.Send(parts, count);
}

std::optional<EnumTransferOutcome> DataTransferSender::WaitFor(EnumPhase phase)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Wakes on the awaited phase or on any verdict; if both are set, the verdict wins.
    m_changed.wait(lock, [&] { return m_transfer->verdict || m_transfer->phase == phase; });
    if (m_transfer->verdict)
        return m_transfer->verdict;
    return std::nullopt;
}

EnumTransferOutcome DataTransferSender::WaitForVerdict()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_transfer->verdict.has_value(); });
    return *m_transfer->verdict;
}

std::optional<EnumTransferOutcome> DataTransferSender::Verdict() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfer->verdict;
}

void DataTransferSender::SetPhase(EnumPhase phase)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfer->phase = phase;
}

// The host's error id and the endpoint are taken before m_transfer is cleared; afterwards,
// messages for this id no longer match and are answered as unknown.
SentTransfer DataTransferSender::Finish(SentTransfer& record, EnumTransferOutcome outcome)
{
    std::optional<MessageEndpoint> to;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_transfer) {
            record.hostErrorId = m_transfer->hostErrorId;
            to = m_transfer->to;
        }
        m_transfer.reset();
    }
    record.outcome = outcome;
    // The text is built and logged only when logging is on.
    if (m_context.log && to)
        Log(*to, Format("%s (data id %u, %llu of %llu bytes) %s", record.name.c_str(), record.dataId,
                        static_cast<unsigned long long>(record.bytesSent), static_cast<unsigned long long>(record.size),
                        OutcomeText(outcome)));
    return record;
}

EnumMessageOutcome DataTransferSender::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                     const std::uint8_t* message)
{
    switch (header.messageType) {
    case kDataBeginAck:
    case kDataEndAck: {
        const auto dataId = ParseDataId(header, message, kAckSize);
        if (!dataId)
            return kMessage_Malformed;
        const bool begin = header.messageType == kDataBeginAck;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            known = Matches(from, *dataId);
            // An ack for the current transfer moves it on only in the phase that awaits it; e.g. a
            // second DataBeginAck during Sending is answered with WrongState.
            if (known && m_transfer->phase == (begin ? kPhase_WaitingForBeginAck : kPhase_WaitingForEndAck)) {
                m_transfer->phase = begin ? kPhase_Sending : kPhase_Acknowledged;
                m_changed.notify_all();
                return kMessage_Handled;
            }
            // An ack for the id a wrong-begin-id fault announced is taken without an answer and
            // without moving the transfer on.
            if (!known && AnnouncedInstead(from, *dataId))
                return kMessage_Handled;
        }
        // Answered outside the lock: the answer may wait for a block being written.
        const char* name = begin ? "DataBeginAck" : "DataEndAck";
        // An id that matches but arrives in the wrong phase gets WrongState; an id the camera is
        // not sending gets UnknownDataId.
        if (known)
            Refuse(from, header, *dataId, kError_WrongState,
                   Format("%s for data id %u, which does not wait for it", name, *dataId));
        else
            Refuse(from, header, *dataId, kError_UnknownDataId,
                   Format("%s for data id %u, which the camera is not sending", name, *dataId));
        return kMessage_Handled;
    }
    case kDataAbort: {
        const auto dataId = ParseDataId(header, message, kDataAbortSize);
        if (!dataId)
            return kMessage_Malformed;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first verdict counts; a later abort is taken but changes nothing.
        if (Matches(from, *dataId) && !m_transfer->verdict) {
            m_transfer->verdict = kTransferOutcome_AbortedByHost;
            m_changed.notify_all();
        }
        return kMessage_Handled;
    }
    case kDataError: {
        const auto fields = ParseError(header, message);
        if (!fields)
            return kMessage_Malformed;
        if (m_context.log)
            Log(from, Format("the host reports data error 0x%08X for data id %u: \"%s\"", fields->errorId,
                             fields->dataId, fields->text.c_str()));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Matches(from, fields->dataId) && !m_transfer->verdict) {
            m_transfer->verdict = kTransferOutcome_ErrorFromHost;
            m_transfer->hostErrorId = fields->errorId;
            m_changed.notify_all();
        }
        return kMessage_Handled;
    }
    default:
        return kMessage_Unknown;
    }
}

bool DataTransferSender::IsSending(const MessageEndpoint& from, std::uint32_t dataId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Matches(from, dataId);
}

void DataTransferSender::EndpointClosed(const MessageEndpoint& endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The transfer ends when either of its endpoints closes, so it also notices the other
    // sub-channel its blocks go to closing.
    if (m_transfer && !m_transfer->verdict && (endpoint == m_transfer->to || endpoint == m_transfer->blocksTo)) {
        m_transfer->verdict = kTransferOutcome_LinkLost;
        m_changed.notify_all();
    }
}

void DataTransferSender::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also makes every later Send end before its begin goes out.
    m_stopping = true;
    if (m_transfer && !m_transfer->verdict) {
        m_transfer->verdict = kTransferOutcome_Stopped;
        m_changed.notify_all();
    }
}

// Compares the real data id, not the announced one; every caller holds m_mutex.
bool DataTransferSender::Matches(const MessageEndpoint& from, std::uint32_t dataId) const
{
    // The host acknowledges on whichever sub-channel it sends on.
    return m_transfer && m_transfer->dataId == dataId && from.ConnectionId() == m_transfer->to.ConnectionId() &&
           from.Channel() == m_transfer->to.Channel();
}

bool DataTransferSender::AnnouncedInstead(const MessageEndpoint& from, std::uint32_t dataId) const
{
    // True only when the wrong-begin-id fault gave the begin a different id, for the same
    // connection and channel that Matches accepts.
    return m_transfer && m_transfer->announcedId != m_transfer->dataId && m_transfer->announcedId == dataId &&
           from.ConnectionId() == m_transfer->to.ConnectionId() && from.Channel() == m_transfer->to.Channel();
}

void DataTransferSender::Refuse(const MessageEndpoint& from, const MessageHeader& header, std::uint32_t dataId,
                                std::uint32_t errorId, const std::string& fault)
{
    // The fault is recorded before the DataError is sent; the error names the host message's own
    // class and type as its cause.
    m_context.recorder.AddFault(from.ConnectionId(), Format("channel %u.%u: ", from.Channel(), from.SubChannel()) +
                                                         fault + Format("; answered with DataError 0x%08X", errorId));
    from.Send(Error(ErrorFields{errorId, header.messageClass, header.messageType, dataId, fault}));
}

void DataTransferSender::Log(const MessageEndpoint& endpoint, const std::string& text) const
{
    // Every log line names the connection, channel and sub-channel it concerns.
    m_context.Log(Format("connection %u: channel %u.%u: ", endpoint.ConnectionId(), endpoint.Channel(),
                         endpoint.SubChannel()) +
                  text);
}

} // namespace Simulator
} // namespace Quon
