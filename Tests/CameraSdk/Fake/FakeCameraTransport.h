#pragma once
// FakeCameraTransport: cameras that live in memory, behind the SDK core in place of the
// library's own transport. It answers as the real one does (error codes and texts, waits that
// time out and wake, buffers handed out without a copy and given back through their
// releasers), and lets a test play the camera: queue images and live-view frames, post events,
// refuse connections, and see what reached it.
//
// Images and frames handed out keep their bytes and the release counts by shared ownership, so
// they may be dropped after their camera, the SDK and the fake itself are gone.

#include "CameraTransportInterface.h"
#include "QuonCameraSdk/CameraInfo.h"
#include "QuonCameraSdk/NotificationEvent.h"
#include "QuonCameraSdk/PropertySpecification.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FakeCameraTransport : public CameraTransportInterface {
public:
    // How many buffers (images and live-view frames) went out and came back.
    struct BufferCounts {
        std::atomic<int> m_handedOut{0};
        std::atomic<int> m_released{0};
    };

    struct LiveViewFrame {
        std::vector<std::uint8_t> m_bytes;
        Quon::CameraSdkC::LiveViewImageDescription m_description;
    };

    struct LiveViewSettings {
        std::uint32_t m_format = 1;
        Quon::CameraSdk::ValueRect m_crop;
        std::uint32_t m_preferredMaxDimension = 0;
        float m_lightness = 0.0f;
        Quon::CameraSdk::ValuePoint m_whiteBalancePoint;
        Quon::CameraSdk::ValueArea m_fullImageSize;
        int m_cropsSet = 0;
        int m_dimensionsSet = 0;
    };

    struct PropertyWrite {
        std::uint32_t m_cameraId;
        std::uint32_t m_propertyId;
        Quon::CameraSdk::PropertyValue m_value;
    };

    using WriteHook = std::function<void(const PropertyWrite&)>;

    FakeCameraTransport();
    ~FakeCameraTransport() override;

    // Scripting; each takes effect for the calls that follow.
    // The devices that the camera list shows and that USB opens pick from (connection type 1).
    void SetDevices(std::vector<Quon::CameraSdk::CameraListElement> devices);
    // The code that cameras accept; empty accepts any.
    void SetAuthenticationCode(std::string code);
    // How many cameras may be open at once; 0 is no limit.
    void SetConnectionLimit(std::size_t limit);
    // The properties that each camera opened afterwards has.
    void SetProperties(std::vector<Quon::CameraSdk::PropertySpecification> properties);
    // Called (without the fake's lock) for every property write that reached the fake.
    void SetWriteHook(WriteHook hook);
    // Called when the SDK closes the transport.
    void SetDeinitHook(std::function<void()> hook);

    // Playing the camera.
    void QueueImage(std::uint32_t cameraId, const std::string& fileName, std::vector<std::uint8_t> bytes);
    void ShowLiveViewFrame(std::uint32_t cameraId, LiveViewFrame frame);
    // Replaces the property's current value and posts a specification change for it.
    void ChangeSpecification(std::uint32_t cameraId, std::uint32_t propertyId,
                             const Quon::CameraSdk::PropertyValue& value);
    // Posts the event into the SDK's notification list, as the transport's threads do.
    static void Post(const Quon::CameraSdk::NotificationEvent& event);
    // Closes the camera underneath the client, as a dropped link does.
    void Disconnect(std::uint32_t cameraId);

    // What reached the fake; writes also when the camera has no such property.
    std::vector<PropertyWrite> Writes();
    std::string LastIpAddress();
    std::uint32_t LastCreator();
    int Captures(std::uint32_t cameraId);
    bool IsReceivingImages(std::uint32_t cameraId);
    bool IsLiveViewOn(std::uint32_t cameraId);
    // Whether live view was still on when the camera was closed; false for one never closed.
    bool WasLiveViewOnAtClose(std::uint32_t cameraId);
    LiveViewSettings LiveView(std::uint32_t cameraId);
    const std::shared_ptr<BufferCounts>& Buffers() const { return m_buffers; }

    // Closes every camera (ending their waits) and forgets the scripts and records.
    void Reset();

    // CameraTransportInterface.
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

private:
    struct Image {
        std::string m_fileName;
        std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
    };

    struct FakeCamera {
        std::uint32_t m_connectionType = 4;
        std::string m_name;
        int m_device = -1;          // index in the devices for USB cameras
        std::string m_ipAddress;    // for IP cameras
        std::map<std::uint32_t, Quon::CameraSdk::PropertySpecification> m_properties;
        std::vector<std::uint32_t> m_propertyOrder;
        bool m_receiving = false;
        int m_captures = 0;
        std::deque<Image> m_images;
        bool m_imageWake = false;
        bool m_liveViewOn = false;
        std::shared_ptr<const LiveViewFrame> m_newestFrame;
        bool m_liveViewWake = false;
        LiveViewSettings m_liveView;
    };

    using Lock = std::unique_lock<std::mutex>;

    // Opens a camera of the given connection type; its other members are the caller's to set.
    int OpenCamera(std::uint32_t& cameraId, const char* authenticationCode, std::uint32_t connectionType,
                   const char* source);
    // The open camera, or null after recording -10 "The camera is not open" for the source.
    FakeCamera* Find(std::uint32_t cameraId, const char* source);
    // Waits until ready() or the camera's wake flag; -60, -62 or 0 as the transport's waits.
    int Wait(Lock& lock, std::uint32_t cameraId, bool FakeCamera::*wake, const std::function<bool(FakeCamera&)>& ready,
             std::uint32_t timeoutMs);
    ImageReleaser MakeReleaser(std::shared_ptr<const void> buffer);
    // Runs access on the open camera under the fake's lock; -10 for a camera that is not open.
    template <typename Access>
    int WithCamera(std::uint32_t cameraId, const char* source, Access&& access);
    void CloseAll(Lock& lock);

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::map<std::uint32_t, FakeCamera> m_cameras;
    std::uint32_t m_nextCameraId = 1;
    std::vector<Quon::CameraSdk::CameraListElement> m_devices;
    std::string m_authenticationCode;
    std::size_t m_connectionLimit = 0;
    std::vector<Quon::CameraSdk::PropertySpecification> m_properties;
    std::vector<PropertyWrite> m_writes;
    WriteHook m_writeHook;
    std::function<void()> m_deinitHook;
    std::string m_lastIpAddress;
    std::uint32_t m_lastCreator = 0;
    std::map<std::uint32_t, bool> m_liveViewOnAtClose;
    const std::shared_ptr<BufferCounts> m_buffers = std::make_shared<BufferCounts>();
};
