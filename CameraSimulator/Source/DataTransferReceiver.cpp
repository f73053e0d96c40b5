/*
 * Receives one host upload at a time. HandleMessage parses and checks each message's fields before
 * taking the lock, then hands it to a handler that updates m_upload and gathers replies and faults
 * in an Answers. After the lock is released, Deliver records the faults and sends the replies.
 * m_upload holds the object in progress with its write position, and a matching DataEnd moves it
 * into m_uploads. IsReceiving, EndpointClosed and Uploads give other code locked access to the
 * same state.
 */
#include "DataTransferReceiver.h"

#include "Format.h"
#include "LittleEndian.h"
#include "SimulatorContext.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

namespace {

using namespace DataTransferMessages;

// Names the message type in the fault texts CheckCurrent writes.
const char* TypeName(std::uint8_t type)
{
    switch (type) {
    case kDataBegin: return "DataBegin";
    case kDataEnd: return "DataEnd";
    case kDataBlock: return "DataBlock";
    case kDataSeek: return "DataSeek";
    default: return "data-transfer message";
    }
}

} // namespace

DataTransferReceiver::DataTransferReceiver(SimulatorContext& context) : m_context(context) {}

EnumMessageOutcome DataTransferReceiver::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                       const std::uint8_t* message)
{
    Answers answers;
    switch (header.messageType) {
    case kDataBegin: {
        // Parsed before the lock; a message too short for its fields is reported as malformed and
        // gets no answer from here.
        const auto begin = ParseBegin(header, message);
        if (!begin)
            return kMessage_Malformed;
        std::lock_guard<std::mutex> lock(m_mutex);
        HandleBegin(from, *begin, answers);
        break;
    }
    case kDataBlock: {
        const auto dataId = ParseDataId(header, message, kDataBlockHeaderSize);
        if (!dataId)
            return kMessage_Malformed;
        // The stated block size may not exceed the bytes the message carries after its head; e.g.
        // messageSize 136 with headerSize 36 allows at most 100. Bytes beyond the stated size are
        // ignored.
        const std::uint32_t blockSize = LittleEndian::ReadU32(message + 32);
        if (blockSize > header.messageSize - header.headerSize)
            return kMessage_Malformed;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The bytes start at the message's own header size, not at the fixed 36, so a longer head
        // is skipped.
        HandleBlock(from, *dataId, message + header.headerSize, blockSize, answers);
        break;
    }
    case kDataSeek:
    case kDataEnd: {
        // DataSeek and DataEnd share a layout: data id at 16, u64 at 24.
        const auto dataId = ParseDataId(header, message, header.messageType == kDataSeek ? kDataSeekSize : kDataEndSize);
        if (!dataId)
            return kMessage_Malformed;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (header.messageType == kDataSeek)
            HandleSeek(from, *dataId, ParseSizeField(message), answers);
        else
            HandleEnd(from, *dataId, ParseSizeField(message), answers);
        break;
    }
    case kDataAbort:
    case kDataError: {
        // A DataError keeps its data id at offset 28, so it is read through ParseError.
        std::optional<std::uint32_t> dataId;
        if (header.messageType == kDataAbort)
            dataId = ParseDataId(header, message, kDataAbortSize);
        else if (const auto error = ParseError(header, message))
            dataId = error->dataId;
        if (!dataId)
            return kMessage_Malformed;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The host gives its upload up; anything else it aborts is no concern of the receiver.
        if (m_upload && m_upload->from == from && m_upload->begin.dataId == *dataId)
            m_upload.reset();
        // Returns before Deliver: the host's abort or error is never answered.
        return kMessage_Handled;
    }
    default:
        return kMessage_Unknown;
    }
    // Sent after the lock is released, so sending does not hold m_mutex.
    Deliver(from, answers);
    return kMessage_Handled;
}

