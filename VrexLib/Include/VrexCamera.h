#pragma once
// One open camera: the transport device for its moniker, the packet-layer ChannelTransport of
// every pipe its channels use, and one agent per channel function (enumeration on 0.0,
// programming on 1.0, device control on 2.0, image transfer on 4.1 and 4.2, live view on 5.1 and
// 5.2, development on 255.0). The camera brings them up in a fixed order under the machine-wide
// initialisation lock, which a camera holds for a bounded time only (see kEnumerationDeadlineMs),
// tears them down in the reverse order, hands the authentication code's digest to the agents,
// funnels the agents' notifications, images, progress and errors to the receivers its owner
// registers, and forwards its owner's requests to the right agent under that agent's mutex. An
// agent exists only when the camera's channel list names all of its channels. Without it, a
// request of image transfer or live view throws ModuleError 0x650068 (the camera does not offer
// the function); the other forwards give a neutral result.
//
// Lifecycle: construct (device created, closed) -> SetAuthenticationCode -> Initialize (device
// opened, enumeration read, channel transports made) -> InitializeAgents (agents made, their
// threads not started) -> register receivers, StartDeviceControl, on demand EnableImageTransfer
// and live view -> Close (agents stopped and destroyed, transports stopped, device closed). A
// camera is not opened again after Close. A lost link only posts kNotify_DeviceDisconnected, once,
// to the receiver registered then (an owner that registers late asks IsConnected); closing
// the camera is the owner's decision, taken on another thread than the one that posts.
//
// Ownership: the camera owns its device, channel transports, agents and copies of its receivers.
// The owner may hold the camera by shared ownership; it must not drop its last reference from
// inside a receiver, which runs on one of the camera's own threads.
// Threads: receivers run on the agents' threads (notifications on "ntfy", images on "dlvr",
// development messages on "Vrex ch255 recv"), the disconnect notification on the device's notify
// thread; one that throws is logged and the thread goes on. A receiver must not call Close or
// set receivers of the camera it serves. Initialize runs "Vrex camera enumeration deadline"
// while it enumerates, Close "Vrex camera close deadline" while it stops the agents; each joins
// its deadline's thread before it returns.
// Locks: the camera lock before one agent mutex; the notify, image-receiver and development
// receiver mutexes alone (SetNotifyReceiver takes the camera lock first).

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformSha256.h"
#include "QuonUniversalErrorDispatcher.h"
#include "QuonUniversalProgressProvider.h"
#include "VrexAllocator.h"
#include "VrexEnumerationChannelDescriptor.h"
#include "VrexEnumerationDeviceInfo.h"
#include "VrexImageReceivePackage.h"
#include "VrexLiveViewMessages.h"
#include "VrexPropertyModel.h"
#include "VrexPropertyRecords.h"
#include "VrexTransportDeviceInterface.h"
#include "VrexTransportDeviceMoniker.h"
#include "VrexValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Vrex {

class ChannelTransport;
class DevelopmentAgent;
class DeviceControlAgent;
class EnumerationAgent;
class ImageTransferAgent;
class LiveViewAgent;
class ProgrammingAgent;

class Camera : public Universal::ErrorDispatcher, public Universal::ProgressProvider {
public:
    // What the notify receiver hears, with the data it is given (valid during the call only).
    enum EnumNotify : std::uint32_t {
        kNotify_DeviceDisconnected = 1, // no data
        // Data: the const std::vector<unsigned int>* of the property ids concerned.
        kNotify_PropertyAdded = 11,
        kNotify_PropertyRemoved = 12,
        kNotify_PropertyDescriptorChange = 13,
        kNotify_PropertyStateChange = 14,
        // Data: the const ImageTransferReceiver::TransferStatus* as the camera last reported it.
        kNotify_TransferStatusChange = 21,
        // Data: the live-view control value itself (0 stopped, 1 running, 2 paused), not a pointer.
        kNotify_LiveViewStateChange = 31,
        // Data: the const LiveViewCapabilities* or const LiveViewConfiguration*.
        kNotify_LiveViewCapabilitiesChange = 32,
        kNotify_LiveViewConfigurationChange = 33,
    };
    enum EnumImageType : std::uint32_t {
        kImageType_Full = 0,
        kImageType_LiveView = 1,
    };

