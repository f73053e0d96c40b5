#pragma once
// The exception family of the SDK. Every failing SDK call throws SdkException or one of its
// subclasses; the subclass tells the kind of failure, GetErrorCode() the exact code and what()
// the text that the SDK also logged. The classes are exported with their type information, so
// a client catches them by type across the library boundary.

#include "ErrorCode.h"
#include "OstradExport.h"

#include <stdexcept>
#include <string>

namespace Quon {
namespace CameraSdk {

class OSTRAD_API SdkException : public std::runtime_error {
public:
    // The message is the text of the calling thread's last SDK error.
    explicit SdkException(ErrorCode code = ErrorCode::InternalError);
    SdkException(const std::string& message, ErrorCode code);
    SdkException(const SdkException&) = default;
    SdkException(SdkException&&) = default;
    SdkException& operator=(const SdkException&) = default;
    SdkException& operator=(SdkException&&) = default;
    ~SdkException() override;

    ErrorCode GetErrorCode() const noexcept { return m_code; }

private:
    ErrorCode m_code;
};

// Each subclass only names a kind of failure; it adds nothing to SdkException. Its message is
// the calling thread's last SDK error text.
#define QUON_CAMERASDK_EXCEPTION(Name)                                                            \
    class OSTRAD_API Name : public SdkException {                                                 \
    public:                                                                                       \
        explicit Name(ErrorCode code);                                                            \
        Name(const Name&) = default;                                                              \
        Name(Name&&) = default;                                                                   \
        Name& operator=(const Name&) = default;                                                   \
        Name& operator=(Name&&) = default;                                                        \
        ~Name() override;                                                                         \
    };

QUON_CAMERASDK_EXCEPTION(SdkNotOpenExc)                   // -3
QUON_CAMERASDK_EXCEPTION(SdkNoFactoryExc)                 // -4
QUON_CAMERASDK_EXCEPTION(SdkFactoryErrorExc)              // -5
QUON_CAMERASDK_EXCEPTION(SdkNotYetImplementedExc)         // -6
QUON_CAMERASDK_EXCEPTION(CameraNotOpenExc)                // -10
QUON_CAMERASDK_EXCEPTION(SdkCameraNotFoundExc)            // -11
QUON_CAMERASDK_EXCEPTION(CameraCouldNotConnectExc)        // -12, -15, -16, -17, -18
QUON_CAMERASDK_EXCEPTION(PropertyNotFoundExc)             // -20
QUON_CAMERASDK_EXCEPTION(PropertyTypeNotFoundExc)         // -22
QUON_CAMERASDK_EXCEPTION(PropertyWrongTypeExc)            // -23
QUON_CAMERASDK_EXCEPTION(PropertySetFailedException)      // -25
QUON_CAMERASDK_EXCEPTION(PropertyOutOfRangeException)     // -38
QUON_CAMERASDK_EXCEPTION(PropertyValueNotInListException) // -39
QUON_CAMERASDK_EXCEPTION(NotificationAlreadyExistsExc)    // -40
QUON_CAMERASDK_EXCEPTION(NotificationTimeoutExc)          // -41
QUON_CAMERASDK_EXCEPTION(AnotherThreadPendingExc)         // 100

#undef QUON_CAMERASDK_EXCEPTION

// An image wait that ended without an image: timed out (-60) or woken (-62).
class OSTRAD_API ImageReceiveTimeoutExc : public SdkException {
public:
    ImageReceiveTimeoutExc(ErrorCode code, const std::string& message);
    ImageReceiveTimeoutExc(const ImageReceiveTimeoutExc&) = default;
    ImageReceiveTimeoutExc(ImageReceiveTimeoutExc&&) = default;
    ImageReceiveTimeoutExc& operator=(const ImageReceiveTimeoutExc&) = default;
    ImageReceiveTimeoutExc& operator=(ImageReceiveTimeoutExc&&) = default;
    ~ImageReceiveTimeoutExc() override;
};

} // namespace CameraSdk
} // namespace Quon
