/*
 * Collects what the simulator's links see into one ActivityRecord under a single mutex, and wakes
 * every thread blocked in WaitFor after each addition. Data packets and messages of the
 * data-transfer class are always counted, but their bytes are stored only while the matching flag
 * is on. Ended transfers are kept in a window that holds only the latest ones. Each adder releases
 * the lock before notifying, so woken waiters do not block at once on the mutex.
 */
#include "ActivityRecorder.h"

#include "MessageHeader.h"

namespace Quon {
namespace Simulator {

void ActivityRecorder::SetRecordData(bool record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordData = record;
}

void ActivityRecorder::SetRecordTransferMessages(bool record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordTransferMessages = record;
}

void ActivityRecorder::AddPacket(std::uint32_t connectionId, const PacketHeader& header,
                                 const std::uint8_t* packet)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A Data packet always adds its payload length to the byte count. The whole packet, header
        // included (PacketLength bytes), is copied only when it is not Data or when data recording
        // is on.
        const bool isData = header.packetType == kPacketType_Data;
        if (isData)
            m_record.dataBytesReceived += header.payloadLength;
        if (!isData || m_recordData)
            m_record.packets.push_back(ReceivedPacket{connectionId, header.packetType, header.channelNumber,
                                                      header.subChannelNumber,
                                                      {packet, packet + header.PacketLength()}});
    }
    m_changed.notify_all();
}

void ActivityRecorder::AddMessage(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                                  const std::uint8_t* message, std::size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_record.messagesReceived;
        // Byte 4 of a message is read as its class and byte 5 as its type, so the caller must pass
        // at least six bytes. The count rises even when the message is not stored.
        if (message[4] != kMessageClass_DataTransfer || m_recordTransferMessages)
            m_record.messages.push_back(ReceivedMessage{connectionId, channel, subChannel, message[4], message[5],
                                                        {message, message + size}});
    }
    m_changed.notify_all();
}

void ActivityRecorder::AddFault(std::uint32_t connectionId, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record.faults.push_back("connection " + std::to_string(connectionId) + ": " + text);
    }
    m_changed.notify_all();
}

void ActivityRecorder::AddTransfer(const SentTransfer& transfer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_record.transfersEnded;
        // At kTransfersKept entries the oldest is dropped first, so the list holds the most recent
        // ones while transfersEnded still counts all of them.
        if (m_record.transfers.size() == ActivityRecord::kTransfersKept)
            m_record.transfers.erase(m_record.transfers.begin());
        m_record.transfers.push_back(transfer);
    }
    m_changed.notify_all();
}

void ActivityRecorder::AddConnection(std::uint32_t connectionId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record.connectionsAccepted.push_back(connectionId);
    }
    m_changed.notify_all();
}

void ActivityRecorder::EndConnection(std::uint32_t connectionId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record.connectionsEnded.push_back(connectionId);
    }
    m_changed.notify_all();
}

ActivityRecord ActivityRecorder::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record;
}

bool ActivityRecorder::WaitFor(const Predicate& predicate, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs with the mutex held, after each notification and on spurious wakeups. It
    // must not call back into the recorder. At the deadline the result of its last evaluation is
    // returned.
    return m_changed.wait_for(lock, timeout, [&] { return predicate(m_record); });
}

void ActivityRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Resets only the record; the two recording flags keep their values. No waiter is notified, so
    // a waiter re-checks only on the next addition.
    m_record = ActivityRecord();
}

} // namespace Simulator
} // namespace Quon
