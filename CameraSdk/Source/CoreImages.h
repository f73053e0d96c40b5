#pragma once
// The C-style core's capture and image functions. Each returns a code of
// Quon::CameraSdk::ErrorCode and leaves it, with its text, as the thread's last error (see
// CoreError.h).
//
// An image handed out by WaitForImage stays in the camera transport's buffer, without a copy,
// until ReleaseImageData gives it back with the image's release id; that works also after the
// camera or the SDK closed.

#include "IString.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

// Switching receiving off also ends a thread waiting for the camera's images.
int EnableImageReceiving(std::uint32_t cameraId, bool enable);
int SetHostStorageCapacity(std::uint32_t cameraId, std::uint32_t megabytes);
// Returns once the camera was asked; the image comes later through WaitForImage.
int TriggerCapture(std::uint32_t cameraId);
// Ends the camera's image and live-view waits (-62 for them).
int WakeUpWaitingImageThreads(std::uint32_t cameraId);
// Takes the camera's oldest received image, waiting up to timeoutMs (0: without limit): -60
// when the time ran out, -62 when woken, 100 when another thread waits for the camera's images
// already. imageId and fileName are filled when given.
int WaitForImage(std::uint32_t cameraId, const std::uint8_t*& data, std::uint32_t& size,
                 std::uint32_t& releaseId, std::uint32_t* imageId, IString* fileName,
                 std::uint32_t timeoutMs);
// Gives the image back; -1 for a release id that is unknown or was released already.
int ReleaseImageData(std::uint32_t releaseId);

} // namespace CameraSdkC
} // namespace Quon