void DataTransferReceiver::HandleBegin(const MessageEndpoint& from, const BeginFields& begin, Answers& answers)
{
    // A second DataBegin while an upload is open is refused with DataError and DataAbort for the
    // new id; the open upload survives unless it has that same id.
    if (m_upload) {
        const bool same = m_upload->begin.dataId == begin.dataId;
        answers.messages.push_back(Error(ErrorFields{kError_WrongState, kMessageClass_DataTransfer, kDataBegin,
                                                     begin.dataId, "another upload is in progress"}));
        answers.faults.push_back(Format("DataBegin for data id %u while data id %u is received", begin.dataId,
                                        m_upload->begin.dataId));
        answers.messages.push_back(Abort(begin.dataId));
        // The same id twice: the upload in progress cannot be trusted any more either.
        if (same)
            m_upload.reset();
        return;
    }
    // Checked before any byte is stored, against a 1 GiB limit; only a log line and DataAbort
    // follow, with no DataError and no recorded fault.
    if (begin.maxSize > kLargestUpload) {
        m_context.Log(Format("connection %u: an upload of %llu bytes is too large; aborted", from.ConnectionId(),
                             static_cast<unsigned long long>(begin.maxSize)));
        answers.messages.push_back(Abort(begin.dataId));
        return;
    }
    // The buffer starts empty at position 0 and grows only as blocks arrive.
    Upload upload{from, begin, {}, 0};
    // A name that is empty or lacks a final zero is kept whole and noted as the host's fault;
    // otherwise the zero is dropped, so "a.bin" plus its zero is stored as "a.bin".
    if (begin.name.empty() || begin.name.back() != '\0')
        answers.faults.push_back(Format("DataBegin for data id %u: its name lacks the terminating zero", begin.dataId));
    else
        upload.begin.name.pop_back();
    m_upload = std::move(upload);
    // Queued only after m_upload is set; Deliver sends it.
    answers.messages.push_back(BeginAck(begin.dataId));
}

void DataTransferReceiver::HandleBlock(const MessageEndpoint& from, std::uint32_t dataId, const std::uint8_t* bytes,
                                       std::uint32_t size, Answers& answers)
{
    if (!CheckCurrent(from, kDataBlock, dataId, answers))
        return;
    Upload& upload = *m_upload;
    // E.g. maxSize 100, position 90 and a 20-byte block: 110 passes 100, so the upload is refused
    // and dropped. The sum cannot overflow, because position stays within maxSize, which is at
    // most 1 GiB.
    if (upload.position + size > upload.begin.maxSize) {
        Refuse(kDataBlock, kError_BlockDoesNotFit,
               Format("a block of %u bytes at %llu passes the announced size %llu", size,
                      static_cast<unsigned long long>(upload.position),
                      static_cast<unsigned long long>(upload.begin.maxSize)),
               answers);
        return;
    }
    // After a seek back, a block may land below the current end; the buffer only grows, so bytes
    // beyond the new block keep their values, and a gap left by a forward seek is filled with
    // zeros by resize.
    const std::size_t end = std::size_t(upload.position + size);
    if (upload.bytes.size() < end)
        upload.bytes.resize(end);
    std::copy(bytes, bytes + size, upload.bytes.begin() + std::ptrdiff_t(upload.position));
    upload.position = end;
}

void DataTransferReceiver::HandleSeek(const MessageEndpoint& from, std::uint32_t dataId, std::uint64_t offset,
                                      Answers& answers)
{
    if (!CheckCurrent(from, kDataSeek, dataId, answers))
        return;
    // A seek to exactly maxSize is allowed; it moves only the write position, not the buffer.
    if (offset > m_upload->begin.maxSize) {
        Refuse(kDataSeek, kError_SeekOutOfRange,
               Format("a seek to %llu passes the announced size %llu", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(m_upload->begin.maxSize)),
               answers);
        return;
    }
    m_upload->position = offset;
}

