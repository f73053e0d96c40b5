#pragma once
// The camera's image-transfer channels 4.1 and 4.2. A capture (the ExecuteCmd 1, 0, 0 of device
// control, or Capture from a test) adds an image file to the camera's pending images; the
// camera sends the oldest one, with the data-transfer messages, to the first host that has
// enabled transfer and grants storage for it (SetHostStorageSize, in MiB), one image at a time:
// it waits for the host's DataBeginAck before the blocks and for its DataEndAck before the next
// image. An image that the host aborts or answers with DataError, or whose link goes, is given
// up. Each host hears the status (pending images, its storage grant, its enable flag) when it
// asks and whenever one of the three changes; a host that closes either sub-channel is forgotten
// and must enable transfer again. Image n is SimulatedContent::ImageByte(n, i) for its i-th byte and is
// called SimulatedContent::ImageFileName(n); its data id is n.
//
// One service serves every link of a simulator and owns the sending thread. Thread-safe: the
// links' reader threads, the sending thread and tests call it.

#include "MessageServiceInterface.h"
#include "TransferOptions.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Quon {
namespace Simulator {

class DataTransferSender;
class NamedThread;
struct SimulatorContext;

struct ImageTransferSettings {
    // The size of the image each capture without a size of its own produces, in bytes.
    std::uint64_t imageSize = 1024 * 1024;
    // The largest block; the last block of an image carries what is left.
    std::uint32_t blockSize = 0x20000;
    EnumTransferSubChannels subChannels = kSubChannels_Alternate;
};

class ImageTransferService : public MessageServiceInterface {
public:
    // The status of transfer as one host sees it.
    struct Status {
        std::uint32_t pendingImages = 0;
        std::uint32_t storageMiB = 0;
        bool enabled = false;
        bool operator==(const Status& other) const
        {
            return pendingImages == other.pendingImages && storageMiB == other.storageMiB && enabled == other.enabled;
        }
    };

    // Starts the sending thread; the simulator's context outlives the service.
    explicit ImageTransferService(SimulatorContext& context);
    ~ImageTransferService() override;

    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message) override;
    void EndpointClosed(const MessageEndpoint& endpoint) override;

    // Adds an image of the settings' size (or of `size` bytes) to the pending images and returns
    // its number. Its content is generated here, on the caller's thread, when it is the largest
    // so far (std::bad_alloc when it cannot be); nothing after Stop.
    std::uint32_t Capture();
    std::uint32_t Capture(std::uint64_t size);
    // Throws std::invalid_argument for a block size of 0. Applies from the next image on.
    void SetSettings(const ImageTransferSettings& settings);
    ImageTransferSettings Settings() const;
    // Plays `fault` in the next image sent.
    void ScheduleFault(const TransferFault& fault);
    std::uint32_t PendingImages() const;
    // Ends a transfer in progress and the sending thread; later captures are dropped. Final.
    void Stop();

private:
    struct PendingImage {
        std::uint32_t number;
        std::uint64_t size;
        // The content pattern the image is cut from, kept alive while it is pending.
        std::shared_ptr<const std::vector<std::uint8_t>> pattern;
    };
    struct Host {
        MessageEndpoint endpoint; // where its image-transfer messages come from
        bool enabled;
        std::uint32_t storageMiB;
        std::optional<Status> lastSent;
    };
    struct StatusMessage {
        MessageEndpoint to;
        Status status;
    };

    void Run();
    // The host the oldest pending image goes to; m_mutex held.
    const Host* Recipient() const;
    Host* FindHost(std::uint32_t connectionId);
    Status StatusOf(const Host& host) const;
    // The statuses that differ from what each host heard last (`always`: to that host anyway),
    // noted as sent; m_mutex held.
    std::vector<StatusMessage> ChangedStatuses(const Host* always = nullptr);
    // Sends them in order; m_statusMutex held, m_mutex not.
    static void SendStatuses(const std::vector<StatusMessage>& messages);
    EnumMessageOutcome HandleImageTransferMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                  const std::uint8_t* message);

    SimulatorContext& m_context;
    const std::unique_ptr<DataTransferSender> m_sender;
    // Held from a change of a status until the statuses are sent, so that they leave in the order
    // of the changes. Taken before m_mutex.
    std::mutex m_statusMutex;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ImageTransferSettings m_settings;
    std::optional<TransferFault> m_fault;
    std::deque<PendingImage> m_pending;
    std::vector<Host> m_hosts;
    std::uint32_t m_nextImageNumber = 1;
    bool m_stopping = false;
    std::unique_ptr<NamedThread> m_thread;
};

} // namespace Simulator
} // namespace Quon
