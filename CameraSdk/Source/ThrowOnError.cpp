/*
 * Maps each core error code onto the exported exception class that stands for it and throws it at
 * once; Success is the only code that returns.
 */
#include "ThrowOnError.h"

#include "QuonCameraSdk/SdkException.h"

namespace Quon {
namespace CameraSdk {

void ThrowOnError(ErrorCode code)
{
    switch (code) {
    case ErrorCode::Success: return;
    case ErrorCode::SdkNotOpen: throw SdkNotOpenExc(code);
    case ErrorCode::NoFactory: throw SdkNoFactoryExc(code);
    case ErrorCode::FactoryError: throw SdkFactoryErrorExc(code);
    case ErrorCode::NotYetImplemented: throw SdkNotYetImplementedExc(code);
    case ErrorCode::CameraNotOpen: throw CameraNotOpenExc(code);
    case ErrorCode::CameraNotFound: throw SdkCameraNotFoundExc(code);
    // Five codes that all mean the camera could not be reached fold into one exception type; the
    // code passed along keeps them apart.
    case ErrorCode::ConnectionRefused:
    case ErrorCode::InvalidAddress:
    case ErrorCode::CameraInitializationFailed:
    case ErrorCode::ConnectionFailed:
    case ErrorCode::ConnectionTimedOut: throw CameraCouldNotConnectExc(code);
    case ErrorCode::PropertyNotFound: throw PropertyNotFoundExc(code);
    case ErrorCode::PropertyTypeNotFound: throw PropertyTypeNotFoundExc(code);
    case ErrorCode::PropertyWrongType: throw PropertyWrongTypeExc(code);
    case ErrorCode::PropertySetFailed: throw PropertySetFailedException(code);
    case ErrorCode::PropertyOutOfRange: throw PropertyOutOfRangeException(code);
    case ErrorCode::PropertyValueNotInList: throw PropertyValueNotInListException(code);
    case ErrorCode::NotificationAlreadyEnabled: throw NotificationAlreadyExistsExc(code);
    case ErrorCode::NotificationTimeout: throw NotificationTimeoutExc(code);
    // Both wait outcomes throw the same exception type and differ only in the code and the text
    // given with it.
    case ErrorCode::ImageWaitTimeout: throw ImageReceiveTimeoutExc(code, "pending wait call timed out");
    case ErrorCode::ImageWaitWoken: throw ImageReceiveTimeoutExc(code, "pending thread was woken");
    case ErrorCode::AnotherThreadWaiting: throw AnotherThreadPendingExc(code);
    // Any code without a case of its own, including an int from the overload that lies outside the
    // enumeration, throws the base SdkException.
    default: throw SdkException(code);
    }
}

} // namespace CameraSdk
} // namespace Quon
