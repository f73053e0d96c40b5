#pragma once
// The image-transfer agent of a camera: it runs channels 4.1 and 4.2, switches the camera's
// sending of captured images on and off and grants it storage (message class 0x68), receives each
// image file with the data-transfer sub-protocol into a buffer of its own pool, reports each
// image's progress, and hands every finished image, without a copy, to the receivers the camera
// registered. The camera creates it on its allocator and two channel transports, sets receivers
// and callbacks, and starts it when the client enables image receiving.
//
// Receivers run on the agent's "Vrex ch4 dlvr" thread under the receiver lock, the notify
// callback on "Vrex ch4 ntfy" under the notify lock, progress reports on the delivery thread;
// one that throws is logged and the thread goes on. Setting a receiver stops the agent, so the
// camera sets them before it starts the agent. A receiver may keep the image's buffer by copying
// the package's handle; the buffer returns to the pool when the last copy goes.
//
// Ownership: the agent owns its pool (two buffers, grown in steps of 4 MiB, on a share of the
// allocator), its channels, threads and clones of its receivers; the transports must outlive it.

#include "QuonPlatformSha256.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalErrorDispatcher.h"
#include "QuonUniversalProgressProvider.h"
#include "VrexAgentSendQueue.h"
#include "VrexAllocator.h"
#include "VrexBufferPool.h"
#include "VrexChannelTransport.h"
#include "VrexDataTransferAgentCore.h"
#include "VrexImageReceivePackage.h"
#include "VrexImageTransferReceiver.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Quon {
namespace Vrex {

class ImageTransferAgent : public Universal::ErrorDispatcher,
                           public Universal::ProgressProvider,
                           private DataTransferAgentCore::Client {
public:
    enum EnumNotify : std::uint32_t {
        kNotify_TransferStatus = 1, // data: the TransferStatus
    };
    using TransferStatus = ImageTransferReceiver::TransferStatus;
    // A finished image; the receiver may move or copy the package's buffer handle.
    using PackageReceiver = std::function<void(ImageReceivePackage&)>;
    // (data id, position, size, the block's bytes, maximum size, name); after each image once more
    // with position, size and maximum size 0, no bytes and an empty name (data id 0xFFFFFFFF).
    using ChunkReceiver = std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                             std::uint32_t, const Universal::CharString&)>;
    using ImageDataReceiver = DataTransferAgentCore::ImageDataReceiver;
    using NotifyCallback = DataTransferAgentCore::NotifyCallback;

    ImageTransferAgent(std::shared_ptr<IAllocator<unsigned char>> allocator, ChannelTransport& transport1,
                       ChannelTransport& transport2);
    ~ImageTransferAgent() override;
    ImageTransferAgent(const ImageTransferAgent&) = delete;
    ImageTransferAgent& operator=(const ImageTransferAgent&) = delete;

    void Start() { m_core.Start(); }
    void Stop() { m_core.Stop(); }
    bool IsRunning() { return m_core.IsRunning(); }
    // See DataTransferAgentCore::IsLinkDown: the agent runs, but cannot reach the camera's image
    // transfer now and tries again.
    bool IsLinkDown() { return m_core.IsLinkDown(); }
    std::shared_ptr<Platform::EventCondition_Win> GetLinkDownEvent() { return m_core.GetLinkDownEvent(); }
    // For a request that needs the link: ModuleError 0x650070, logged.
    [[noreturn]] void ThrowNotConnected(const wchar_t* request) { m_core.ThrowNotConnected(request); }

    // Stored and sent to the camera (now, while the agent runs, and after every link-up).
    void EnableTransfer(bool enable) { m_receiver.EnableTransfer(enable); }
    bool IsTransferEnabled() { return m_receiver.IsTransferEnabled(); }
    void SetHostStorageSize(std::uint32_t storageMB) { m_receiver.SetHostStorageSize(storageMB); }
    // Ask the camera for its status and return the one last received, without waiting.
    TransferStatus GetTransferStatus() { return m_receiver.GetTransferStatus(); }
    std::uint32_t GetHostStorageSize() { return m_receiver.GetHostStorageSize(); }
    std::uint32_t GetPendingImageCount() { return m_receiver.GetPendingImageCount(); }

    // Each stops the agent first. A finished image goes to the package receiver when one is set,
    // else to the image-data receiver; with neither it is discarded.
    void SetImageReceiver(PackageReceiver receiver);
    void SetImageDataReceiver(const ImageDataReceiver& receiver) { m_core.SetImageDataReceiver(receiver); }
    void SetChunkReceiver(ChunkReceiver receiver);
    void SetNotifyCallback(const NotifyCallback& callback) { m_core.SetNotifyCallback(callback); }
    void SetProgressReceiver(ProgressFunction receiver);
    void SetAuthDigest(const Platform::Sha256::Digest& digest) { m_core.SetAuthDigest(digest); }
    // The agent's error callback, passed on to both channels.
    void SetErrorCallback(const ErrorHandler& handler) override;
    // Image tasks report to the receiver's progress provider, where they are cancelled too.
    void CancelTask(std::uint32_t kind, std::int32_t id) override;

private:
    void DeliverPackage(ImageReceivePackage& package) override;
    Transport::WaitObjectList GetDeliveryEvents() override;
    void ServeDeliveryEvent(std::uint32_t index) override;
    Transport::WaitObjectList GetNotifyEvents() override;
    void ServeNotifyEvent(std::uint32_t index) override;
    void DeliverChunk();
    void DeliverEndOfImage();

    BufferPool m_pool;
    AgentSendQueue m_sendQueue;
    ImageTransferReceiver m_receiver;
    PackageReceiver m_packageReceiver;
    ChunkReceiver m_chunkReceiver;
    // Last: its destructor stops the threads while everything they use still exists.
    DataTransferAgentCore m_core;
};

} // namespace Vrex
} // namespace Quon
