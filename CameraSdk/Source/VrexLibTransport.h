#pragma once
// VrexLibTransport: the SDK core's camera transport over the camera protocol library. It owns the
// device manager (USB and TCP) and keeps the open cameras under SDK camera ids, counted from 1
// and never reused. It turns device-list changes and camera notifications into SDK, camera and
// property events for the Sdk's notification list, closes cameras whose link was lost on its
// "Vrex Disconnect Helper" thread, and turns every protocol-library error into a core error
// code with its text.
//
// The operations are spread over three sources: cameras and their lifecycle
// (VrexLibTransport.cpp), images and live view (VrexLibTransportImages.cpp) and properties
// (VrexLibTransportProperties.cpp). Images and live-view images wait in a VrexLibImageStore.
//
// Ownership: the Sdk owns the transport. The camera map holds every protocol camera by shared
// ownership; a call that uses a camera takes its own share first, so a close that runs meanwhile
// never frees the camera under it. Taking an entry out of the camera map is the one decision
// point between concurrent closers: the one that took it closes the camera. Images handed out
// carry their buffers in their releasers, which never refer to the transport, so they may be
// released after their camera or the whole SDK closed.
//
// Threads: client threads call the operations; the device manager's threads report device
// changes; each camera's threads call the receivers registered at the open (which reach the
// transport by pointer: every camera is closed, and so its threads stopped, before Deinit
// returns). Each map mutex is taken through OneLockGuard, so a thread holds at most one; no
// protocol camera is called while one is held, except the camera list's reads of open cameras.

#include "CameraTransportInterface.h"
#include "VrexLibImageStore.h"

#include "QuonCameraSdk/NotificationEvent.h"

#include "QuonUniversalProgressTask.h"
#include "VrexCamera.h"
#include "VrexTransportDeviceManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Quon {
namespace CameraSdkC {
class IString;
}
namespace Universal {
class UniversalError;
class ModuleError;
} // namespace Universal
} // namespace Quon

class VrexLibTransport : public CameraTransportInterface {
public:
    // Starts the helper thread and the device manager. Throws when either cannot start; nothing
    // is left running then.
    VrexLibTransport();
    ~VrexLibTransport() override;
    VrexLibTransport(const VrexLibTransport&) = delete;
    VrexLibTransport& operator=(const VrexLibTransport&) = delete;

    void Deinit() override;

    int GetCameraList(Quon::CameraSdkC::IVector<Quon::CameraSdkC::CameraSpecification>& cameras) override;
    int OpenIpCamera(std::uint32_t& cameraId, const char* ipAddress, const char* authenticationCode,
                     std::uint32_t creator) override;
    int OpenUsbCamera(std::uint32_t& cameraId, const char* name, const char* authenticationCode) override;
    int CloseCamera(std::uint32_t cameraId) override;
    bool IsCameraOpen(std::uint32_t cameraId) override;
    int GetConnectionType(std::uint32_t cameraId, std::uint32_t& connectionType) override;

    int TriggerCapture(std::uint32_t cameraId) override;
    int EnableImageReceiving(std::uint32_t cameraId, bool enable) override;
    int SetHostStorageCapacity(std::uint32_t cameraId, std::uint32_t megabytes) override;
    int WaitForImage(std::uint32_t cameraId, const std::uint8_t*& data, std::uint32_t& size, ImageReleaser& releaser,
                     std::uint32_t& imageId, std::string& fileName, std::uint32_t timeoutMs) override;

