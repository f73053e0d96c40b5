#pragma once
// The frame of the core functions that pass one call on to the camera transport.

#include "CameraTransportInterface.h"
#include "CoreError.h"
#include "Sdk.h"

#include <memory>

namespace Quon {
namespace CameraSdkC {

// Runs the call with the transport of the open SDK, which stays alive for the call's whole run
// even when another thread closes the SDK meanwhile, and returns the call's code (the transport
// recorded it). Without an open SDK, records the reason again under the function's name and
// returns its code.
template <typename Call>
int CallTransport(const char* functionName, Call&& call)
{
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(functionName);
    }
    return call(sdk->GetTransport());
}

} // namespace CameraSdkC
} // namespace Quon