    using NotifyReceiver = std::function<void(EnumNotify, const void*)>;
    // (type, image id, bytes, size, file name); the bytes are valid during the call only.
    using ImageDataReceiver =
        std::function<void(EnumImageType, std::uint32_t, const void*, std::uint32_t, const wchar_t*)>;
    // A finished full image; the receiver may keep its buffer by copying the package's handle.
    using ImageReceiver = std::function<void(ImageReceivePackage&)>;
    // (message type, payload or null when empty, size) of a development message from the camera;
    // the payload is valid during the call only.
    using DevelopmentReceiver = std::function<void(std::uint8_t, const void*, std::uint32_t)>;

    // The functions an owner asks about with GetFunctionState.
    enum EnumFunction : std::uint32_t {
        kFunction_DeviceControl,
        kFunction_ImageTransfer,
        kFunction_LiveView,
    };
    // What a call that needs a function finds.
    enum EnumFunctionState : std::uint32_t {
        // The channel list does not name the function's channels: the camera does not offer it.
        kFunction_Missing,
        // Its agent does not run: not started yet, stopped, or its start failed.
        kFunction_Off,
        // Its agent should carry it, but has no link to the camera's side: the camera refused or
        // ended the function's channels and the agent tries again, or (image transfer enabled)
        // the camera's link is gone. Device control is down as well while a new connection of its
        // channel has not yet described the camera's properties.
        kFunction_Down,
        // Its link is up, or being brought up.
        kFunction_Up,
    };

    // What Initialize and InitializeAgents return besides 0 and the open status of the device or
    // a pipe; a time-out and a lost link keep the values those statuses give them.
    enum EnumInitializeStatus : std::uint32_t {
        // The camera did not finish within the enumeration deadline (its links were ended), or a
        // step of the enumeration gave up waiting for it (channel 0.0 never answered its open).
        kInitialize_TimedOut = 2,
        // Channel 0.0 could not be opened or read: the camera refused or dropped it, or answered
        // with what cannot be read.
        kInitialize_EnumerationFailed = 4,
        // Another open on the machine held the machine-wide lock for the whole wait.
        kInitialize_LockBusy = 5,
    };

    // The enumeration deadline: how long a camera has, counted from the moment its open holds
    // the machine-wide lock, to be enumerated: its first pipe started, channel 0.0 opened (every
    // attempt), its device information and its channel list read. Starting the first pipe (a TCP
    // connect whose SYN may have to be sent again, the emptying of a USB pipe of stale data) ends
    // by time-outs of its own and may take up most of the deadline, or all of it; the
    // enumeration after it still has kEnumerationLeastTimeMs. (The later hold of the lock, in
    // which InitializeAgents starts the other pipes, gives up once the deadline has passed before
    // the next pipe.) Every other camera open on the machine waits meanwhile, so one camera holds
    // them up for at most the deadline or, when its first pipe took longer to start, that start
    // and kEnumerationLeastTimeMs, and the ending of its links. A camera that answers needs
    // milliseconds for the enumeration, and the channel protocol itself asks again for an
    // OpenReply that has not come within a second; 5 s leaves a camera that answers a hundredfold
    // margin, on a loaded machine too, and keeps short what a silent or hostile camera costs
    // everyone else. When it passes, Initialize ends the camera's links, which ends every wait of
    // the enumeration whatever it waits for, and fails with kInitialize_TimedOut.
    static constexpr std::uint32_t kEnumerationDeadlineMs = 5000;
    // The least time the enumeration has after the first pipe started, whatever of the deadline
    // that start left: ample for a camera that answers, which needs milliseconds.
    static constexpr std::uint32_t kEnumerationLeastTimeMs = 1000;

    // Creates the transport device for the moniker (closed); an unknown moniker type throws
    // ModuleError 0x650002.
    explicit Camera(const Transport::DeviceMoniker& moniker);
    // Stops listening to the device before anything else, closes, then frees everything.
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const Transport::DeviceMoniker& GetMoniker() const { return m_moniker; }

