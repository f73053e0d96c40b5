/*
 * Serves the device-programming channel. A GetLog request is answered with an acknowledgement and,
 * when the log exists and is available, queued for a worker thread that sends the log as a data
 * transfer. Other data-transfer messages are routed either to the log sender or to the receiver of
 * uploads. The queue, the logs, the next data id, the pending fault and the stopping flag all
 * share one mutex and condition variable. Stop, which the destructor calls, empties the queue,
 * stops the sender and joins the worker.
 */
#include "ProgrammingService.h"

#include "DataTransferReceiver.h"
#include "DataTransferSender.h"
#include "Format.h"
#include "LittleEndian.h"
#include "MessageWriter.h"
#include "NamedThread.h"
#include "SimulatorContext.h"

#include <algorithm>

namespace Quon {
namespace Simulator {

namespace {

enum EnumProgrammingMessage : std::uint8_t {
    kGetLog = 0x01,
    kGetLogAck = 0x81,
};

enum EnumGetLogResult : std::uint32_t {
    kGetLog_Follows = 0,
    kGetLog_NoSuchLog = 1,
    kGetLog_NotAvailable = 2,
};

constexpr std::uint16_t kGetLogSize = 20;
constexpr std::uint16_t kGetLogAckSize = 28;
// Used as the sender value of every log transfer.
constexpr std::uint32_t kNoTimeout = 0xFFFFFFFF;
// The built-in main log has lines numbered 00001 to 03000.
constexpr unsigned kMainLogLines = 3000;

// The "%05u" format pads every number to five digits, so all 3000 lines have the same length.
SimulatedLog MainLog()
{
    SimulatedLog log;
    log.name = "main.log";
    for (unsigned line = 1; line <= kMainLogLines; ++line) {
        const std::string text = Format("%05u vrex-camera-sim: all is well\n", line);
        log.contents.insert(log.contents.end(), text.begin(), text.end());
    }
    return log;
}

// A header-only acknowledgement carrying the log id, the result and the data id. The data id is 0
// unless the log follows.
std::vector<std::uint8_t> GetLogAck(std::uint32_t logId, std::uint32_t result, std::uint32_t dataId)
{
    MessageWriter writer(kMessageClass_DeviceProgramming, kGetLogAck, kGetLogAckSize);
    writer.PutU32(16, logId);
    writer.PutU32(20, result);
    writer.PutU32(24, dataId);
    return writer.Finish();
}

} // namespace

ProgrammingService::ProgrammingService(SimulatorContext& context)
    : m_context(context),
      m_sender(std::make_unique<DataTransferSender>(context)),
      m_receiver(std::make_unique<DataTransferReceiver>(context)),
      m_logs{{kMainLogId, MainLog()}}
{
    // Started last, once the sender, the receiver and the logs exist, because the worker runs at
    // once.
    m_thread = std::make_unique<NamedThread>("vsim program", [this] { Run(); });
}

ProgrammingService::~ProgrammingService()
{
    Stop();
}

void ProgrammingService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Queued transfers that have not begun are dropped. The order is: set the flag and empty
        // the queue under the lock, wake the worker, stop the sender, then join the worker.
        m_queue.clear();
    }
    m_changed.notify_all();
    m_sender->Stop();
    m_thread->Join();
}

void ProgrammingService::SetLog(std::uint32_t logId, const SimulatedLog& log)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logs[logId] = log;
}

void ProgrammingService::RemoveLog(std::uint32_t logId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logs.erase(logId);
}

void ProgrammingService::ScheduleFault(const TransferFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
}

std::vector<UploadedFile> ProgrammingService::Uploads() const
{
    return m_receiver->Uploads();
}

