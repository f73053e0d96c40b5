/*
 * Passes the capture and image calls to the camera transport through CallTransport, and hands
 * received images out without copying them. WaitForImage first claims the camera in a process-wide
 * waiter set, so that only one thread waits per camera. It then stores the transport's releaser
 * for the image in a releaser table under a new release id. ReleaseImageData later runs that
 * releaser by id. Switching receiving off also wakes any thread still waiting on the camera.
 */
#include "CoreImages.h"

#include "CoreTransportCall.h"
#include "ReleaserTable.h"
#include "Sdk.h"
#include "SdkLog.h"
#include "SingleWaiterSet.h"

#include <exception>
#include <string>

namespace Quon {
namespace CameraSdkC {

namespace {

// Both live for the whole process (see SingleWaiterSet and ReleaserTable).
SingleWaiterSet& ImageWaiters()
{
    static auto* waiters = new SingleWaiterSet();
    return *waiters;
}

// Keyed by 32-bit ids, matching the releaseId that WaitForImage hands out and ReleaseImageData
// takes.
ReleaserTable<std::uint32_t>& ImageReleasers()
{
    static auto* releasers = new ReleaserTable<std::uint32_t>();
    return *releasers;
}

} // namespace

int EnableImageReceiving(std::uint32_t cameraId, bool enable)
{
    return CallTransport("Quon::CameraSdkC::EnableImageReceiving", [&](CameraTransportInterface& transport) {
        const int result = transport.EnableImageReceiving(cameraId, enable);
        // Only a successful switch-off wakes waiters; a failed or enabling call leaves them
        // waiting.
        if (result == 0 && !enable) {
            // No image comes any more for a thread that waits for one.
            const int woken = WakeUpWaitingImageThreads(cameraId);
            // A failed wake is only logged: the caller still gets the transport's result for the
            // switch itself.
            if (woken != 0) {
                Log(2, "Disable image receiving, failed to wake up pending thread on camera %i. Error status %i (%s)",
                    static_cast<int>(cameraId), woken, GetLastErrorText());
            }
        }
        return result;
    });
}

int SetHostStorageCapacity(std::uint32_t cameraId, std::uint32_t megabytes)
{
    return CallTransport("Quon::CameraSdkC::SetHostStorageCapacity", [&](CameraTransportInterface& transport) {
        return transport.SetHostStorageCapacity(cameraId, megabytes);
    });
}

int TriggerCapture(std::uint32_t cameraId)
{
    return CallTransport("Quon::CameraSdkC::TriggerCapture", [&](CameraTransportInterface& transport) {
        return transport.TriggerCapture(cameraId);
    });
}

int WakeUpWaitingImageThreads(std::uint32_t cameraId)
{
    return CallTransport("Quon::CameraSdkC::WakeUpWaitingImageThreads", [&](CameraTransportInterface& transport) {
        return transport.WakeUpWaitingImageThread(cameraId);
    });
}

int WaitForImage(std::uint32_t cameraId, const std::uint8_t*& data, std::uint32_t& size,
                 std::uint32_t& releaseId, std::uint32_t* imageId, IString* fileName,
                 std::uint32_t timeoutMs)
{
    static const char* const kName = "Quon::CameraSdkC::WaitForImage";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    // The claim object lives until return, so it covers the whole wait; a second thread on the
    // same camera gets 100 without reaching the transport.
    const SingleWaiterSet::Claim claim(ImageWaiters(), cameraId);
    if (!claim.IsHeld()) {
        return SetError(100, "Another thread is already waiting for image", kName);
    }
    const std::uint8_t* received = nullptr;
    std::uint32_t receivedSize = 0;
    CameraTransportInterface::ImageReleaser releaser;
    std::uint32_t receivedId = 0;
    std::string name;
    // Results land in locals first, so on any failure the caller's data, size and ids stay
    // untouched and the transport's code is returned as it is.
    const int result =
        sdk->GetTransport().WaitForImage(cameraId, received, receivedSize, releaser, receivedId, name, timeoutMs);
    if (result != 0) {
        return result;
    }
    try {
        // The id returned here is what ReleaseImageData needs later to run this releaser; Add may
        // throw, which is caught below.
        releaseId = ImageReleasers().Add(releaser);
    } catch (const std::exception&) {
        // Nobody could give the image back later, so it goes back now.
        if (releaser) {
            releaser();
        }
        return SetError(-1, "The received image could not be handed out", kName);
    }
    // The outputs are written only once the image has a release id, so a client never holds an
    // image it cannot give back.
    data = received;
    size = receivedSize;
    if (imageId) {
        *imageId = receivedId;
    }
    if (fileName) {
        // The name is copied with its explicit length rather than as a terminated string.
        fileName->Set(name.data(), static_cast<std::uint32_t>(name.size()));
    }
    return SetError(0, "", kName);
}

int ReleaseImageData(std::uint32_t releaseId)
{
    // Needs no open SDK: images outlive their camera and the SDK.
    static const char* const kName = "Quon::CameraSdkC::ReleaseImageData";
    // Release answers false for an id that was never added or was already released, and the client
    // gets -1.
    if (!ImageReleasers().Release(releaseId)) {
        return SetError(-1, "ImageReleaseId not found", kName);
    }
    return SetError(0, "", kName);
}

} // namespace CameraSdkC
} // namespace Quon