void DataTransferReceiver::HandleEnd(const MessageEndpoint& from, std::uint32_t dataId, std::uint64_t size,
                                     Answers& answers)
{
    if (!CheckCurrent(from, kDataEnd, dataId, answers))
        return;
    // The bytes received reach as far as the highest block, also after seeks.
    if (size != m_upload->bytes.size()) {
        // E.g. blocks covering 0 to 100, then a seek to 40 and a 10-byte block, leave 100 bytes,
        // so only a DataEnd of 100 completes.
        Refuse(kDataEnd, kError_SizeMismatch,
               Format("DataEnd says %llu bytes, %zu arrived", static_cast<unsigned long long>(size),
                      m_upload->bytes.size()),
               answers);
        return;
    }
    const Upload& upload = *m_upload;
    // The finished object, with its connection id and begin fields, is copied into m_uploads
    // before m_upload is reset.
    m_uploads.push_back(UploadedFile{from.ConnectionId(), upload.begin.dataId, upload.begin.dataType,
                                     upload.begin.valueAfterSize, upload.begin.senderValue, upload.begin.name,
                                     upload.bytes});
    answers.messages.push_back(EndAck(dataId));
    m_upload.reset();
}

bool DataTransferReceiver::CheckCurrent(const MessageEndpoint& from, std::uint8_t type, std::uint32_t dataId,
                                        Answers& answers) const
{
    // With no upload open there is nothing to end, so the answer is DataError alone, without
    // DataAbort.
    if (!m_upload) {
        answers.messages.push_back(
            Error(ErrorFields{kError_WrongState, kMessageClass_DataTransfer, type, dataId, "no upload in progress"}));
        answers.faults.push_back(Format("%s for data id %u with no upload in progress", TypeName(type), dataId));
        return false;
    }
    // Another endpoint or another id: the open upload stays intact, while the host is told to drop
    // the id it used.
    if (!(m_upload->from == from) || m_upload->begin.dataId != dataId) {
        answers.messages.push_back(
            Error(ErrorFields{kError_UnknownDataId, kMessageClass_DataTransfer, type, dataId, "unknown data id"}));
        answers.messages.push_back(Abort(dataId));
        answers.faults.push_back(Format("%s for data id %u while data id %u is received", TypeName(type), dataId,
                                        m_upload->begin.dataId));
        return false;
    }
    return true;
}

void DataTransferReceiver::Refuse(std::uint8_t type, std::uint32_t errorId, const std::string& fault,
                                  Answers& answers)
{
    // Reads the id from m_upload, so this must come before the reset below; callers reach it only
    // after CheckCurrent passed.
    const std::uint32_t dataId = m_upload->begin.dataId;
    answers.messages.push_back(Error(ErrorFields{errorId, kMessageClass_DataTransfer, type, dataId, fault}));
    answers.messages.push_back(Abort(dataId));
    answers.faults.push_back(fault);
    m_upload.reset();
}

void DataTransferReceiver::Deliver(const MessageEndpoint& from, const Answers& answers)
{
    // Faults are recorded before any reply goes out, each prefixed with the channel and
    // sub-channel it came from.
    for (const std::string& fault : answers.faults)
        m_context.recorder.AddFault(from.ConnectionId(),
                                    Format("channel %u.%u: ", from.Channel(), from.SubChannel()) + fault);
    for (const std::vector<std::uint8_t>& message : answers.messages)
        from.Send(message);
}

bool DataTransferReceiver::IsReceiving(const MessageEndpoint& from, std::uint32_t dataId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matches the endpoint as well as the id, so the same id on another channel does not count.
    return m_upload && m_upload->from == from && m_upload->begin.dataId == dataId;
}

void DataTransferReceiver::EndpointClosed(const MessageEndpoint& endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only an unfinished upload from the closing endpoint is dropped; finished ones in m_uploads
    // stay.
    if (m_upload && m_upload->from == endpoint)
        m_upload.reset();
}

std::vector<UploadedFile> DataTransferReceiver::Uploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy, so callers can read it while uploads go on.
    return m_uploads;
}

} // namespace Simulator
} // namespace Quon
