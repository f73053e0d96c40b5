/*
 * Queues captured images and sends them, one at a time, to hosts that have enabled image transfer
 * and have room for them. Capture adds a pending image; a worker thread runs Run, which waits
 * until the front image has a recipient, sends it through the DataTransferSender, removes it, and
 * tells hosts whose status changed. Hosts register and change their settings through
 * image-transfer messages, while data-transfer messages go to the sender. m_mutex guards the
 * queue, the hosts, the settings and the fault. m_statusMutex is always taken before m_mutex and
 * is held while statuses are sent, so status messages and image transfers leave in the order the
 * state changed.
 */
#include "ImageTransferService.h"

#include "DataTransferSender.h"
#include "LittleEndian.h"
#include "MessageWriter.h"
#include "NamedThread.h"
#include "SimulatedContent.h"
#include "SimulatorContext.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Quon {
namespace Simulator {

namespace {

enum EnumImageTransferMessage : std::uint8_t {
    kGetStatus = 0x01,
    kEnableTransfer = 0x02,
    kSetHostStorageSize = 0x03,
    kStatus = 0x81,
};

// Setting messages carry their value at offset 16, so they need at least 20 bytes; GetStatus needs
// only the common header.
constexpr std::uint16_t kSettingHeaderSize = 20; // EnableTransfer and SetHostStorageSize
constexpr std::uint16_t kStatusSize = 28;

// The pending count is at offset 16, the storage size in MiB at 20 and the enabled flag at 24, in
// a 28-byte message.
std::vector<std::uint8_t> StatusMessageOf(const ImageTransferService::Status& status)
{
    MessageWriter writer(kMessageClass_ImageTransfer, kStatus, kStatusSize);
    writer.PutU32(16, status.pendingImages);
    writer.PutU32(20, status.storageMiB);
    writer.PutU8(24, status.enabled ? 1 : 0);
    return writer.Finish();
}

} // namespace

ImageTransferService::ImageTransferService(SimulatorContext& context)
    : m_context(context), m_sender(std::make_unique<DataTransferSender>(context))
{
    // The thread starts in the constructor body, after every member has been initialized, because
    // Run reads them at once.
    m_thread = std::make_unique<NamedThread>("vsim images", [this] { Run(); });
}

ImageTransferService::~ImageTransferService()
{
    Stop();
}

// The flag is set under m_mutex, so the wait predicate in Run cannot miss it; the sender is
// stopped before the join, since the thread may be inside m_sender->Send.
void ImageTransferService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_sender->Stop();
    m_thread->Join();
}

std::uint32_t ImageTransferService::Capture()
{
    return Capture(Settings().imageSize);
}

std::uint32_t ImageTransferService::Capture(std::uint64_t size)
{
    // This guard keeps size plus kPatternShifts from overflowing size_t; a size that large could
    // never be allocated anyway.
    if (size > std::numeric_limits<std::size_t>::max() - SimulatedContent::kPatternShifts)
        throw std::bad_alloc();
    // Image n starts n mod kPatternShifts bytes into the pattern.
    auto pattern = m_context.patterns.AtLeast(std::size_t(size) + SimulatedContent::kPatternShifts);
    // Held until this image's status has gone out; Run takes this mutex before it takes an image,
    // so the host hears of the image before receiving it.
    std::lock_guard<std::mutex> statusLock(m_statusMutex);
    std::vector<StatusMessage> statuses;
    std::uint32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After Stop, nothing is queued and 0 is returned.
        if (m_stopping)
            return 0;
        number = m_nextImageNumber++;
        m_pending.push_back(PendingImage{number, size, std::move(pattern)});
        // Only hosts whose pending count or settings differ from what they were last told get a
        // message.
        statuses = ChangedStatuses();
    }
    // Wakes Run, which may now have a recipient for the front image.
    m_changed.notify_all();
    SendStatuses(statuses);
    return number;
}

