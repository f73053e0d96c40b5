#pragma once
// The camera's receiving side of the data-transfer messages, for the files a host uploads on
// the programming channel: one object at a time, acknowledged at its begin and, once its size
// matches what arrived, at its end. What does not fit the transfer (an unknown data id, a
// message in the wrong state, a block or seek beyond the announced size, an end of the wrong
// size) is answered with DataError (and DataAbort where the transfer ends) and noted as the
// host's fault. Keeps the object being received and every finished one. Thread-safe.

#include "DataTransferMessages.h"
#include "MessageEndpoint.h"
#include "MessageServiceInterface.h"
#include "ProgrammingService.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

struct SimulatorContext;

class DataTransferReceiver {
public:
    // Uploads announced as larger than this are aborted at once.
    static constexpr std::uint64_t kLargestUpload = 1024ull * 1024 * 1024;

    explicit DataTransferReceiver(SimulatorContext& context);

    // DataBegin, DataBlock, DataSeek and DataEnd from the host, and DataAbort and DataError for
    // the object being received; other types are unknown here.
    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message);
    bool IsReceiving(const MessageEndpoint& from, std::uint32_t dataId) const;
    void EndpointClosed(const MessageEndpoint& endpoint);
    std::vector<UploadedFile> Uploads() const;

private:
    struct Upload {
        MessageEndpoint from;
        DataTransferMessages::BeginFields begin;
        std::vector<std::uint8_t> bytes;
        std::uint64_t position;
    };
    // Messages for the host and faults to note, gathered under the lock and sent after it.
    struct Answers {
        std::vector<std::vector<std::uint8_t>> messages;
        std::vector<std::string> faults;
    };

    void HandleBegin(const MessageEndpoint& from, const DataTransferMessages::BeginFields& begin, Answers& answers);
    void HandleBlock(const MessageEndpoint& from, std::uint32_t dataId, const std::uint8_t* bytes,
                     std::uint32_t size, Answers& answers);
    void HandleSeek(const MessageEndpoint& from, std::uint32_t dataId, std::uint64_t offset, Answers& answers);
    void HandleEnd(const MessageEndpoint& from, std::uint32_t dataId, std::uint64_t size, Answers& answers);
    // Whether the message fits the upload in progress; else answers it with DataError (and with
    // DataAbort for an unknown id). m_mutex held.
    bool CheckCurrent(const MessageEndpoint& from, std::uint8_t type, std::uint32_t dataId, Answers& answers) const;
    // Answers the message with DataError and gives the upload up with DataAbort; m_mutex held.
    void Refuse(std::uint8_t type, std::uint32_t errorId, const std::string& fault, Answers& answers);
    void Deliver(const MessageEndpoint& from, const Answers& answers);

    SimulatorContext& m_context;
    mutable std::mutex m_mutex;
    std::optional<Upload> m_upload;
    std::vector<UploadedFile> m_uploads;
};

} // namespace Simulator
} // namespace Quon
