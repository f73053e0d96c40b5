/*
 * Passes the live-view settings to the camera transport through CallTransport. The crop and
 * max-dimension setters read the current value first and skip sending one that is equal.
 * WaitForLiveView claims the camera in its own waiter set, separate from the image waiters, and
 * waits for a live-view image. It then checks the image's format and that its description fits its
 * bytes, before storing the releaser under a 64-bit release id. A refused image is given back at
 * once with -70. ReleaseLiveViewData runs the stored releaser by id, with no open Sdk needed.
 */
#include "CoreLiveView.h"

#include "CoreTransportCall.h"
#include "ReleaserTable.h"
#include "SdkLog.h"
#include "SingleWaiterSet.h"

#include <exception>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::ValueArea;
using CameraSdk::ValuePoint;
using CameraSdk::ValueRect;

namespace {

// Format codes as the transport reports them; only these two are accepted by WaitForLiveView.
constexpr std::uint32_t kFormatUndefined = 0;
constexpr std::uint32_t kFormatRgb24 = 1;
// Bytes per pixel for RGB24: one each for red, green and blue.
constexpr std::uint32_t kRgb24PixelSize = 3;

// Both live for the whole process (see SingleWaiterSet and ReleaserTable).
SingleWaiterSet& LiveViewWaiters()
{
    static auto* waiters = new SingleWaiterSet();
    return *waiters;
}

ReleaserTable<std::uint64_t>& LiveViewReleasers()
{
    static auto* releasers = new ReleaserTable<std::uint64_t>();
    return *releasers;
}

// Sums are taken as signed 64-bit values, so a large x plus width cannot overflow and pass.
// Example: area width 640, crop x 100 and width 540 gives 640 <= 640, which passes; a width of 541
// fails.
bool LiesInside(const ValueRect& crop, const ValueArea& area)
{
    return crop.m_x >= 0 && crop.m_y >= 0 && crop.m_width >= 0 && crop.m_height >= 0 &&
           static_cast<std::int64_t>(crop.m_x) + crop.m_width <= static_cast<std::int64_t>(area.m_width) &&
           static_cast<std::int64_t>(crop.m_y) + crop.m_height <= static_cast<std::int64_t>(area.m_height);
}

// Whether a client that trusts the description stays inside the image's bytes: width × height
// pixels of the pixel size (at least 3 bytes for RGB), and both crops inside the source area.
// Worked out in 64 bits, so that dimensions whose product wraps 32 bits cannot pass.
bool FitsItsBytes(const std::uint8_t* data, const LiveViewImageDescription& description)
{
    // A size of zero with null data passes this step, but any nonzero pixel count then fails the
    // byte check below.
    if (description.m_size != 0 && !data) {
        return false;
    }
    // An RGB24 image with fewer than 3 bytes per pixel is refused even when its byte count would
    // fit.
    if (description.m_format == kFormatRgb24 && description.m_pixelSize < kRgb24PixelSize) {
        return false;
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(description.m_width) * description.m_height;
    // Divides rather than multiplies, so the check cannot overflow. Example: 640×480 gives 307200
    // pixels at pixel size 3, so a size of 921600 passes (921600/3 = 307200) and 921599 fails
    // (307199). A pixel size of 0 skips this check.
    if (description.m_pixelSize != 0 && pixels > description.m_size / description.m_pixelSize) {
        return false;
    }
    // Both crops are checked against the source area, not against the image's own width and
    // height.
    return LiesInside(description.m_sourceCrop, description.m_sourceArea) &&
           LiesInside(description.m_requestedCrop, description.m_sourceArea);
}


} // namespace

int EnableLiveView(std::uint32_t cameraId)
{
    return CallTransport("Quon::CameraSdkC::EnableLiveView",
                         [&](CameraTransportInterface& transport) { return transport.EnableLiveView(cameraId, true); });
}

int DisableLiveView(std::uint32_t cameraId)
{
    return CallTransport("Quon::CameraSdkC::DisableLiveView",
                         [&](CameraTransportInterface& transport) { return transport.EnableLiveView(cameraId, false); });
}

int GetLiveViewFormat(std::uint32_t cameraId, std::uint32_t& format)
{
    return CallTransport("Quon::CameraSdkC::GetLiveViewFormat", [&](CameraTransportInterface& transport) {
        return transport.GetLiveViewFormat(cameraId, format);
    });
}

int SetLiveViewFormat(std::uint32_t cameraId, std::uint32_t format)
{
    return CallTransport("Quon::CameraSdkC::SetLiveViewFormat", [&](CameraTransportInterface& transport) {
        return transport.SetLiveViewFormat(cameraId, format);
    });
}

int GetLiveViewCrop(std::uint32_t cameraId, ValueRect& crop)
{
    return CallTransport("Quon::CameraSdkC::GetLiveViewCrop", [&](CameraTransportInterface& transport) {
        return transport.GetLiveViewCrop(cameraId, crop);
    });
}

int SetLiveViewCrop(std::uint32_t cameraId, const ValueRect& crop)
{
    return CallTransport("Quon::CameraSdkC::SetLiveViewCrop", [&](CameraTransportInterface& transport) {
        ValueRect current;
        // A failed read stops here, before anything is sent to the camera.
        const int result = transport.GetLiveViewCrop(cameraId, current);
        if (result != 0) {
            return result;
        }
        // An equal crop only logs a warning and returns 0 as if it had been set, so the camera is
        // not asked again.
        if (current == crop) {
            Log(2, "LiveView Crop: You are setting a crop that is similar to the current one. Setting crops is a "
                   "(very) expensive operation, it should be done as rarely as possible!\n");
            return 0;
        }
        return transport.SetLiveViewCrop(cameraId, crop);
    });
}

int GetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t& dimension)
{
    return CallTransport("Quon::CameraSdkC::GetLiveViewPreferredMaxDimension", [&](CameraTransportInterface& transport) {
        return transport.GetLiveViewPreferredMaxDimension(cameraId, dimension);
    });
}

int SetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t dimension)
{
    return CallTransport("Quon::CameraSdkC::SetLiveViewPreferredMaxDimension", [&](CameraTransportInterface& transport) {
        std::uint32_t current = 0;
        const int result = transport.GetLiveViewPreferredMaxDimension(cameraId, current);
        if (result != 0) {
            return result;
        }
        // Same rule as the crop: an unchanged value logs and returns 0 without a transport call.
        if (current == dimension) {
            Log(2, "LiveView Preferred Max Dimension: You are setting a value that is similar to the current one. "
                   "Setting max dimension is an expensive operation, it should be done as rarely as possible!\n");
            return 0;
        }
        return transport.SetLiveViewPreferredMaxDimension(cameraId, dimension);
    });
}

int GetLiveViewLightness(std::uint32_t cameraId, float& lightness)
{
    return CallTransport("Quon::CameraSdkC::GetLiveViewLightness", [&](CameraTransportInterface& transport) {
        return transport.GetLiveViewLightness(cameraId, lightness);
    });
}

int SetLiveViewLightness(std::uint32_t cameraId, float lightness)
{
    return CallTransport("Quon::CameraSdkC::SetLiveViewLightness", [&](CameraTransportInterface& transport) {
        return transport.SetLiveViewLightness(cameraId, lightness);
    });
}

int SetLiveViewWhiteBalancePoint(std::uint32_t cameraId, const ValuePoint& point)
{
    return CallTransport("Quon::CameraSdkC::SetLiveViewWhiteBalancePoint", [&](CameraTransportInterface& transport) {
        return transport.SetLiveViewWhiteBalancePoint(cameraId, point);
    });
}

int GetLiveViewFullImageSize(std::uint32_t cameraId, ValueArea& size)
{
    return CallTransport("Quon::CameraSdkC::GetLiveViewFullImageSize", [&](CameraTransportInterface& transport) {
        // Fills both fields of the caller's area directly through references.
        return transport.GetLiveViewFullImageSize(cameraId, size.m_width, size.m_height);
    });
}

int WaitForLiveView(std::uint32_t cameraId, const std::uint8_t*& data, LiveViewImageDescription& description,
                    std::uint64_t& releaseId, std::uint32_t timeoutMs)
{
    static const char* const kName = "Quon::CameraSdkC::WaitForLiveView";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    // The live-view waiter set is separate from the image one, so one thread may wait for images
    // and another for live view on the same camera.
    const SingleWaiterSet::Claim claim(LiveViewWaiters(), cameraId);
    if (!claim.IsHeld()) {
        return SetError(100, "Another thread is already waiting for LiveView on this camera", kName);
    }
    const std::uint8_t* received = nullptr;
    LiveViewImageDescription receivedDescription;
    CameraTransportInterface::ImageReleaser releaser;
    const int result =
        sdk->GetTransport().WaitForLiveViewImage(cameraId, received, receivedDescription, releaser, timeoutMs);
    if (result != 0) {
        return result;
    }
    // A refused image goes back at once: no client will ever hold it.
    const auto refuse = [&releaser](const char* text) {
        if (releaser) {
            releaser();
        }
        return SetError(-70, text, kName);
    };
    // The format is checked before the byte check, so an unknown format is refused with its own
    // text.
    if (receivedDescription.m_format != kFormatUndefined && receivedDescription.m_format != kFormatRgb24) {
        return refuse("Unsupported live view format received from camera");
    }
    if (!FitsItsBytes(received, receivedDescription)) {
        return refuse("Malformatted LiveView image received from camera");
    }
    try {
        // Same hand-out as for still images, but with 64-bit release ids from a separate table.
        releaseId = LiveViewReleasers().Add(releaser);
    } catch (const std::exception&) {
        if (releaser) {
            releaser();
        }
        return SetError(-1, "The received live view image could not be handed out", kName);
    }
    // The caller's outputs are written only after validation and id assignment have all succeeded.
    data = received;
    description = receivedDescription;
    return SetError(0, "", kName);
}

int ReleaseLiveViewData(std::uint64_t releaseId)
{
    // Needs no open SDK: live-view images outlive their camera and the SDK.
    static const char* const kName = "Quon::CameraSdkC::ReleaseLiveViewData";
    // Release answers false for an unknown or already released id, and the client gets -1.
    if (!LiveViewReleasers().Release(releaseId)) {
        return SetError(-1, "Release id for live view not found!", kName);
    }
    return SetError(0, "", kName);
}

} // namespace CameraSdkC
} // namespace Quon