void ImageTransferService::SetSettings(const ImageTransferSettings& settings)
{
    // An invalid block size throws and leaves the current settings unchanged.
    if (settings.blockSize == 0)
        throw std::invalid_argument("ImageTransferSettings: a block size of 0");
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect for the next image Run takes; an image already being sent keeps the block size
    // copied when it was taken.
    m_settings = settings;
}

ImageTransferSettings ImageTransferService::Settings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

void ImageTransferService::ScheduleFault(const TransferFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later call before the next send replaces the earlier fault; Run uses a fault for one image
    // only, then clears it.
    m_fault = fault;
}

std::uint32_t ImageTransferService::PendingImages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::uint32_t(m_pending.size());
}

void ImageTransferService::Run()
{
    std::unique_lock<std::mutex> statusLock(m_statusMutex, std::defer_lock);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Sleeps until the front image has a host that can take it, or until Stop.
        m_changed.wait(lock, [this] { return m_stopping || Recipient() != nullptr; });
        if (m_stopping)
            return;
        // A status being sent (the one that announces this image, say) leaves before the image.
        lock.unlock();
        // The lock order is m_statusMutex before m_mutex, so m_mutex is released first;
        // m_statusMutex serves only as a barrier and is released again at once.
        statusLock.lock();
        lock.lock();
        statusLock.unlock();
        // Both conditions are checked again, because hosts or the stop flag may have changed while
        // m_mutex was released.
        if (m_stopping || Recipient() == nullptr)
            continue;
        // The image is copied, not moved: it stays at the front of m_pending, and in the pending
        // count, until its transfer ends. The copy keeps the shared pattern alive while m_mutex is
        // released.
        const PendingImage image = m_pending.front();
        const std::uint32_t blockSize = m_settings.blockSize;
        const MessageEndpoint to =
            Recipient()->endpoint.OnSubChannel(SubChannelFor(m_settings.subChannels, image.number));
        // With no fault scheduled, a default TransferFault is used.
        const TransferFault fault = m_fault.value_or(TransferFault());
        m_fault.reset();
        lock.unlock();

        OutgoingObject object;
        object.begin.dataId = image.number;
        object.begin.name = SimulatedContent::ImageFileName(image.number);
        // The pattern holds size plus kPatternShifts bytes, so a start offset below kPatternShifts
        // still leaves size bytes.
        object.parts[0] = {image.pattern->data() + image.number % SimulatedContent::kPatternShifts,
                           std::size_t(image.size)};
        object.partCount = 1;
        // Sent or given up: either way the image is no longer pending.
        const SentTransfer transfer = m_sender->Send(to, object, blockSize, fault);

        // Taken in the same order as everywhere else. Holding m_statusMutex while these statuses
        // go out keeps a concurrent Capture or setting message from sending a newer status first.
        statusLock.lock();
        lock.lock();
        // The front is still this image: only this thread removes images, and Capture appends at
        // the back.
        m_pending.pop_front();
        const std::vector<StatusMessage> statuses = ChangedStatuses();
        lock.unlock();
        // Recorded once the image is no longer pending, before the host hears so.
        m_context.recorder.AddTransfer(transfer);
        SendStatuses(statuses);
        statusLock.unlock();
        // Held again for the wait at the top of the loop.
        lock.lock();
    }
}

// The caller holds m_mutex. Only the front image is considered, and the first matching host in
// registration order gets it. For example, 2 MiB of storage is 2097152 bytes, which takes an image
// of 2097152 bytes but not one of 2097153; until some host can take the front image, the images
// behind it wait.
const ImageTransferService::Host* ImageTransferService::Recipient() const
{
    if (m_pending.empty())
        return nullptr;
    const std::uint64_t size = m_pending.front().size;
    const auto found = std::find_if(m_hosts.begin(), m_hosts.end(), [size](const Host& host) {
        // The shift is done in 64 bits, so the largest storageMiB, 2^32 - 1, cannot overflow.
        return host.enabled && size <= (std::uint64_t(host.storageMiB) << 20);
    });
    return found == m_hosts.end() ? nullptr : &*found;
}