    // Keeps the SHA-256 digest of the code (32 zero bytes for a null or empty code) for the open
    // requests of the programming, device-control, image-transfer and live-view channels, and
    // hands it to those agents that exist. Enumeration and development open with 32 zero bytes.
    void SetAuthenticationCode(const char* code);

    // Under the machine-wide lock: opens the device, starts the first channel transport, reads
    // the device information and the channel list on channel 0.0, and makes a channel transport
    // for every pipe the list names. With `keepOpen` (TCP cameras) the device and the first
    // transport stay up; without it (USB cameras) both are shut again and InitializeAgents
    // brings them back. Returns 0, the open status of the device or the first transport, or an
    // EnumInitializeStatus; on any failure nothing stays open. A step of the enumeration that
    // fails, whether it finds the channel closed or the camera ends the link, refuses channel 0.0
    // or answers with what cannot be read, is kInitialize_EnumerationFailed, with a warning that
    // names the step. A refusal for too many connections or a wrong authentication code throws
    // its module-350 error, and a fault of the host's own (an allocation) throws as well. A
    // second call after success returns 0 at once.
    std::uint32_t Initialize(bool keepOpen);
    // Under the machine-wide lock: starts the channel transports that are not running (opening
    // the device again when it was shut); then creates the agents the channel list allows, their
    // pools on `allocator` (a heap allocator when null); no agent thread starts. Returns 0, or
    // the open status that failed or an EnumInitializeStatus, after closing. Throws ModuleError
    // 0x650069 when the camera was never opened. Does nothing while the agents exist.
    std::uint32_t InitializeAgents(std::shared_ptr<IAllocator<unsigned char>> allocator = nullptr);
    // Stops and destroys the agents (development, live view, image transfer, device control,
    // programming, enumeration), stops the channel transports and closes the device. Reports no
    // disconnect. A camera that does not answer the agents' channel closes within half a second
    // has its links ended then, so that Close returns soon also when the camera stopped answering.
    void Close();

    // True while the device is open and its link is up. A lost link reads false before the
    // camera reports it.
    bool IsConnected();
    // 1, 2 or 3 for a USB link of unknown speed, USB 2.0 or USB 3.0, 4 for TCP, while the device
    // is connected and the agents exist; otherwise 0.
    std::uint32_t GetConnectionType();
    // The information read by Initialize; ModuleError 0x650069 when the camera was never opened.
    Enumeration::DeviceInfo GetDeviceInfo() const;
    EnumFunctionState GetFunctionState(EnumFunction function);

    // Device control. Without it there are no properties; while it is not up (see
    // GetFunctionState) the three reads throw ModuleError 0x650070 rather than answer from
    // properties that are not known.
    bool GetProperty(std::uint32_t propertyId, DeviceControl::Property& property);
    std::list<DeviceControl::Property> GetPropertyList();
    std::uint32_t GetPropertyType(std::uint32_t propertyId);
    // True once the write is queued; read-only and disabled properties give false.
    bool SetProperty(std::uint32_t propertyId, const Value& value);
    // The shutter release, queued without waiting for the camera. Throws ModuleError 0x650070 when
    // the camera has no device control or its device control is not connected.
    void TriggerCapture();
    // Starts device control and waits up to 5 s until every property is described. A camera that
    // refuses device control's channel, answers its open with what cannot be taken or leaves it
    // unanswered throws the channel's open error (Channel::ClassifyOpenFailure tells which). On a
    // link that is gone the open throws as well, or finds the channel offline and returns with
    // device control stopped.
    void StartDeviceControl();

