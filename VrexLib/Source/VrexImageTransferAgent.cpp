/*
 * Ties the image channel (4) to a buffer pool, an image receiver that fills it and a core that
 * runs the transport pair. The agent passes itself to the core twice. The core waits on the events
 * from GetDeliveryEvents and GetNotifyEvents and hands each fired index to ServeDeliveryEvent or
 * ServeNotifyEvent. The receiver functions the user sets are read and called under the core's
 * receiver lock. Every user callback goes through m_core.Contain.
 */
#include "VrexImageTransferAgent.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalLogMsg.h"

#include <utility>

namespace Quon {
namespace Vrex {

namespace {

const std::uint8_t kImageChannel = 4;
const std::uint32_t kPoolBufferCount = 2;
const std::uint32_t kPoolAllocMultiple = 0x400000;

// The delivery thread's own events, after the package queue, in the order they are served.
enum EnumDeliveryEvent : std::uint32_t {
    // These values are indexes into GetDeliveryEvents' list; the two must stay in the same order.
    kDelivery_Chunk,
    kDelivery_EndOfImage,
    kDelivery_BlockProgress,
    kDelivery_Begin,
    kDelivery_Finished,
};

} // namespace

// m_receiver takes m_pool, and m_core takes m_receiver, so the members must be declared in that
// order.
ImageTransferAgent::ImageTransferAgent(std::shared_ptr<IAllocator<unsigned char>> allocator,
                                       ChannelTransport& transport1, ChannelTransport& transport2)
    : m_pool(std::move(allocator), kPoolBufferCount, kPoolAllocMultiple, L"Vrex ch4 "),
      m_receiver(m_pool, m_sendQueue),
      m_core(kImageChannel, transport1, transport2, L"Vrex ch4 ", m_receiver, m_sendQueue, *this, *this)
{
}

ImageTransferAgent::~ImageTransferAgent() = default;

void ImageTransferAgent::SetImageReceiver(PackageReceiver receiver)
{
    // The core is stopped and the receiver lock is taken before the function is replaced. This
    // keeps the swap from overlapping a delivery that holds the same lock.
    m_core.Stop();
    Platform::ScopedLock lock(m_core.GetReceiverLock());
    m_packageReceiver = std::move(receiver);
}

void ImageTransferAgent::SetChunkReceiver(ChunkReceiver receiver)
{
    m_core.Stop();
    Platform::ScopedLock lock(m_core.GetReceiverLock());
    m_chunkReceiver = std::move(receiver);
    // Clearing the chunk receiver also stops the receiver from producing blocks.
    m_receiver.SetBlocksWanted(static_cast<bool>(m_chunkReceiver));
}

void ImageTransferAgent::SetProgressReceiver(ProgressFunction receiver)
{
    m_receiver.GetProgressProvider().SetProgressCallback(std::move(receiver));
}

void ImageTransferAgent::SetErrorCallback(const ErrorHandler& handler)
{
    ErrorDispatcher::SetErrorCallback(handler);
    // The handler is stored both here and in the core.
    m_core.SetChannelErrorCallback(handler);
}

void ImageTransferAgent::CancelTask(std::uint32_t kind, std::int32_t id)
{
    m_receiver.GetProgressProvider().CancelTask(kind, id);
}

void ImageTransferAgent::DeliverPackage(ImageReceivePackage& package)
{
    const wchar_t* prefix = m_core.GetPrefix();
    // An empty image is only logged, but it still counts as delivered below.
    if (!package.buffer || package.size == 0) {
        Universal::LogError(L"%lstrying to deliver an empty image.", prefix);
    } else {
        // Megabytes are rounded up: 1 byte shows as 1 MB, and 0x100001 bytes as 2 MB.
        Universal::LogInfo(L"%lsdelivering image (id=%u, size=%u (%u MB), filename=\"%ls\")", prefix, package.imageId,
                           static_cast<std::uint32_t>(package.size),
                           static_cast<std::uint32_t>((package.size + 0xFFFFF) >> 20), package.fileName.GetString());
        Platform::ScopedLock lock(m_core.GetReceiverLock());
        // The package receiver is tried first, then the core's image data receiver. Failing both,
        // the image is dropped.
        if (m_packageReceiver)
            m_core.Contain(L"image receiver", [&] { m_packageReceiver(package); });
        else if (!m_core.CallImageDataReceiver(package))
            Universal::LogError(L"%lsNo image receiver method defined. Image discarded!", prefix);
    }
    // This runs on every path, so the undelivered count falls even for empty or discarded images.
    m_receiver.OnImageDelivered();
}

Transport::WaitObjectList ImageTransferAgent::GetDeliveryEvents()
{
    return {&m_receiver.GetChunkEvent(), &m_receiver.GetEndOfImageEvent(), &m_receiver.GetBlockProgressEvent(),
            &m_receiver.GetBeginEvent(), &m_receiver.GetFinishedEvent()};
}

void ImageTransferAgent::ServeDeliveryEvent(std::uint32_t index)
{
    // An index outside the enum is ignored.
    switch (index) {
    case kDelivery_Chunk:
        DeliverChunk();
        break;
    case kDelivery_EndOfImage:
        DeliverEndOfImage();
        break;
    case kDelivery_BlockProgress:
        m_receiver.ApplyBlockProgress();
        break;
    case kDelivery_Begin:
        m_receiver.StartCurrentTask();
        break;
    case kDelivery_Finished:
        m_receiver.FinishTasks();
        break;
    default:
        break;
    }
}

void ImageTransferAgent::DeliverChunk()
{
    ImageChunkPackage chunk;
    // A chunk is popped before the receiver check, so with no chunk receiver set it is dropped.
    if (!m_receiver.PopChunk(chunk))
        return;
    Platform::ScopedLock lock(m_core.GetReceiverLock());
    if (!m_chunkReceiver)
        return;
    m_core.Contain(L"chunk receiver", [&] {
        // The pointer is offset by position, so the receiver sees only this chunk's bytes inside
        // the whole buffer.
        m_chunkReceiver(chunk.dataId, chunk.position, chunk.size, chunk.buffer.GetData() + chunk.position,
                        chunk.maxSize, chunk.name);
    });
}

void ImageTransferAgent::DeliverEndOfImage()
{
    m_receiver.ResetEndOfImage();
    Platform::ScopedLock lock(m_core.GetReceiverLock());
    if (!m_chunkReceiver)
        return;
    // The end of an image is signalled as a call with kNoDataId, zero sizes and a null buffer.
    m_core.Contain(L"chunk receiver", [&] { m_chunkReceiver(kNoDataId, 0, 0, nullptr, 0, Universal::CharString()); });
}

Transport::WaitObjectList ImageTransferAgent::GetNotifyEvents()
{
    return {&m_receiver.GetStatusEvent()};
}

void ImageTransferAgent::ServeNotifyEvent(std::uint32_t)
{
    // The event is reset before reading, so a change after this point sets it again. The read also
    // queues a GetStatus request and counts undelivered images as pending.
    m_receiver.GetStatusEvent().Reset();
    const TransferStatus status = m_receiver.GetTransferStatus();
    m_core.CallNotifyCallback(kNotify_TransferStatus, &status);
}

} // namespace Vrex
} // namespace Quon
