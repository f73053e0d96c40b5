#pragma once
// The camera transport that the library itself builds into the Sdk.

#include <memory>

class CameraTransportInterface;

// The transport over the camera protocol library, for USB and TCP cameras. Throws
// std::runtime_error when it cannot start.
std::unique_ptr<CameraTransportInterface> MakeDefaultCameraTransport();