    // Image transfer. Set the receivers before enabling transfer: setting one stops the agent.
    // Without image transfer, the first three throw ModuleError 0x650068 and the receiver setters
    // do nothing.
    void SetHostStorageSize(std::uint32_t storageMB);
    // Starts the agent, enables transfer and waits up to 5 s for the camera's transfer status.
    // Throws the camera's refusal of the channels, ModuleError 0x650070 when the link fails, goes
    // or the camera closes first, and 0x6500CF when no status comes; in each case transfer is
    // disabled again and the agent stopped, so that the next enable starts over.
    void EnableImageTransfer();
    // Disables transfer, waits up to 5 s for the status (a warning when none comes; less when the
    // link is down or goes, or the camera closes) and stops the agent.
    void DisableImageTransfer();
    void SetImageReceiver(ImageReceiver receiver);
    void SetProgressReceiver(ProgressFunction receiver);
    // Cancels a progress task of an image, then of a programming transfer.
    void CancelTask(std::uint32_t kind, std::int32_t id) override;

    // Live view; each starts the agent's threads when they do not run and waits up to a second
    // for its link to come up. Without live view each throws ModuleError 0x650068, 0x650070 while
    // live view is down, and 0x6500CF when its link did not come up or the camera did not answer
    // a read within a second (StopLiveView does none of this).
    LiveViewCapabilities GetLiveViewCapabilities();
    LiveViewConfiguration GetLiveViewConfiguration();
    void SetLiveViewConfiguration(const LiveViewConfiguration& configuration);
    void SetLiveViewWhiteBalancePoint(std::uint32_t x, std::uint32_t y);
    bool IsWhiteBalancePointSupported();
    void StartLiveView();
    // Switches live view off when the agent runs.
    void StopLiveView();

    // Programming; each starts the agent's threads when they do not run, and ends early (false)
    // when the camera closes. The programming agent's progress goes to the camera's own progress
    // callbacks (SetProgressCallback).
    bool DownloadLog(std::uint32_t logId, const wchar_t* path);
    bool UploadFile(std::uint32_t dataType, const wchar_t* path);

    // Development: starts the agent when it does not run and sends the message; true once the
    // agent's send thread has taken it. False without the agent, or when its channel is not
    // open. The development channel's open requests carry no authentication digest.
    bool SendDevelopmentMessage(std::uint8_t messageType, const void* data, std::uint32_t size);

    // Receivers; an empty one clears the slot.
    void SetNotifyReceiver(NotifyReceiver receiver);
    void SetImageDataReceiver(ImageDataReceiver receiver);
    // Without one, a development message is logged as lost.
    void SetDevelopmentReceiver(DevelopmentReceiver receiver);

    // Test seams; nothing in the library calls them.
    // How long the opens of every camera of the process wait for the machine-wide lock (30 s
    // otherwise), so that a test that holds the lock sees an open give up soon. Returns the wait
    // it replaces.
    static std::uint32_t SetInitializationLockWaitForTesting(std::uint32_t waitMs);
    // This camera's enumeration deadline in place of kEnumerationDeadlineMs, so that a test need
    // not wait seconds for it to pass. Set before Initialize.
    void SetEnumerationDeadlineForTesting(std::uint32_t deadlineMs);
    // Called on the opening thread each time a pipe of this camera has started, with the pipe's
    // identifier, so that a test can make a start as slow as a TCP connect whose SYN had to be
    // sent again or a USB pipe slow to empty of stale data. Set before Initialize.
    using PipeStartedHook = std::function<void(std::uint32_t pipeId)>;
    void SetPipeStartedHookForTesting(PipeStartedHook hook);

private:
    // One pipe's channel transport and the channels it serves.
    struct TransportEntry {
        std::uint32_t pipeId;
        std::unique_ptr<ChannelTransport> transport;
        Enumeration::ChannelDescriptorList descriptors;
    };

    ErrorHandler MakeErrorHandler();
    Platform::Sha256::Digest GetAuthDigest();

