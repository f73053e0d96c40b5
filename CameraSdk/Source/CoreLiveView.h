#pragma once
// The C-style core's live-view functions: switching live view on and off, its settings, and
// taking the newest live-view image. Each returns a code of Quon::CameraSdk::ErrorCode and
// leaves it, with its text, as the thread's last error (see CoreError.h).

#include "LiveViewImageDescription.h"
#include "QuonCameraSdk/SdkValues.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

int EnableLiveView(std::uint32_t cameraId);
// Also ends a thread waiting for the camera's live-view images.
int DisableLiveView(std::uint32_t cameraId);

// 1 RGB with 24-bit pixels, 0 undefined.
int GetLiveViewFormat(std::uint32_t cameraId, std::uint32_t& format);
int SetLiveViewFormat(std::uint32_t cameraId, std::uint32_t format);
int GetLiveViewCrop(std::uint32_t cameraId, CameraSdk::ValueRect& crop);
// Setting a crop is expensive for the camera: one equal to the current crop is not sent.
int SetLiveViewCrop(std::uint32_t cameraId, const CameraSdk::ValueRect& crop);
int GetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t& dimension);
// As the crop: a value equal to the current one is not sent.
int SetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t dimension);
int GetLiveViewLightness(std::uint32_t cameraId, float& lightness);
int SetLiveViewLightness(std::uint32_t cameraId, float lightness);
int SetLiveViewWhiteBalancePoint(std::uint32_t cameraId, const CameraSdk::ValuePoint& point);
int GetLiveViewFullImageSize(std::uint32_t cameraId, CameraSdk::ValueArea& size);

// Takes the camera's newest live-view image, waiting up to timeoutMs (0: without limit): -60
// when the time ran out, -62 when woken, 100 when another thread waits for the camera's live
// view already, -70 for an image whose description does not fit its bytes (it is given back at
// once). The image stays valid until ReleaseLiveViewData gives it back with its release id,
// also after the camera or the SDK closed.
int WaitForLiveView(std::uint32_t cameraId, const std::uint8_t*& data, LiveViewImageDescription& description,
                    std::uint64_t& releaseId, std::uint32_t timeoutMs);
// -1 for a release id that is unknown or was released already.
int ReleaseLiveViewData(std::uint64_t releaseId);

} // namespace CameraSdkC
} // namespace Quon
