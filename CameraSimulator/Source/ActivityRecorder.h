#pragma once
// Keeps the simulator's ActivityRecord and lets tests wait, with a deadline, until it satisfies
// a predicate. Owned by the simulator's context; thread-safe: link threads add to it, test
// threads read and wait.

#include "ActivityRecord.h"
#include "PacketHeader.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Quon {
namespace Simulator {

class ActivityRecorder {
public:
    using Predicate = std::function<bool(const ActivityRecord&)>;

    // Whether Data packets are kept with their bytes (they are always counted). Benchmarks turn
    // this off so that streaming allocates nothing per packet.
    void SetRecordData(bool record);
    // Whether messages of the data-transfer class are kept (they are always counted). Benchmarks
    // turn this off so that a stream of acknowledgements does not grow the record.
    void SetRecordTransferMessages(bool record);
    void AddPacket(std::uint32_t connectionId, const PacketHeader& header, const std::uint8_t* packet);
    void AddMessage(std::uint32_t connectionId, std::uint8_t channel, std::uint8_t subChannel,
                    const std::uint8_t* message, std::size_t size);
    void AddFault(std::uint32_t connectionId, const std::string& text);
    void AddTransfer(const SentTransfer& transfer);
    void AddConnection(std::uint32_t connectionId);
    void EndConnection(std::uint32_t connectionId);

    ActivityRecord Snapshot() const;
    // True as soon as the predicate holds; false when it still does not after `timeout`.
    bool WaitFor(const Predicate& predicate, std::chrono::milliseconds timeout) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    ActivityRecord m_record;
    bool m_recordData = true;
    bool m_recordTransferMessages = true;
};

} // namespace Simulator
} // namespace Quon
