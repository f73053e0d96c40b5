#pragma once
// The live-view agent of a camera: it runs channels 5.1 and 5.2, reads the camera's live-view
// capabilities, reads and sets its configuration, starts, pauses and stops the stream, reads its
// clock and sets a white-balance point (message class 0x69), and receives each live-view image
// with the data-transfer sub-protocol into a buffer of its own pool. While live view runs, each
// image's bytes go, without a copy, to the image-data receiver the camera registered. The camera
// creates it on its allocator and two channel transports and starts it on demand.
//
// The receiver runs on "Vrex ch5 dlvr" under the receiver lock, the notify callback on
// "Vrex ch5 ntfy" under the notify lock; one that throws is logged and the thread goes on. A
// run's first image waits until the notify callback has been told that live view runs. The
// image's bytes are valid only while the receiver runs: the buffer goes back to the pool after.
//
// Ownership: the agent owns its pool (two buffers, grown in steps of 4 MiB, on a share of the
// allocator), its channels, threads and clones of its receiver and callback; the transports must
// outlive it.

#include "QuonPlatformBaseWaitObject.h"
#include "QuonPlatformSha256.h"
#include "QuonUniversalErrorDispatcher.h"
#include "VrexAgentSendQueue.h"
#include "VrexAllocator.h"
#include "VrexBufferPool.h"
#include "VrexChannelTransport.h"
#include "VrexDataTransferAgentCore.h"
#include "VrexLiveViewMessages.h"
#include "VrexLiveViewReceiver.h"

#include <cstdint>
#include <memory>

namespace Quon {
namespace Vrex {

class LiveViewAgent : public Universal::ErrorDispatcher, private DataTransferAgentCore::Client {
public:
    enum EnumNotify : std::uint32_t {
        kNotify_ControlState = 1,  // data: the new control value itself (not a pointer)
        kNotify_Capabilities = 2,  // data: the LiveViewCapabilities
        kNotify_Configuration = 3, // data: the LiveViewConfiguration
    };
    using ImageDataReceiver = DataTransferAgentCore::ImageDataReceiver;
    using NotifyCallback = DataTransferAgentCore::NotifyCallback;

    LiveViewAgent(std::shared_ptr<IAllocator<unsigned char>> allocator, ChannelTransport& transport1,
                  ChannelTransport& transport2);
    ~LiveViewAgent() override;
    LiveViewAgent(const LiveViewAgent&) = delete;
    LiveViewAgent& operator=(const LiveViewAgent&) = delete;

    void Start() { m_core.Start(); }
    void Stop() { m_core.Stop(); }
    bool IsRunning() { return m_core.IsRunning(); }
    // See DataTransferAgentCore::IsLinkDown: the agent runs, but cannot reach the camera's live
    // view now and tries again.
    bool IsLinkDown() { return m_core.IsLinkDown(); }
    // For a request that needs the link: ModuleError 0x650070, logged.
    [[noreturn]] void ThrowNotConnected(const wchar_t* request) { m_core.ThrowNotConnected(request); }

    // Switches live view on once the link is up and its first requests are queued, waiting up to
    // a second for that. Otherwise live view stays as it was and the call throws ModuleError
    // 0x650070 when the link is down, 0x6500CF when it did not come up within the second.
    void StartLiveView();
    // For a request that needs the camera's answer: waits up to a second until the link is up
    // and its first requests are queued. Throws ModuleError 0x650070 (logged, naming `request`)
    // when the link is down, goes, or `giveUp` (may be null) is set first, and 0x6500CF when the
    // link did not come up within the second.
    void WaitUntilLinkUp(const wchar_t* request, Platform::BaseWaitObject* giveUp);
    // See LiveViewReceiver.
    void PauseLiveView() { m_receiver.PauseLiveView(); }
    void StopLiveView() { m_receiver.StopLiveView(); }
    LiveViewCapabilities GetLiveViewCapabilities() { return m_receiver.GetLiveViewCapabilities(); }
    LiveViewConfiguration GetLiveViewConfiguration() { return m_receiver.GetLiveViewConfiguration(); }
    std::uint32_t GetLiveViewState() { return m_receiver.GetLiveViewState(); }
    bool GetLiveViewTime(std::uint32_t& time) { return m_receiver.GetLiveViewTime(time); }
    bool IsWhiteBalancePointSupported() { return m_receiver.IsWhiteBalancePointSupported(); }
    void SetLiveViewConfiguration(const LiveViewConfiguration& configuration)
    {
        m_receiver.SetLiveViewConfiguration(configuration);
    }
    void SetWhiteBalancePoint(std::uint32_t x, std::uint32_t y) { m_receiver.SetWhiteBalancePoint(x, y); }

    // Stops the agent, then replaces the receiver.
    void SetImageDataReceiver(const ImageDataReceiver& receiver) { m_core.SetImageDataReceiver(receiver); }
    void SetNotifyCallback(const NotifyCallback& callback) { m_core.SetNotifyCallback(callback); }
    void SetAuthDigest(const Platform::Sha256::Digest& digest) { m_core.SetAuthDigest(digest); }
    // The agent's error callback, passed on to both channels.
    void SetErrorCallback(const ErrorHandler& handler) override;

private:
    [[noreturn]] void ThrowLinkNotUpInTime(const wchar_t* request);
    void DeliverPackage(ImageReceivePackage& package) override;
    Transport::WaitObjectList GetNotifyEvents() override;
    void ServeNotifyEvent(std::uint32_t index) override;

    BufferPool m_pool;
    AgentSendQueue m_sendQueue;
    LiveViewReceiver m_receiver;
    // Last: its destructor stops the threads while everything they use still exists.
    DataTransferAgentCore m_core;
};

} // namespace Vrex
} // namespace Quon