// Matches on the connection alone, so a message on either sub-channel finds the same host.
ImageTransferService::Host* ImageTransferService::FindHost(std::uint32_t connectionId)
{
    const auto found = std::find_if(m_hosts.begin(), m_hosts.end(), [connectionId](const Host& host) {
        return host.endpoint.ConnectionId() == connectionId;
    });
    return found == m_hosts.end() ? nullptr : &*found;
}

ImageTransferService::Status ImageTransferService::StatusOf(const Host& host) const
{
    // The pending count is the same for every host and still includes an image that is being sent.
    return Status{std::uint32_t(m_pending.size()), host.storageMiB, host.enabled};
}

// Records each status it returns in lastSent, so the same status is not sent twice. The host
// passed as always is answered even if unchanged, as a GetStatus needs. The caller holds m_mutex
// and sends the result after releasing it.
std::vector<ImageTransferService::StatusMessage> ImageTransferService::ChangedStatuses(const Host* always)
{
    std::vector<StatusMessage> messages;
    for (Host& host : m_hosts) {
        const Status status = StatusOf(host);
        if (&host != always && host.lastSent == status)
            continue;
        host.lastSent = status;
        messages.push_back(StatusMessage{host.endpoint, status});
    }
    return messages;
}

void ImageTransferService::SendStatuses(const std::vector<StatusMessage>& messages)
{
    for (const StatusMessage& message : messages)
        message.to.Send(StatusMessageOf(message.status));
}

EnumMessageOutcome ImageTransferService::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                       const std::uint8_t* message)
{
    // Data-transfer messages belong to the image transfers the sender runs.
    if (header.messageClass == kMessageClass_DataTransfer)
        return m_sender->HandleMessage(from, header, message);
    if (header.messageClass != kMessageClass_ImageTransfer)
        return kMessage_Unknown;
    return HandleImageTransferMessage(from, header, message);
}

EnumMessageOutcome ImageTransferService::HandleImageTransferMessage(const MessageEndpoint& from,
                                                                    const MessageHeader& header,
                                                                    const std::uint8_t* message)
{
    const std::uint8_t type = header.messageType;
    if (type != kGetStatus && type != kEnableTransfer && type != kSetHostStorageSize)
        return kMessage_Unknown;
    if (type != kGetStatus && header.headerSize < kSettingHeaderSize)
        return kMessage_Malformed;
    std::lock_guard<std::mutex> statusLock(m_statusMutex);
    std::vector<StatusMessage> statuses;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A new host starts disabled with no storage and no lastSent, so its first ChangedStatuses
        // always includes it.
        Host* host = FindHost(from.ConnectionId());
        if (host == nullptr) {
            m_hosts.push_back(Host{from, false, 0, std::nullopt});
            host = &m_hosts.back();
        }
        // Statuses and images follow the endpoint that spoke last.
        host->endpoint = from;
        if (type == kEnableTransfer)
            host->enabled = message[16] != 0;
        else if (type == kSetHostStorageSize)
            host->storageMiB = LittleEndian::ReadU32(message + 16);
        // An EnableTransfer or SetHostStorageSize that changes nothing for a known host gets no
        // reply.
        statuses = ChangedStatuses(type == kGetStatus ? host : nullptr);
    }
    // A newly enabled host, or a larger storage size, may let Run send the front image.
    m_changed.notify_all();
    SendStatuses(statuses);
    return kMessage_Handled;
}

void ImageTransferService::EndpointClosed(const MessageEndpoint& endpoint)
{
    // The host goes first: a transfer that ends with this channel lets the sending thread go on
    // to the next image, which must not go to a host that is closing its channels. Either
    // sub-channel closing ends the host's image transfer: it closes both, and the next image
    // must not go to the one it closes second.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Hosts are removed by both connection and channel.
        m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(),
                                     [&endpoint](const Host& host) {
                                         return host.endpoint.ConnectionId() == endpoint.ConnectionId() &&
                                                host.endpoint.Channel() == endpoint.Channel();
                                     }),
                      m_hosts.end());
    }
    // Called only after the host has been removed; see the comment above.
    m_sender->EndpointClosed(endpoint);
}

} // namespace Simulator
} // namespace Quon