void ProgrammingService::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Woken either by HandleGetLog pushing a transfer or by Stop; stopping takes precedence
        // over a non-empty queue.
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const LogTransfer transfer = m_queue.front();
        m_queue.pop_front();
        // A scheduled fault applies to the next transfer only and is then cleared; without one, a
        // default TransferFault is used.
        const TransferFault fault = m_fault.value_or(TransferFault());
        m_fault.reset();
        // The lock is released during the send so that requests, logs and faults can change
        // meanwhile.
        lock.unlock();

        OutgoingObject object;
        object.begin.dataId = transfer.dataId;
        // The programming channel's names end in a zero byte.
        object.begin.name = transfer.name + '\0';
        object.begin.senderValue = kNoTimeout;
        // A single part pointing into the shared contents, which the local transfer keeps alive
        // until Send returns.
        object.parts[0] = {transfer.contents->data(), transfer.contents->size()};
        object.partCount = 1;
        // The result of each send is added to the recorder.
        m_context.recorder.AddTransfer(m_sender->Send(transfer.to, object, kLogBlockSize, fault));
        lock.lock();
    }
}

EnumMessageOutcome ProgrammingService::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                     const std::uint8_t* message)
{
    if (header.messageClass == kMessageClass_DeviceProgramming && header.messageType == kGetLog)
        return HandleGetLog(from, header, message);
    if (header.messageClass != kMessageClass_DataTransfer)
        return kMessage_Unknown;
    switch (header.messageType) {
    case DataTransferMessages::kDataBeginAck:
    case DataTransferMessages::kDataEndAck:
        return m_sender->HandleMessage(from, header, message);
    case DataTransferMessages::kDataAbort:
    case DataTransferMessages::kDataError: {
        // For the log being sent, or else for the upload being received.
        const std::size_t idOffset = header.messageType == DataTransferMessages::kDataAbort ? 16 : 28;
        // The size check keeps the id read inside the message. A message too short to hold the id
        // goes to the receiver.
        if (header.messageSize >= idOffset + 4 &&
            m_sender->IsSending(from, LittleEndian::ReadU32(message + idOffset)))
            return m_sender->HandleMessage(from, header, message);
        return m_receiver->HandleMessage(from, header, message);
    }
    default:
        return m_receiver->HandleMessage(from, header, message);
    }
}

EnumMessageOutcome ProgrammingService::HandleGetLog(const MessageEndpoint& from, const MessageHeader& header,
                                                    const std::uint8_t* message)
{
    // The log id sits at offset 16, inside the 20-byte request header.
    if (header.headerSize < kGetLogSize)
        return kMessage_Malformed;
    const std::uint32_t logId = LittleEndian::ReadU32(message + 16);
    std::uint32_t result = kGetLog_NoSuchLog;
    std::uint32_t dataId = 0;
    std::optional<LogTransfer> transfer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_logs.find(logId);
        if (found != m_logs.end())
            result = found->second.available ? kGetLog_Follows : kGetLog_NotAvailable;
        if (result == kGetLog_Follows) {
            // Data ids are taken only for logs that follow, so they count up by one with each
            // granted transfer.
            dataId = m_nextDataId++;
            // The contents are copied into a shared buffer, so a SetLog or RemoveLog during the
            // send does not change what is sent.
            transfer = LogTransfer{from, dataId, found->second.name,
                                   std::make_shared<const std::vector<std::uint8_t>>(found->second.contents)};
        }
    }
    // The acknowledgement leaves before the log thread can begin the transfer.
    from.Send(GetLogAck(logId, result, dataId));
    if (transfer) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A request that arrives during Stop still gets its acknowledgement, but no transfer
            // is queued.
            if (!m_stopping)
                m_queue.push_back(*transfer);
        }
        m_changed.notify_all();
    }
    return kMessage_Handled;
}

// Drops the queued transfers addressed to the closed endpoint. A transfer the worker has already
// taken is left to the sender's own EndpointClosed.
void ProgrammingService::EndpointClosed(const MessageEndpoint& endpoint)
{
    m_sender->EndpointClosed(endpoint);
    m_receiver->EndpointClosed(endpoint);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&endpoint](const LogTransfer& transfer) { return transfer.to == endpoint; }),
                  m_queue.end());
}

} // namespace Simulator
} // namespace Quon
