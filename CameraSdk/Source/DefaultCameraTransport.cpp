#include "DefaultCameraTransport.h"

#include "CameraTransportInterface.h"

#include <stdexcept>

std::unique_ptr<CameraTransportInterface> MakeDefaultCameraTransport()
{
    // The camera protocol adapter is not part of this build yet; opening the SDK reports that
    // instead of pretending to reach cameras.
    throw std::runtime_error("This build of the library has no camera transport");
}
