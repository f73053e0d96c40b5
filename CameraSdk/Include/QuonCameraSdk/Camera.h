#pragma once
// Camera: the client's handle on one open camera. The static functions list and open cameras
// (opening the SDK first); the others read and set properties, trigger captures, hand over
// the received image files and run live view. A Camera is moved, never copied; destroying it,
// or moving another one onto it, closes its camera.
//
// Every failure throws an SdkException subclass (see SdkException.h). Operations on a camera
// that is not open throw CameraNotOpenExc; a camera closed underneath (its link dropped) still
// counts as open here, and its operations throw CameraNotOpenExc from the layers below once the
// library has closed it (until then, its property calls and captures throw
// CameraCouldNotConnectExc). A camera that offers none of properties, image transfer and live
// view does not open (CameraCouldNotConnectExc, CameraInitializationFailed).

#include "CameraInfo.h"
#include "LiveViewConfiguration.h"
#include "LiveViewImage.h"
#include "OstradExport.h"
#include "PelxImageFile.h"
#include "PropertySpecification.h"
#include "PropertyTransaction.h"
#include "PropertyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace CameraSdk {

class CameraImpl;
struct CameraAccess;

// How an open camera is connected.
enum class TetherConnection : std::uint32_t {
    Unknown = 0,
    Usb = 1,   // USB of unknown speed
    Usb2 = 2,
    Usb3 = 3,
    Tcp = 4,
};

class OSTRAD_API Camera {
public:
    static std::vector<CameraListElement> GetAvailableCameras();
    // An empty name opens the first USB camera found.
    static Camera OpenUsbCamera(const std::string& name, const std::string& authenticationCode);
    // The address is dotted IPv4 text; the creator value travels with the connection.
    static Camera OpenIpCamera(const std::string& ipAddress, const std::string& authenticationCode, int creator);

    // A camera that is not open.
    Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    // The other camera is left not open.
    Camera(Camera&& other) noexcept;
    // Closes the camera held before, then takes the other's.
    Camera& operator=(Camera&& other) noexcept;
    ~Camera();

    // Ends the threads waiting for the camera's images and closes it; a second call does
    // nothing. Never throws.
    void Close() noexcept;
    bool IsOpen() const;
    int GetId() const;
    TetherConnection GetConnectionType() const;

    // The property calls throw CameraCouldNotConnectExc (ConnectionFailed) while the camera's
    // device control is not connected, rather than answer as if the camera had no properties:
    // from the moment its channel is lost (the camera ended it or sent what cannot be read, or
    // the camera's link is gone) until the library has opened it again and the camera has
    // described its properties anew (at most 5 s after the channel opened again). Then they
    // answer as before, and the properties are announced again: PropertyRemoved for those the
    // camera no longer has, PropertyAdded for the others.
    std::vector<unsigned int> GetAllPropertyIds() const;
    PropertyValue GetProperty(unsigned int propertyId) const;
    PropertySpecification GetPropertySpec(unsigned int propertyId) const;
    // Throws PropertyWrongTypeExc, before anything reaches the camera, for a value whose type
    // is not the property's. A double within 1e-6 of an entry of the property's value list is
    // sent as that entry. Returns once the camera was asked; a PropertyTransaction waits for
    // its answer.
    void SetProperty(unsigned int propertyId, const PropertyValue& value);
    PropertyTransaction BeginSetProperty(unsigned int propertyId, const PropertyValue& value);

    // Switching receiving off also ends a thread waiting in WaitForImage. The image calls of a
    // camera that offers no image transfer throw SdkException (InternalError), except switching
    // off, which does nothing then, as while image transfer is not connected. Switching on
    // throws CameraCouldNotConnectExc, and leaves receiving off, while the camera's image
    // transfer is not connected (ConnectionFailed) or when the camera does not answer the
    // switch (ConnectionTimedOut).
    void EnableImageReceiving(bool enable);
    void SetHostStorageCapacity(unsigned int megabytes);
    // Returns before the image arrives. Throws CameraCouldNotConnectExc (ConnectionFailed) when
    // the camera's control channel is not connected, or its image transfer is not while
    // receiving is on, so that the capture was not sent.
    void TriggerCapture();
    // Takes the oldest received image, waiting up to timeoutMs (0: without limit). Throws
    // ImageReceiveTimeoutExc when the time ran out or the wait was woken, and
    // AnotherThreadPendingExc when another thread waits for this camera's images already. While
    // the camera's image transfer is not connected no image can come: a wait that begins then
    // with no image received, or whose time runs out then, throws CameraCouldNotConnectExc
    // (ConnectionFailed) instead.
    PelxImageFile WaitForImage(unsigned int timeoutMs) const;
    // Ends the waits for images and live-view images of this camera.
    void WakeUpWaitingImageThreads();

    // The live-view calls, the settings' among them, throw as the image calls do: for a camera
    // that offers no live view, and while its live view is not connected. Switching on also
    // throws CameraCouldNotConnectExc (ConnectionTimedOut) when live view did not come up in
    // time; no LiveViewStarted event is posted then.
    void EnableLiveView();
    // Also ends a thread waiting in WaitForLiveView. Does nothing, without an error, while live
    // view is not connected or when the camera offers none.
    void DisableLiveView();
    // Takes the newest live-view image, waiting as WaitForImage does. An image whose
    // description does not fit its bytes is refused with SdkException (-70).
    LiveViewImage WaitForLiveView(unsigned int timeoutMs) const;
    // The camera's live-view settings; a camera that was never opened has none (throws
    // CameraNotOpenExc).
    LiveViewConfiguration& GetLiveViewConfiguration();

private:
    friend struct CameraAccess;

    explicit Camera(CameraImpl* impl);

    CameraImpl* m_impl;
};

} // namespace CameraSdk
} // namespace Quon
