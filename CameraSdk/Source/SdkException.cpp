/*
 * Defines the SDK's exception types. The base class carries an ErrorCode next to the
 * std::runtime_error text, which is either passed in or read from the calling thread's last core
 * error. The macro gives each derived class a code-only constructor that uses that last error
 * text, plus an out-of-line destructor. ImageReceiveTimeoutExc instead takes its message
 * explicitly.
 */
#include "QuonCameraSdk/SdkException.h"

#include "CoreError.h"

namespace Quon {
namespace CameraSdk {

// The text is read at construction, so the exception must be built on the failing thread before
// another core call records a new last error.
SdkException::SdkException(ErrorCode code)
    : std::runtime_error(CameraSdkC::GetLastErrorText()), m_code(code)
{
}

SdkException::SdkException(const std::string& message, ErrorCode code)
    : std::runtime_error(message), m_code(code)
{
}

// Defined here, out of line, so that the type information of each class lives in the library
// once and a client catches the library's exceptions by type.
SdkException::~SdkException() = default;

// Expands to the code-only constructor and the out-of-line destructor, for the same
// type-information reason as the base class.
#define QUON_CAMERASDK_EXCEPTION(Name)                                                             \
    Name::Name(ErrorCode code) : SdkException(code) {}                                             \
    Name::~Name() = default;

QUON_CAMERASDK_EXCEPTION(SdkNotOpenExc)
QUON_CAMERASDK_EXCEPTION(SdkNoFactoryExc)
QUON_CAMERASDK_EXCEPTION(SdkFactoryErrorExc)
QUON_CAMERASDK_EXCEPTION(SdkNotYetImplementedExc)
QUON_CAMERASDK_EXCEPTION(CameraNotOpenExc)
QUON_CAMERASDK_EXCEPTION(SdkCameraNotFoundExc)
QUON_CAMERASDK_EXCEPTION(CameraCouldNotConnectExc)
QUON_CAMERASDK_EXCEPTION(PropertyNotFoundExc)
QUON_CAMERASDK_EXCEPTION(PropertyTypeNotFoundExc)
QUON_CAMERASDK_EXCEPTION(PropertyWrongTypeExc)
QUON_CAMERASDK_EXCEPTION(PropertySetFailedException)
QUON_CAMERASDK_EXCEPTION(PropertyOutOfRangeException)
QUON_CAMERASDK_EXCEPTION(PropertyValueNotInListException)
QUON_CAMERASDK_EXCEPTION(NotificationAlreadyExistsExc)
QUON_CAMERASDK_EXCEPTION(NotificationTimeoutExc)
QUON_CAMERASDK_EXCEPTION(AnotherThreadPendingExc)

#undef QUON_CAMERASDK_EXCEPTION

ImageReceiveTimeoutExc::ImageReceiveTimeoutExc(ErrorCode code, const std::string& message)
    : SdkException(message, code)
{
}

ImageReceiveTimeoutExc::~ImageReceiveTimeoutExc() = default;

} // namespace CameraSdk
} // namespace Quon