    int EnableLiveView(std::uint32_t cameraId, bool enable) override;
    int WaitForLiveViewImage(std::uint32_t cameraId, const std::uint8_t*& data,
                             Quon::CameraSdkC::LiveViewImageDescription& description, ImageReleaser& releaser,
                             std::uint32_t timeoutMs) override;
    int WakeUpWaitingImageThread(std::uint32_t cameraId) override;
    int GetLiveViewFormat(std::uint32_t cameraId, std::uint32_t& format) override;
    int GetLiveViewCrop(std::uint32_t cameraId, Quon::CameraSdk::ValueRect& crop) override;
    int GetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t& dimension) override;
    int GetLiveViewLightness(std::uint32_t cameraId, float& lightness) override;
    int SetLiveViewFormat(std::uint32_t cameraId, std::uint32_t format) override;
    int SetLiveViewCrop(std::uint32_t cameraId, const Quon::CameraSdk::ValueRect& crop) override;
    int SetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t dimension) override;
    int SetLiveViewWhiteBalancePoint(std::uint32_t cameraId, const Quon::CameraSdk::ValuePoint& point) override;
    int SetLiveViewLightness(std::uint32_t cameraId, float lightness) override;
    int GetLiveViewFullImageSize(std::uint32_t cameraId, std::uint32_t& width, std::uint32_t& height) override;

    int GetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                    Quon::CameraSdkC::PropertySpecification& specification) override;
    int GetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId,
                         Quon::CameraSdkC::PropertyValue& value) override;
    int GetPropertyIds(std::uint32_t cameraId, Quon::CameraSdkC::IVector<std::uint32_t>& propertyIds) override;
    int SetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                    const Quon::CameraSdkC::PropertyValue& value) override;

    // The manager that finds the cameras; tests configure its static camera list through it.
    Quon::Vrex::Transport::DeviceManager& GetDeviceManager() { return m_deviceManager; }

    // Test seam; nothing in the library sets it. The points of an open at which a test acts (drops
    // the camera's link, takes the machine-wide lock, makes the open fail), each reached on the
    // opening thread with the camera's id (0 before it has one).
    enum class OpenStep {
        Initialized,           // enumerated; no agents yet and no id
        StartingDeviceControl, // agents made; device control about to open its channel (no id yet)
        ReceiversRegistered,   // in the camera map, marked opening, its receivers registered
        LinkChecked,           // its link was up; "CameraOpened" not posted yet
        Abandoning,            // the open failed: out of the map, not closed yet
    };
    using OpenStepHook = std::function<void(OpenStep step, std::int32_t cameraId)>;
    // Called at each step of every later open. What it throws fails the open as a failure of that
    // step would; at Abandoning it must not throw.
    void SetOpenStepHookForTesting(OpenStepHook hook);

