#pragma once
// ErrorCode: the integer codes that the SDK reports. Every failing SDK call throws an
// SdkException (see SdkException.h) that carries one of these codes.

#include <cstdint>

namespace Quon {
namespace CameraSdk {

// 0 is success, negative values are errors, 100 means that another thread already waits.
enum class ErrorCode : std::int32_t {
    Success = 0,
    InternalError = -1,               // internal failure; the log has the details
    SdkNotOpen = -3,                  // the SDK was never opened, or is closing or closed
    NoFactory = -4,                   // no object factory registered
    FactoryError = -5,                // the object factory failed
    NotYetImplemented = -6,           // a value conversion the camera transport does not support
    CameraNotOpen = -10,
    CameraNotFound = -11,
    ConnectionRefused = -12,          // the camera refused or dropped the connection
    InvalidAddress = -15,             // empty or malformed IPv4 address
    CameraInitializationFailed = -16,
    ConnectionFailed = -17,
    ConnectionTimedOut = -18,
    PropertyNotFound = -20,
    PropertyTypeNotConvertible = -21,
    PropertyTypeNotFound = -22,
    PropertyWrongType = -23,          // the value's type differs from the property's
    PropertyNotInCameraModel = -24,
    PropertySetFailed = -25,          // read only, disabled, missing, or a text too long
    PropertyOutOfRange = -38,
    PropertyValueNotInList = -39,
    NotificationAlreadyEnabled = -40,
    NotificationTimeout = -41,
    ListenerQueueError = -42,
    NotificationNotRegistered = -43,
    NoListenerQueue = -44,
    ListenerNotRegistered = -45,
    ImageWaitTimeout = -60,
    ImageWaitWoken = -62,
    BadLiveViewImage = -70,
    TooManyConnections = -90,         // the camera's limit of open connections is reached
    AuthenticationFailed = -91,       // the camera refused the authentication code
    AnotherThreadWaiting = 100,
};

} // namespace CameraSdk
} // namespace Quon
