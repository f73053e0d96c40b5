#pragma once
// CameraTransportInterface: everything the SDK core asks of the cameras, in one abstract
// class owned by the Sdk. Each operation that can fail records its code and text through
// Quon::CameraSdkC::SetError and returns the code (0 success, negative errors, see
// Quon::CameraSdk::ErrorCode); results travel through the out-parameters. Camera ids are the
// SDK's own, counted from 1.

#include "CameraSpecification.h"
#include "CorePropertySpecification.h"
#include "CorePropertyValue.h"
#include "IVector.h"
#include "LiveViewImageDescription.h"
#include "QuonCameraSdk/SdkValues.h"

#include <cstdint>
#include <functional>
#include <string>

class CameraTransportInterface {
public:
    // Gives a handed-out image or live-view buffer back; called once, from any thread, and
    // possibly after the camera closed and after the transport itself was deleted (a client may
    // keep an image beyond the SDK's close). So it reaches the buffer through what it holds by
    // shared ownership, never through a pointer to the transport.
    using ImageReleaser = std::function<void()>;

    // Called once when the SDK opens; false means that the transport cannot serve.
    virtual bool Start();
    // Called once when the SDK closes: closes every camera and stops the transport's threads.
    virtual void Deinit();

    // Cameras: list, open, close, state.
    virtual int GetCameraList(Quon::CameraSdkC::IVector<Quon::CameraSdkC::CameraSpecification>& cameras) = 0;
    virtual int OpenIpCamera(std::uint32_t& cameraId, const char* ipAddress, const char* authenticationCode,
                             std::uint32_t creator) = 0;
    // A null or empty name opens the first USB camera found.
    virtual int OpenUsbCamera(std::uint32_t& cameraId, const char* name, const char* authenticationCode) = 0;
    virtual int CloseCamera(std::uint32_t cameraId) = 0;
    virtual bool IsCameraOpen(std::uint32_t cameraId) = 0;
    virtual int GetConnectionType(std::uint32_t cameraId, std::uint32_t& connectionType) = 0;

    // Captures and images. Waits take a time-out in milliseconds, 0 meaning no limit.
    virtual int TriggerCapture(std::uint32_t cameraId) = 0;
    virtual int EnableImageReceiving(std::uint32_t cameraId, bool enable) = 0;
    virtual int SetHostStorageCapacity(std::uint32_t cameraId, std::uint32_t megabytes) = 0;
    virtual int WaitForImage(std::uint32_t cameraId, const std::uint8_t*& data, std::uint32_t& size,
                             ImageReleaser& releaser, std::uint32_t& imageId, std::string& fileName,
                             std::uint32_t timeoutMs) = 0;

    // Live view. The core refuses (-70) and releases a live-view image whose description does
    // not fit its bytes.
    virtual int EnableLiveView(std::uint32_t cameraId, bool enable) = 0;
    virtual int WaitForLiveViewImage(std::uint32_t cameraId, const std::uint8_t*& data,
                                     Quon::CameraSdkC::LiveViewImageDescription& description,
                                     ImageReleaser& releaser, std::uint32_t timeoutMs) = 0;
    // Ends the image and live-view waits of the camera.
    virtual int WakeUpWaitingImageThread(std::uint32_t cameraId) = 0;
    virtual int GetLiveViewFormat(std::uint32_t cameraId, std::uint32_t& format) = 0;
    virtual int GetLiveViewCrop(std::uint32_t cameraId, Quon::CameraSdk::ValueRect& crop) = 0;
    virtual int GetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t& dimension) = 0;
    virtual int GetLiveViewLightness(std::uint32_t cameraId, float& lightness) = 0;
    virtual int SetLiveViewFormat(std::uint32_t cameraId, std::uint32_t format) = 0;
    virtual int SetLiveViewCrop(std::uint32_t cameraId, const Quon::CameraSdk::ValueRect& crop) = 0;
    virtual int SetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t dimension) = 0;
    virtual int SetLiveViewWhiteBalancePoint(std::uint32_t cameraId, const Quon::CameraSdk::ValuePoint& point) = 0;
    virtual int SetLiveViewLightness(std::uint32_t cameraId, float lightness) = 0;
    virtual int GetLiveViewFullImageSize(std::uint32_t cameraId, std::uint32_t& width, std::uint32_t& height) = 0;

    // Properties.
    virtual int GetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                            Quon::CameraSdkC::PropertySpecification& specification) = 0;
    virtual int GetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId,
                                 Quon::CameraSdkC::PropertyValue& value) = 0;
    virtual int GetPropertyIds(std::uint32_t cameraId, Quon::CameraSdkC::IVector<std::uint32_t>& propertyIds) = 0;
    virtual int SetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                            const Quon::CameraSdkC::PropertyValue& value) = 0;

    virtual ~CameraTransportInterface() = default;
};