private:
    using CameraPtr = std::shared_ptr<Quon::Vrex::Camera>;

    // One open camera.
    struct VrexLibCamera {
        CameraPtr camera;
        // The device went from the device list while the camera was open.
        bool removed = false;
        // The client switched the properties of a raised user level on.
        bool showHidden = false;
        bool hostStorageSet = false;
        // The open has not yet posted "CameraOpened": a lost link is held back until it has.
        bool opening = false;
        bool disconnectHeld = false;
        // The user level last seen for each property id, so that a property the camera removed
        // (its record gone) is reported only where it was visible.
        std::map<std::uint32_t, std::uint32_t> userLevels;
    };

    // The camera's refusals that have codes of their own; its other refusals are module 350
    // errors too.
    static constexpr std::uint32_t kCameraRefusalModule = 0x15E;
    static constexpr std::uint32_t kModuleErrorTooManyConnections = 0x015E000F;
    static constexpr std::uint32_t kModuleErrorAuthentication = 0x015E0010;

    // Runs an operation that calls the protocol library and turns what it throws into a code:
    // module errors with moduleErrorText, the rest with internalErrorText.
    template <typename Operation>
    int Guarded(const char* moduleErrorText, const char* internalErrorText, Operation operation);
    // Guarded for the slots that need image transfer or live view, and for the property reads of
    // device control: what the protocol library throws about the function itself (the camera
    // does not offer it, its channels are refused or not connected, the camera did not answer in
    // time) gets a code and a text that name the function; everything else goes as in Guarded.
    template <typename Operation>
    int GuardedFunction(Quon::Vrex::Camera::EnumFunction function, const char* moduleErrorText,
                        const char* internalErrorText, Operation operation);
    // GuardedFunction for a request whose time-out says what the camera left unanswered:
    // `timedOutText` in place of the function's own.
    template <typename Operation>
    int GuardedRequest(Quon::Vrex::Camera::EnumFunction function, const char* timedOutText,
                       const char* moduleErrorText, const char* internalErrorText, Operation operation);
    // The code of such an error, recorded with the function's text (`timedOutText`, when not
    // null, for a time-out); 0 for any other error.
    static int HandleFunctionError(Quon::Vrex::Camera::EnumFunction function,
                                   const Quon::Universal::ModuleError& error, const char* timedOutText);
    // -1 (the camera does not offer the function) or -17 (it is down), recorded with the
    // function's text; 0 for any other state.
    static int ReportFunctionState(Quon::Vrex::Camera::EnumFunction function,
                                   Quon::Vrex::Camera::EnumFunctionState state, const char* source);
    int HandleModuleError(const Quon::Universal::ModuleError& error, const char* text);
    int HandleUniversalError(const Quon::Universal::UniversalError& error, const char* text);
    int HandleStandardException(const std::exception& error, const char* text);
    void LogInternalError(const Quon::Universal::UniversalError& error);

    // The camera's protocol object, shared for the call; -10 (recorded) when it is not open.
    int GetCamera(std::uint32_t cameraId, CameraPtr& camera);
    int OpenCameraFromMoniker(const Quon::Vrex::Transport::DeviceMoniker& moniker, std::uint32_t& cameraId,
                              const char* authenticationCode, bool keepOpen);
    void RegisterReceivers(Quon::Vrex::Camera& camera, std::int32_t cameraId);
    // Closes the camera if this call takes it out of the map. Without report, a camera that is
    // not open gives 0 instead of -10.
    int InternalCloseCamera(std::uint32_t cameraId, bool report);
    // Takes the camera out of the map: the caller that gets it closes it. Null when it is not
    // there (not open, or another closer took it first).
    CameraPtr TakeCamera(std::int32_t cameraId);
    // Closes a camera taken out of the map, after its queued images and waits.
    int CloseTakenCamera(std::int32_t cameraId, const CameraPtr& camera);
    // The way out of an open that failed after the camera entered the map.
    void AbandonOpen(std::int32_t cameraId);
    void ReachOpenStep(OpenStep step, std::int32_t cameraId);
    Quon::CameraSdk::CameraInfo DescribeMoniker(const Quon::Vrex::Transport::DeviceMoniker& moniker);
    static bool SameDevice(const Quon::Vrex::Transport::DeviceMoniker& a,
                           const Quon::Vrex::Transport::DeviceMoniker& b);
    static std::uint32_t MapConnectionType(std::uint32_t vrexConnectionType);

    // A new text from the registered factory; null when there is no factory or it makes none.
    static Quon::CameraSdkC::IString* MakeString(const char* text);
    // The camera's protocol object or null, recording nothing: for the receivers.
    CameraPtr FindCamera(std::int32_t cameraId);

    // Posts into the open SDK's notification list; false when there is no SDK.
    static bool Post(const Quon::CameraSdk::NotificationEvent& event);
    void PostSdkEvent(Quon::CameraSdk::SdkEventId event, std::int32_t cameraId,
                      const Quon::CameraSdk::CameraInfo& info);

    void DeviceManagerNotify(Quon::Vrex::Transport::DeviceManager::EnumNotify event,
                             const Quon::Vrex::Transport::DeviceMoniker* moniker);
    void VrexCameraNotify(Quon::Vrex::Camera::EnumNotify code, const void* data, std::int32_t cameraId);
    // Posts "Disconnected" and "CameraClosed" for the camera and has the helper close it.
    void ReportDisconnect(std::int32_t cameraId);
    // What becomes of a camera's lost link. Only a camera in the map is the client's: one whose
    // open failed was never returned, and one that a closer took out is being closed, whose
    // close reports no loss either.
    enum class LostLink {
        Report,       // the camera is open: report it now
        HeldByOpen,   // its open is under way: kept for the open to report after "CameraOpened"
        NotReported,  // not in the map
    };
    LostLink ClaimLostLink(std::int32_t cameraId);
    void PostPropertyEvents(Quon::Vrex::Camera::EnumNotify code, const std::vector<unsigned int>& propertyIds,
                            std::int32_t cameraId);
    void HelperThread();

    // Receivers of a camera's images, progress and live view.
    void FullImageArrivesFromVrex(std::int32_t cameraId, const Quon::Vrex::ImageReceivePackage& image);
    void LiveViewImageArrivesFromVrex(std::int32_t cameraId, const void* data, std::uint32_t size);
    void HandleImageTransferProgressUpdate(std::int32_t cameraId, const Quon::Universal::ProgressTask& task);
    // Reads, changes and writes the camera's live-view configuration.
    int ChangeLiveViewConfiguration(std::uint32_t cameraId, const char* moduleErrorText, const char* internalErrorText,
                                    const std::function<void(Quon::Vrex::LiveViewConfiguration&)>& change);
    int ReadLiveViewConfiguration(std::uint32_t cameraId, const char* moduleErrorText, const char* internalErrorText,
                                  Quon::Vrex::LiveViewConfiguration& configuration);

    // Properties: visibility under the camera's switch, the record of a visible property.
    bool IsVisible(std::int32_t cameraId, const Quon::Vrex::DeviceControl::Property& property);
    void RememberUserLevel(std::int32_t cameraId, const Quon::Vrex::DeviceControl::Property& property);
    // Of every property the camera describes; none while its device control is down (they are
    // remembered as they are announced once it is back).
    void RememberUserLevels(Quon::Vrex::Camera& camera, std::int32_t cameraId);
    int GetVrexProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                        Quon::Vrex::DeviceControl::Property& property);
    int SetSdkCameraProperty(std::uint32_t cameraId, const Quon::CameraSdkC::PropertyValue& value);

    Quon::Vrex::Transport::DeviceManager m_deviceManager;

    std::mutex m_camerasMutex;
    std::map<std::int32_t, VrexLibCamera> m_cameras;
    std::int32_t m_nextCameraId = 1;

    VrexLibImageStore m_images;

    std::mutex m_helperMutex;
    std::condition_variable m_helperCondition;
    std::deque<std::int32_t> m_helperQueue;
    bool m_helperRunning = true;
    std::unique_ptr<std::thread> m_helper;

    std::atomic<bool> m_closed{false};

    std::mutex m_openStepHookMutex;
    OpenStepHook m_openStepHook;
};

