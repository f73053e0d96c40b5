#pragma once
// The camera transport that the library itself builds into the Sdk.

#include <memory>

class CameraTransportInterface;

// Throws std::exception when this build has no transport to offer.
std::unique_ptr<CameraTransportInterface> MakeDefaultCameraTransport();
