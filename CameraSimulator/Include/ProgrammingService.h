#pragma once
// The camera's programming channel 1.0. A GetLog is answered with its acknowledgement (the log
// id, the result: 0 the log follows, 1 no such log, 2 the log is not available; and the data id
// of the transfer that will carry it), after which the camera sends the log with the
// data-transfer messages, as it sends images. Files the host uploads with the data-transfer
// messages are received whole: the camera acknowledges the begin at once and the end once the
// size matches, and keeps each finished upload for tests to read.
//
// The programming channel's use of the data-transfer fields, in both directions:
// - DataBegin carries the data type as a u32 at offset 24 (the first half of the eight bytes
//   behind the data id); the camera sends 0 for a log.
// - The 32-bit field at offset 40, behind the maximum size, is recorded, never interpreted; the
//   camera sends 0.
// - The sender's value at offset 44 is the transfer's time-out in milliseconds, 0xFFFFFFFF for
//   none; the camera sends 0xFFFFFFFF.
// - The name is sent with one terminating zero byte, which its size counts; an upload whose
//   name lacks it is taken with its name whole and noted as the host's fault.
// - The host numbers its uploads from 1; the camera takes any data id.
//
// One service serves every link of a simulator and owns the thread that sends logs.
// Thread-safe: the links' reader threads, the log thread and tests call it.

#include "MessageServiceInterface.h"
#include "TransferOptions.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

class DataTransferReceiver;
class DataTransferSender;
class NamedThread;
struct SimulatorContext;

struct SimulatedLog {
    // The name its DataBegin carries (before the terminating zero).
    std::string name;
    std::vector<std::uint8_t> contents;
    // A log that is not available is answered with result 2.
    bool available = true;
};

// A file the host uploaded, once the camera acknowledged its end.
struct UploadedFile {
    std::uint32_t connectionId = 0;
    std::uint32_t dataId = 0;
    std::uint32_t dataType = 0;
    std::uint32_t valueAfterSize = 0;
    std::uint32_t timeoutMs = 0;
    // Without its terminating zero.
    std::string name;
    std::vector<std::uint8_t> contents;
};

class ProgrammingService : public MessageServiceInterface {
public:
    // The camera starts with log 1, "main.log": lines of text, about 100 KiB in all.
    static constexpr std::uint32_t kMainLogId = 1;
    // Logs go in blocks of at most this many bytes.
    static constexpr std::uint32_t kLogBlockSize = 0x10000;

    // Starts the log thread; the simulator's context outlives the service.
    explicit ProgrammingService(SimulatorContext& context);
    ~ProgrammingService() override;

    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message) override;
    void EndpointClosed(const MessageEndpoint& endpoint) override;

    // Adds or replaces a log.
    void SetLog(std::uint32_t logId, const SimulatedLog& log);
    void RemoveLog(std::uint32_t logId);
    // Plays `fault` in the next log sent.
    void ScheduleFault(const TransferFault& fault);
    // The uploads received whole, in order.
    std::vector<UploadedFile> Uploads() const;
    // Ends a log transfer in progress and the log thread. Final.
    void Stop();

private:
    struct LogTransfer {
        MessageEndpoint to;
        std::uint32_t dataId;
        std::string name;
        std::shared_ptr<const std::vector<std::uint8_t>> contents;
    };

    void Run();
    EnumMessageOutcome HandleGetLog(const MessageEndpoint& from, const MessageHeader& header,
                                    const std::uint8_t* message);

    SimulatorContext& m_context;
    const std::unique_ptr<DataTransferSender> m_sender;
    const std::unique_ptr<DataTransferReceiver> m_receiver;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint32_t, SimulatedLog> m_logs;
    std::deque<LogTransfer> m_queue;
    std::optional<TransferFault> m_fault;
    std::uint32_t m_nextDataId = 1;
    bool m_stopping = false;
    std::unique_ptr<NamedThread> m_thread;
};

} // namespace Simulator
} // namespace Quon
