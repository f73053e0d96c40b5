#pragma once
// Turns a code of the C-style core into the exported exception that names it.

#include "QuonCameraSdk/ErrorCode.h"

namespace Quon {
namespace CameraSdk {

// Returns for Success; throws the SdkException subclass chosen by the code otherwise, with the
// thread's last error text as message.
void ThrowOnError(ErrorCode code);
// The same for the int that core functions return.
inline void ThrowOnError(int code)
{
    ThrowOnError(static_cast<ErrorCode>(code));
}

} // namespace CameraSdk
} // namespace Quon
