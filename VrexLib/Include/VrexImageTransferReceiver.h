#pragma once
// What the image-transfer agent reads from channel 4, without its threads: the data-transfer
// receiver for full image files, the camera's transfer status (message class 0x68) and the
// host's side of it, the progress of each image, and the queue of received blocks for a chunk
// receiver. The agent's threads drive it (see DataTransferReceiver); tests drive it directly.
//
// Progress: each accepted image gets a progress task that reports to the receiver's progress
// provider, on which the camera sets its progress callback. Tasks are only touched under the
// state lock; the delivery thread starts, advances and finishes them when the begin, block-
// progress and finished events tell it to. Finished tasks wait in a queue, so that one image's
// task is never lost to the next.
//
// A camera that reports pending images yet begins none, while the host takes them, waits for
// something the host never saw (a begin it could not read, or one for another id than the
// camera's acknowledgement waits for): see IsCameraStuckBeforeBegin.
//
// Locks: the state lock before the status lock and the chunk queue's lock.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalProgressProvider.h"
#include "QuonUniversalProgressTask.h"
#include "VrexDataTransferReceiver.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace Quon {
namespace Vrex {

class ImageTransferReceiver final : public DataTransferReceiver {
public:
    // The camera's transfer status as last reported; `pending` includes the images received but
    // not yet delivered.
    struct TransferStatus {
        std::uint8_t enabled = 0;
        std::uint32_t storageMB = 0;
        std::uint32_t pending = 0;
    };

    ImageTransferReceiver(BufferPool& pool, AgentSendQueue& sendQueue);
    ~ImageTransferReceiver() override;

    // The host's side: stored, and sent to the camera now and after every link-up.
    void EnableTransfer(bool enable);
    // Whether the host last enabled transfer.
    bool IsTransferEnabled() override;
    void SetHostStorageSize(std::uint32_t storageMB);
    // Ask the camera for its status and return the one last received, without waiting.
    TransferStatus GetTransferStatus();
    std::uint32_t GetHostStorageSize();
    std::uint32_t GetPendingImageCount();
    // Set when the status changed; the notify thread resets it.
    Platform::EventCondition_Win& GetStatusEvent() { return m_statusEvent; }
    // One received image has been handed to the client side.
    void OnImageDelivered();

    // Progress of the images, for the delivery thread. Each call resets its event first.
    Universal::ProgressProvider& GetProgressProvider() { return m_progress; }
    Platform::EventCondition_Win& GetBeginEvent() { return m_beginEvent; }
    Platform::EventCondition_Win& GetBlockProgressEvent() { return m_blockProgressEvent; }
    Platform::EventCondition_Win& GetFinishedEvent() { return m_finishedEvent; }
    void StartCurrentTask();
    // Adds the bytes read since the last call to the current task, reporting in steps of 1 %.
    void ApplyBlockProgress();
    void FinishTasks();
    std::uint32_t GetHeaderAllowance();

    // The received blocks, for a chunk receiver: queued only while wanted (set before the agent
    // starts). The end-of-image event marks the end of each finished image's blocks.
    void SetBlocksWanted(bool wanted) { m_blocksWanted = wanted; }
    bool PopChunk(ImageChunkPackage& chunk);
    Platform::EventCondition_Win& GetChunkEvent() { return m_chunkEvent; }
    void ClearChunks();
    Platform::EventCondition_Win& GetEndOfImageEvent() { return m_endOfImageEvent; }
    void ResetEndOfImage();

    void OnLinkUp() override;
    void OnLinkReset() override;

    // Stuck: while no transfer is under way, the camera reports pending images and nothing has
    // begun for `boundMs` since the later of the link coming up, the host enabling receiving or
    // granting storage, a change of the camera's status, and the last begin taken or transfer
    // ended. A transfer ended by silence counts as ended too: the camera has the bound to act on
    // the host's DataAbort, so that one which does and begins its next image does not lose it
    // to a new link. Never while the host gives the camera reason to wait: receiving disabled, a
    // storage grant below kUnlimitedHostStorageMB (an image that does not fit may wait), a begin
    // whose acknowledgement waits for a buffer, or no bound (the host's debug mode); nor while a
    // message is being read, which its reader bounds. Logs what it found.
    bool IsCameraStuckBeforeBegin(std::uint64_t nowMs, std::uint32_t boundMs, std::uint32_t& nextCheckMs) override;

private:
    std::uint64_t GetBufferSize(std::uint64_t maxSize) const override;
    bool HandleAgentMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                            const Transport::WaitObjectList& waitObjects) override;
    void OnBeginAccepted(const DataTransferInfo& record) override;
    void OnBlockClaimed(std::uint32_t blockSize) override;
    void OnBlockBytesRead(std::uint32_t count) override;
    bool WantsBlocks() const override { return m_blocksWanted; }
    void OnBlockStored(ImageChunkPackage&& chunk) override;
    void OnEndReceived(std::uint64_t endSize) override;
    void OnTransferComplete(const ImageReceivePackage& package) override;
    void OnRecordReset() override;

    bool HandleStatusMessage(const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream,
                             const Transport::WaitObjectList& waitObjects);
    // Locked (status lock): queue the host's side.
    void QueueEnableTransfer();
    void QueueHostStorageSize();
    // Locked (state lock): the current task goes without a last report.
    void DropCurrentTask();
    // Starts the clock of IsCameraStuckBeforeBegin again.
    void RestartStuckClock();
    // RestartStuckClock for news the control thread may wait for without a time-out: it looks
    // again. Not under the status lock.
    void RestartStuckClockAndWake();

    Platform::Mutex_Win m_statusLock;
    Platform::EventCondition_Win m_statusEvent;
    std::uint8_t m_hostEnabled = 0;
    std::uint32_t m_hostStorageMB = 0;
    std::uint32_t m_undelivered = 0;
    TransferStatus m_camera;
    // Since when the camera has had what it needs to begin an image (see IsCameraStuckBeforeBegin).
    std::atomic<std::uint64_t> m_stuckClockTick{0};

    Universal::ProgressProvider m_progress;
    std::unique_ptr<Universal::ProgressTask> m_currentTask;
    std::deque<std::unique_ptr<Universal::ProgressTask>> m_finishedTasks;
    std::atomic<std::uint64_t> m_bytesReadUnreported{0};
    std::uint32_t m_headerAllowance;
    // The largest buffer the agent's pool can hold; no image buffer is made larger.
    const std::uint64_t m_maxBufferSize;
    Platform::EventCondition_Win m_beginEvent;
    Platform::EventCondition_Win m_blockProgressEvent;
    Platform::EventCondition_Win m_finishedEvent;
    Platform::EventCondition_Win m_endOfImageEvent;

    std::atomic<bool> m_blocksWanted{false};
    Platform::Mutex_Win m_chunkLock;
    Platform::EventCondition_Win m_chunkEvent;
    std::deque<ImageChunkPackage> m_chunks;
};

} // namespace Vrex
} // namespace Quon
