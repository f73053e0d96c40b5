#include "VrexImageTransferReceiver.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformScopedLock.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalWCharString.h"
#include "VrexImageTransferMessages.h"

#include <algorithm>
#include <utility>

namespace Quon {
namespace Vrex {

namespace {

// Every image buffer has room for at least this much, and for half as much again as announced
// where the pool allows.
const std::uint64_t kMinImageBufferSize = 0x6400000;
// What an image file is expected to carry beyond its raw image block, until the first images
// tell better: the progress total of an image with one large block is this plus the block.
const std::uint32_t kInitialHeaderAllowance = 1511102;
// A block this large is the raw image: it fixes the progress total.
const std::uint32_t kRawImageBlockSize = 0x1100000;

const std::uint32_t kProgressKindImageTransfer = 1;

} // namespace

ImageTransferReceiver::ImageTransferReceiver(BufferPool& pool, AgentSendQueue& sendQueue)
    : DataTransferReceiver(kForeignId_KeepsCurrentTransfer, kMessageClass_ImageTransfer, L"Vrex ch4 ", pool,
                           sendQueue),
      m_headerAllowance(kInitialHeaderAllowance), m_maxBufferSize(pool.GetMaxBufferSize())
{
    RestartStuckClock();
}

ImageTransferReceiver::~ImageTransferReceiver()
{
    Platform::ScopedLock lock(GetStateLock());
    DropCurrentTask();
    for (auto& task : m_finishedTasks)
        task->SetProvider(nullptr);
    m_finishedTasks.clear();
}

void ImageTransferReceiver::EnableTransfer(bool enable)
{
    {
        Platform::ScopedLock lock(m_statusLock);
        m_hostEnabled = enable ? 1 : 0;
        QueueEnableTransfer();
    }
    RestartStuckClockAndWake();
}

void ImageTransferReceiver::SetHostStorageSize(std::uint32_t storageMB)
{
    {
        Platform::ScopedLock lock(m_statusLock);
        m_hostStorageMB = storageMB;
        QueueHostStorageSize();
    }
    RestartStuckClockAndWake();
}

ImageTransferReceiver::TransferStatus ImageTransferReceiver::GetTransferStatus()
{
    const CommonMessageHeader request =
        CommonMessageHeader::Make(kMessageClass_ImageTransfer, kImageTransfer_GetStatus, sizeof(request), sizeof(request));
    GetSendQueue().Submit(request, Universal::FormatString(L"GetStatus"));
    Platform::ScopedLock lock(m_statusLock);
    TransferStatus status = m_camera;
    status.pending += m_undelivered;
    return status;
}

std::uint32_t ImageTransferReceiver::GetHostStorageSize()
{
    return GetTransferStatus().storageMB;
}

std::uint32_t ImageTransferReceiver::GetPendingImageCount()
{
    return GetTransferStatus().pending;
}

void ImageTransferReceiver::OnImageDelivered()
{
    Platform::ScopedLock lock(m_statusLock);
    if (m_undelivered > 0)
        --m_undelivered;
    m_statusEvent.Set();
}

void ImageTransferReceiver::StartCurrentTask()
{
    Platform::ScopedLock lock(GetStateLock());
    m_beginEvent.Reset();
    if (m_currentTask && !m_currentTask->IsRunning())
        m_currentTask->Start();
}

void ImageTransferReceiver::ApplyBlockProgress()
{
    Platform::ScopedLock lock(GetStateLock());
    m_blockProgressEvent.Reset();
    const std::uint64_t bytes = m_bytesReadUnreported.exchange(0);
    if (m_currentTask)
        m_currentTask->UpdateCurrent(m_currentTask->GetCurrent() + bytes, m_currentTask->GetTotal() / 100);
}

void ImageTransferReceiver::FinishTasks()
{
    Platform::ScopedLock lock(GetStateLock());
    m_finishedEvent.Reset();
    while (!m_finishedTasks.empty()) {
        Universal::ProgressTask& task = *m_finishedTasks.front();
        // An image can finish before its begin was served: it still reports its start first.
        if (!task.IsRunning())
            task.Start();
        task.Stop(true);
        m_finishedTasks.pop_front();
    }
}

std::uint32_t ImageTransferReceiver::GetHeaderAllowance()
{
    Platform::ScopedLock lock(GetStateLock());
    return m_headerAllowance;
}

bool ImageTransferReceiver::PopChunk(ImageChunkPackage& chunk)
{
    Platform::ScopedLock lock(m_chunkLock);
    if (m_chunks.empty())
        return false;
    chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    if (m_chunks.empty())
        m_chunkEvent.Reset();
    return true;
}

void ImageTransferReceiver::ClearChunks()
{
    std::deque<ImageChunkPackage> dropped;
    Platform::ScopedLock lock(m_chunkLock);
    dropped.swap(m_chunks);
    m_chunkEvent.Reset();
}

void ImageTransferReceiver::ResetEndOfImage()
{
    Platform::ScopedLock lock(GetStateLock());
    m_endOfImageEvent.Reset();
}

void ImageTransferReceiver::OnLinkUp()
{
    RestartStuckClock();
    Platform::ScopedLock lock(m_statusLock);
    QueueEnableTransfer();
    QueueHostStorageSize();
}

void ImageTransferReceiver::OnLinkReset()
{
    Platform::ScopedLock lock(m_statusLock);
    const bool wasSet = m_camera.enabled != 0 || m_camera.storageMB != 0 || m_camera.pending != 0;
    m_camera = TransferStatus();
    if (wasSet)
        m_statusEvent.Set();
}

bool ImageTransferReceiver::IsTransferEnabled()
{
    Platform::ScopedLock lock(m_statusLock);
    return m_hostEnabled != 0;
}

std::uint64_t ImageTransferReceiver::GetBufferSize(std::uint64_t maxSize) const
{
    // The room to spare ends where the pool's buffers do: an image that fits a buffer is taken
    // with whatever room is left (one that does not is refused).
    const std::uint64_t withRoom = std::max(maxSize + maxSize / 2, kMinImageBufferSize);
    return std::max(maxSize, std::min(withRoom, m_maxBufferSize));
}

bool ImageTransferReceiver::HandleAgentMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                                               const Transport::WaitObjectList& waitObjects)
{
    if (commonHeader.messageType == kImageTransfer_Status)
        return HandleStatusMessage(commonHeader, stream, waitObjects);
    return SkipUnknownMessage(commonHeader, stream, waitObjects);
}

bool ImageTransferReceiver::HandleStatusMessage(const CommonMessageHeader& commonHeader,
                                                ChannelStreamInterface& stream,
                                                const Transport::WaitObjectList& waitObjects)
{
    ImageTransferStatusMessage message{};
    if (!ReadFixedMessage(&message, sizeof(message), commonHeader, stream, waitObjects))
        return false;
    const std::uint8_t enabled = message.enabled != 0 ? 1 : 0;
    Universal::LogInfo(L"%lsstatus msg (pending=%u, enabled=%u, storage=%u MB)", GetPrefix(), message.pendingImages,
                       static_cast<unsigned>(enabled), message.storageMB);
    {
        Platform::ScopedLock lock(m_statusLock);
        // Only news starts the clock of IsCameraStuckBeforeBegin again: a status the camera
        // repeats (to a client that asks for it often, say) does not keep the clock from running.
        if (m_camera.enabled == enabled && m_camera.storageMB == message.storageMB &&
            m_camera.pending == message.pendingImages)
            return true;
        m_camera.enabled = enabled;
        m_camera.storageMB = message.storageMB;
        m_camera.pending = message.pendingImages;
        m_statusEvent.Set();
    }
    RestartStuckClockAndWake();
    return true;
}

bool ImageTransferReceiver::IsCameraStuckBeforeBegin(std::uint64_t nowMs, std::uint32_t boundMs,
                                                     std::uint32_t& nextCheckMs)
{
    Platform::ScopedLock lock(GetStateLock());
    const std::uint32_t state = GetState();
    // A transfer under way is the silence bound's; a begin in state begin waits for the host.
    if ((state != kState_Idle && state != kState_Abort) || boundMs == Platform::kInfiniteTimeout)
        return false;
    std::uint32_t pending = 0;
    {
        Platform::ScopedLock statusLock(m_statusLock);
        if (m_hostEnabled == 0 || m_hostStorageMB < kUnlimitedHostStorageMB || m_camera.pending == 0)
            return false;
        pending = m_camera.pending;
    }
    const std::uint64_t since = m_stuckClockTick.load();
    const std::uint64_t waitedMs = nowMs > since ? nowMs - since : 0;
    if (waitedMs < boundMs) {
        nextCheckMs = std::min(nextCheckMs, static_cast<std::uint32_t>(boundMs - waitedMs));
        return false;
    }
    if (IsMessageInProgress()) {
        // A camera inside a message, a begin coming slowly or stopped halfway, is the reading
        // thread's to bound: look again soon.
        nextCheckMs = std::min(nextCheckMs, std::max(boundMs / 8, std::uint32_t{1}));
        return false;
    }
    Universal::LogError(L"%lsno image has begun in %llu ms while the camera reports %u pending. Resetting the link.",
                        GetPrefix(), static_cast<unsigned long long>(waitedMs), pending);
    return true;
}

void ImageTransferReceiver::OnBeginAccepted(const DataTransferInfo& record)
{
    auto task = std::make_unique<Universal::ProgressTask>(kProgressKindImageTransfer, &m_progress);
    task->SetTitle(L"Image transfer");
    task->SetText(Universal::WCharString(record.name.GetString(), Universal::kEncodingUtf8).GetString());
    task->SetTotal(record.maxSize);
    task->SetCurrent(0);
    DropCurrentTask();
    m_currentTask = std::move(task);
    RestartStuckClock();
    m_bytesReadUnreported = 0;
    m_beginEvent.Set();
}

void ImageTransferReceiver::OnBlockClaimed(std::uint32_t blockSize)
{
    if (blockSize > kRawImageBlockSize && m_currentTask)
        m_currentTask->SetTotal(std::uint64_t{m_headerAllowance} + blockSize);
}

void ImageTransferReceiver::OnBlockBytesRead(std::uint32_t count)
{
    m_bytesReadUnreported += count;
    m_blockProgressEvent.Set();
}

void ImageTransferReceiver::OnBlockStored(ImageChunkPackage&& chunk)
{
    Platform::ScopedLock lock(m_chunkLock);
    m_chunks.push_back(std::move(chunk));
    m_chunkEvent.Set();
}

void ImageTransferReceiver::OnEndReceived(std::uint64_t endSize)
{
    if (!m_currentTask)
        return;
    // The allowance follows what the images really carry beyond their raw block, but stays
    // within 0 and the largest size. The end size is the camera's word, anywhere in 64 bits, so
    // the step is taken as a distance in unsigned arithmetic rather than as a signed sum.
    const std::uint64_t allowance = m_headerAllowance;
    const std::uint64_t total = m_currentTask->GetTotal();
    if (endSize >= total) {
        const std::uint64_t growth = endSize - total;
        m_headerAllowance = static_cast<std::uint32_t>(std::min<std::uint64_t>(growth, 0xFFFFFFFFu - allowance) +
                                                       allowance);
    } else {
        const std::uint64_t shrink = total - endSize;
        m_headerAllowance = shrink >= allowance ? 0 : static_cast<std::uint32_t>(allowance - shrink);
    }
}

void ImageTransferReceiver::OnTransferComplete(const ImageReceivePackage&)
{
    m_endOfImageEvent.Set();
    {
        Platform::ScopedLock lock(m_statusLock);
        ++m_undelivered;
        if (m_camera.pending > 0)
            --m_camera.pending;
        m_statusEvent.Set();
    }
    if (m_currentTask) {
        m_finishedTasks.push_back(std::move(m_currentTask));
        m_finishedEvent.Set();
    }
}

void ImageTransferReceiver::OnRecordReset()
{
    // A transfer that ended (whichever way) leaves the camera the bound to begin the next.
    RestartStuckClock();
    DropCurrentTask();
}

void ImageTransferReceiver::QueueEnableTransfer()
{
    ImageTransferEnableMessage message{};
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_ImageTransfer, kImageTransfer_EnableTransfer,
                                                     sizeof(message), sizeof(message));
    message.enable = m_hostEnabled;
    GetSendQueue().Submit(message, Universal::FormatString(L"EnableTransfer (%u)", static_cast<unsigned>(m_hostEnabled)));
}

void ImageTransferReceiver::QueueHostStorageSize()
{
    ImageTransferStorageMessage message{};
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_ImageTransfer, kImageTransfer_SetHostStorageSize,
                                                     sizeof(message), sizeof(message));
    message.storageMB = m_hostStorageMB;
    GetSendQueue().Submit(message, Universal::FormatString(L"SetHostStorageSize (%u MB)", m_hostStorageMB));
}

void ImageTransferReceiver::RestartStuckClock()
{
    m_stuckClockTick.store(Platform::GetTickMilliseconds());
}

void ImageTransferReceiver::RestartStuckClockAndWake()
{
    RestartStuckClock();
    // Only a control thread between transfers can be waiting without a time-out; one waiting
    // for a pool buffer is left to it.
    Platform::ScopedLock lock(GetStateLock());
    const std::uint32_t state = GetState();
    if (state == kState_Idle || state == kState_Abort)
        GetStateChangedEvent().Set();
}

void ImageTransferReceiver::DropCurrentTask()
{
    if (!m_currentTask)
        return;
    m_currentTask->SetProvider(nullptr);
    m_currentTask.reset();
}

} // namespace Vrex
} // namespace Quon