#include "CoreError.h"
#include "QuonUniversalModuleError.h"

#include <exception>

template <typename Operation>
int VrexLibTransport::Guarded(const char* moduleErrorText, const char* internalErrorText, Operation operation)
{
    try {
        return operation();
    } catch (const Quon::Universal::ModuleError& error) {
        return HandleModuleError(error, moduleErrorText);
    } catch (const Quon::Universal::UniversalError& error) {
        return HandleUniversalError(error, internalErrorText);
    } catch (const std::exception& error) {
        // Out of memory, a thread that could not start: nothing the camera said, but the client
        // still gets a code instead of an exception through the C-style core.
        return HandleStandardException(error, internalErrorText);
    }
}

template <typename Operation>
int VrexLibTransport::GuardedFunction(Quon::Vrex::Camera::EnumFunction function, const char* moduleErrorText,
                                      const char* internalErrorText, Operation operation)
{
    return GuardedRequest(function, nullptr, moduleErrorText, internalErrorText, operation);
}

template <typename Operation>
int VrexLibTransport::GuardedRequest(Quon::Vrex::Camera::EnumFunction function, const char* timedOutText,
                                     const char* moduleErrorText, const char* internalErrorText, Operation operation)
{
    return Guarded(moduleErrorText, internalErrorText, [&]() {
        try {
            return operation();
        } catch (const Quon::Universal::ModuleError& error) {
            if (const int code = HandleFunctionError(function, error, timedOutText)) {
                return code;
            }
            throw;
        }
    });
}