    // Initialize's way out of a failure: the enumeration agent, the first transport (its pipe
    // with it) and the listed transports go, then the device closes.
    void AbandonInitialization(std::unique_ptr<ChannelTransport>& firstTransport);
    void AddChannelTransports(Enumeration::ChannelDescriptorList& channels);
    // Under the machine-wide lock: the device opened when it is not, every transport started
    // that is not running.
    std::uint32_t StartChannelTransports();
    ChannelTransport* FindTransport(std::uint8_t channel, std::uint8_t subChannel);
    void CreateAgents(const std::shared_ptr<IAllocator<unsigned char>>& allocator);
    void StopChannelTransports();
    // Stops and destroys every agent, with the close deadline running.
    void StopAgents();
    enum EnumStatusWait { kStatusWait_Answered, kStatusWait_Ended, kStatusWait_TimedOut };
    // Waits for the transfer status after an enable or a disable: answered, ended early (by a
    // lost link, `linkDown` when given, or a close) or timed out (logged).
    EnumStatusWait WaitForTransferStatus(Platform::BaseWaitObject* linkDown);
    // The caller holds the image-transfer mutex; throws ModuleError 0x650068 without the agent.
    void CheckImageTransferOffered();
    // Starts the live-view agent's threads when they do not all run; throws ModuleError 0x650068
    // without the agent and 0x650070 (naming `request`) when its link is lost. The caller holds
    // its mutex.
    void EnsureLiveViewRunning(const wchar_t* request);
    // EnsureLiveViewRunning, then waits for the link as LiveViewAgent::WaitUntilLinkUp does, until
    // the camera closes at the latest.
    void EnsureLiveViewUp(const wchar_t* request);

    // Callbacks of the parts.
    void OnDeviceDisconnect();
    void OnPropertyNotify(DeviceControl::EnumPropertyNotify kind, const std::vector<unsigned int>& propertyIds);
    void OnTransferNotify(std::uint32_t code, const void* data);
    void OnLiveViewNotify(std::uint32_t code, const void* data);
    void OnFullImageData(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t* name);
    void OnLiveViewImageData(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t* name);
    void OnDevelopmentMessage(std::uint8_t messageType, const void* data, std::uint32_t size);
    void PostNotification(EnumNotify code, const void* data);
    void PostImageData(EnumImageType type, std::uint32_t id, const void* data, std::uint32_t size,
                       const wchar_t* name);

    const Transport::DeviceMoniker m_moniker;
    Platform::Mutex_Win m_cameraLock;
    std::atomic<bool> m_open{false};
    // Set while Close runs and for good once the camera is being destroyed: a link lost then is
    // not reported.
    std::atomic<bool> m_closing{false};
    // Written once, before m_open is set.
    Enumeration::DeviceInfo m_deviceInfo;
    // Set while no agents exist.
    Platform::EventCondition_Win m_agentsStopped;

    Platform::Mutex_Win m_imageReceiverMutex;
    ImageDataReceiver m_imageDataReceiver;
    Platform::Mutex_Win m_notifyMutex;
    NotifyReceiver m_notifyReceiver;
    Platform::Mutex_Win m_developmentReceiverMutex;
    DevelopmentReceiver m_developmentReceiver;

    std::unique_ptr<Transport::DeviceInterface> m_pTransportDevice;
    std::vector<TransportEntry> m_transports;
    bool m_keepOpen = false;
    std::uint32_t m_enumerationDeadlineMs = kEnumerationDeadlineMs;
    PipeStartedHook m_pipeStartedHook;

    Platform::Sha256::Digest m_authDigest{};
    std::atomic_flag m_digestSpin = ATOMIC_FLAG_INIT;

    std::mutex m_enumerationMutex;
    std::unique_ptr<EnumerationAgent> m_enumerationAgent;
    std::mutex m_programmingMutex;
    std::unique_ptr<ProgrammingAgent> m_programmingAgent;
    std::mutex m_deviceControlMutex;
    std::unique_ptr<DeviceControlAgent> m_deviceControlAgent;
    std::mutex m_imageTransferMutex;
    std::unique_ptr<ImageTransferAgent> m_imageTransferAgent;
    Platform::EventCondition_Win m_transferStatusEvent;
    std::mutex m_liveViewMutex;
    std::unique_ptr<LiveViewAgent> m_liveViewAgent;
    std::mutex m_developmentMutex;
    std::unique_ptr<DevelopmentAgent> m_developmentAgent;
};

} // namespace Vrex
} // namespace Quon
