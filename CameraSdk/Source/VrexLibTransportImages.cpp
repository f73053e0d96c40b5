// The image and live-view operations of VrexLibTransport: image receiving, captures, the waits
// for finished images and live-view images, progress events and the live-view settings.

#include "VrexLibTransport.h"

#include "NotificationEventCore.h"
#include "OneLockGuard.h"
#include "Sdk.h"
#include "SdkLog.h"

#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "VrexImageTransferMessages.h"
#include "VrexLiveViewImage.h"

#include <chrono>
#include <limits>
#include <utility>

using Quon::CameraSdk::CameraEventId;
using Quon::CameraSdk::NotificationEvent;
using Quon::CameraSdkC::Log;
using Quon::CameraSdkC::MakeCameraEvent;
using Quon::CameraSdkC::SetError;

namespace {

// An image or live-view image that the client holds: what keeps its bytes alive travels in the
// releaser, which gives it back once, whenever the client lets go, even after the camera or the
// SDK closed.
template <typename Held> CameraTransportInterface::ImageReleaser MakeReleaser(Held held)
{
    // Every copy of the returned releaser shares this one holder, so the held bytes live as long
    // as any copy does and not longer than the first call. The mutex orders calls made at once
    // from different copies, so only one of them moves the bytes out.
    struct Holder {
        std::mutex mutex;
        Held held;
    };
    // The holder is shared rather than captured by value, so a releaser copied around by the
    // client still refers to the same held bytes and not to copies of them.
    auto holder = std::make_shared<Holder>();
    holder->held = std::move(held);
    return [holder]() {
        // It is declared before the lock guard, so it is destroyed after the guard: locals go in
        // reverse order. The bytes are therefore freed once the mutex is already unlocked.
        Held released;
        std::lock_guard<std::mutex> lock(holder->mutex);
        released = std::move(holder->held);
        // `released` goes after the lock: a buffer returns to its pool outside it.
    };
}

// Converts a live-view frame's crop rectangle field by field with plain casts; it is used for both
// the source crop and the requested crop.
Quon::CameraSdk::ValueRect ToValueRect(const Quon::Vrex::LiveViewImage::Rect& rect)
{
    Quon::CameraSdk::ValueRect value;
    value.m_x = static_cast<std::int32_t>(rect.x);
    value.m_y = static_cast<std::int32_t>(rect.y);
    value.m_width = static_cast<std::int32_t>(rect.width);
    value.m_height = static_cast<std::int32_t>(rect.height);
    return value;
}

// Passed to m_images.PassProgress together with the current steady-clock time in nanoseconds. The
// store decides from the two whether a progress update is posted.
const std::int64_t kProgressGapNs = 100000000; // 100 ms

using Quon::Vrex::Camera;

// What the client hears about a function of the camera that a call needs.
struct FunctionTexts {
    const char* missing;      // -1: not in the camera's channel list
    const char* notConnected; // -17: its channels are refused, down or gone
    const char* timedOut;     // -18: the camera did not answer the function's start in time
};
// -18 for the live-view requests other than the start.
const char* const kLiveViewConfigurationTimedOut = "The camera did not answer the live-view configuration in time.";
const char* const kLiveViewCapabilitiesTimedOut = "The camera did not answer the live-view capabilities in time.";

// Also the set that TextsOf falls back to for any function it does not name.
const FunctionTexts kImageTransferTexts = {
    "The camera offers no image transfer.",
    "The camera's image transfer is not connected.",
    "The camera did not answer the image-transfer enable in time.",
};
const FunctionTexts kLiveViewTexts = {
    "The camera offers no live view.",
    "The camera's live view is not connected.",
    "The camera did not answer the live-view start in time.",
};

const FunctionTexts kDeviceControlTexts = {
    "The camera offers no device control.",
    "The camera's device control is not connected.",
    "The camera's device control did not answer in time.",
};

// Only device control and live view have texts of their own; any other function gets the
// image-transfer texts through the default branch.
const FunctionTexts& TextsOf(Camera::EnumFunction function)
{
    switch (function) {
    case Camera::kFunction_DeviceControl: return kDeviceControlTexts;
    case Camera::kFunction_LiveView: return kLiveViewTexts;
    default: return kImageTransferTexts;
    }
}

// The source recorded with every code that HandleFunctionError sets.
const char* const kFunctionErrorSource = "VrexLibTransport::HandleFunctionError";

} // namespace

// Turns a module error into a function-level code. The protocol's not-available error gives -1,
// not-connected gives -17, and a time-out gives -18. Any other refusal from the camera's module,
// 0x15E, also gives -17. A return of 0 tells GuardedRequest to rethrow, so that Guarded handles
// the error as a plain module error.
int VrexLibTransport::HandleFunctionError(Camera::EnumFunction function, const Quon::Universal::ModuleError& error,
                                          const char* timedOutText)
{
    const FunctionTexts& texts = TextsOf(function);
    // The switch runs before the module check on purpose. The too-many-connections and
    // authentication codes belong to module 0x15E, but they must return 0 here rather than become
    // -17.
    switch (error.GetCode()) {
    case Quon::Universal::kErrorNotAvailable: return SetError(-1, texts.missing, kFunctionErrorSource);
    case Quon::Universal::kErrorNotConnected: return SetError(-17, texts.notConnected, kFunctionErrorSource);
    case Quon::Universal::kErrorTimeout:
        // The caller's timedOutText wins when it is given. The live-view configuration reads pass
        // their own text, while GuardedFunction passes null and so gets texts.timedOut, for
        // example "…did not answer the live-view start in time."
        return SetError(-18, timedOutText != nullptr ? timedOutText : texts.timedOut, kFunctionErrorSource);
    case kModuleErrorTooManyConnections:
    // Example: 0x015E0010 (authentication) stops here with 0 and is rethrown, so the client sees
    // the camera's own authentication error and not "not connected".
    case kModuleErrorAuthentication: return 0;
    default: break;
    }
    if (error.GetSource() == kCameraRefusalModule) {
        // The camera refused the function's channels: the log has its reason.
        return SetError(-17, texts.notConnected, kFunctionErrorSource);
    }
    // 0 means the error is not about the function; GuardedRequest rethrows it to Guarded.
    return 0;
}

// Only the Missing and Down states produce a code. Any other state returns 0, so the caller goes
// on. The source is the caller's own, so the recorded error names the operation that asked.
int VrexLibTransport::ReportFunctionState(Camera::EnumFunction function, Camera::EnumFunctionState state,
                                          const char* source)
{
    switch (state) {
    case Camera::kFunction_Missing: return SetError(-1, TextsOf(function).missing, source);
    case Camera::kFunction_Down: return SetError(-17, TextsOf(function).notConnected, source);
    default: return 0;
    }
}

// Uses Guarded rather than GuardedFunction. A module error from the trigger itself is therefore
// reported with the generic capture text, while the state check inside reports a missing or down
// image transfer with that function's texts.
int VrexLibTransport::TriggerCapture(std::uint32_t cameraId)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    static const char* const kSource = "VrexLibTransport::TriggerCapture";
    return Guarded("Error while triggering a capture", "Internal error while triggering a capture", [&]() {
        // A capture whose image cannot come is not taken: the camera would keep it, unseen.
        if (const int code = ReportFunctionState(Camera::kFunction_ImageTransfer,
                                                 camera->GetFunctionState(Camera::kFunction_ImageTransfer), kSource)) {
            return code;
        }
        Log(6, "VrexLibTransport: Calling shutter-release...\n");
        camera->TriggerCapture();
        // Records code 0 with an empty text and returns it, which clears any error recorded
        // earlier on this thread's path.
        return SetError(0, "", kSource);
    });
}

// Disabling stops the camera's transfer, unless the camera does not offer it, and then always
// stops the store's receiving. Enabling registers the camera with the store first. If it was
// already registered, a transfer that is up needs nothing more; one that is missing or down is
// reported; one that is off gets enabled again. Enabling ends by setting the host storage to
// unlimited, unless the client chose a size.
int VrexLibTransport::EnableImageReceiving(std::uint32_t cameraId, bool enable)
{
    static const char* const kSource = "VrexLibTransport::EnableImageReceiving";
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    Log(6, "VrexLibTransport: Set Image Receiving (CamId: %u) %s...\n", cameraId, enable ? "enable" : "disable");
    // The store and the camera map are keyed by signed ids, so the client's unsigned id is
    // converted once here.
    const auto id = static_cast<std::int32_t>(cameraId);
    return GuardedFunction(Camera::kFunction_ImageTransfer, "Error while starting image receiving",
                           "Internal error while starting image receiving", [&]() {
        if (!enable) {
            // Switching off a transfer the camera does not offer leaves nothing to do but what
            // switching off always does: end the waits.
            if (camera->GetFunctionState(Camera::kFunction_ImageTransfer) != Camera::kFunction_Missing) {
                camera->DisableImageTransfer();
            }
            m_images.StopReceiving(id);
            return SetError(0, "", kSource);
        }
        // false means the camera was already registered with the store, as the log below says.
        if (!m_images.StartReceiving(id)) {
            const Camera::EnumFunctionState state = camera->GetFunctionState(Camera::kFunction_ImageTransfer);
            // Registered and up: a repeated enable, which is answered with success and no camera
            // call.
            if (state == Camera::kFunction_Up) {
                Log(2,
                    "VrexLibTransport: Unexpectedly found camera (id=%u) already registered in the image-queue. "
                    "Ignoring SetImageReceiving call!\n",
                    cameraId);
                return SetError(0, "", kSource);
            }
            // Missing gives -1 and Down gives -17; any other state falls through to the enable.
            if (const int code = ReportFunctionState(Camera::kFunction_ImageTransfer, state, kSource)) {
                return code;
            }
            // Receiving is on but the transfer is off (its agent was stopped): enabled again below.
        }
        try {
            camera->EnableImageTransfer();
            bool storageSet = false;
            {
                OneLockGuard guard(m_camerasMutex);
                const auto found = m_cameras.find(id);
                // A camera closed meanwhile is no longer in the map, so it reads as false and the
                // unlimited size is still sent.
                storageSet = found != m_cameras.end() && found->second.hostStorageSet;
            }
            if (!storageSet) {
                // Only when the client has not set a capacity. This way a size from
                // SetHostStorageCapacity survives a later disable and enable.
                camera->SetHostStorageSize(Quon::Vrex::kUnlimitedHostStorageMB);
            }
        } catch (...) {
            // Receiving did not start: a later enable tries again.
            m_images.StopReceiving(id);
            // Rethrown to GuardedFunction, which maps it to -1, -17 or -18 with the image-transfer
            // texts, or to a generic error.
            throw;
        }
        return SetError(0, "", kSource);
    });
}

// The camera is asked first, and the flag is set only if that call returns without throwing. A
// refused size therefore leaves EnableImageReceiving free to send the unlimited default.
int VrexLibTransport::SetHostStorageCapacity(std::uint32_t cameraId, std::uint32_t megabytes)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    return GuardedFunction(Camera::kFunction_ImageTransfer, nullptr, nullptr, [&]() {
        Log(6, "VrexLibTransport: Setting host storage capacity (CamId: %u) %u MB...\n", cameraId, megabytes);
        camera->SetHostStorageSize(megabytes);
        // The map lock is taken only after the camera call has returned, so no camera call happens
        // under it.
        OneLockGuard guard(m_camerasMutex);
        const auto found = m_cameras.find(static_cast<std::int32_t>(cameraId));
        if (found != m_cameras.end()) {
            found->second.hostStorageSet = true;
        }
        return SetError(0, "", "VrexLibTransport::SetHostStorageCapacity");
    });
}

// Checks first whether an image can come at all, then waits in the store. It maps the four wait
// outcomes to 0, -60 or -17/-1, -62 and -10. On success it hands out a pointer to the image bytes,
// with the buffer carried in the releaser.
int VrexLibTransport::WaitForImage(std::uint32_t cameraId, const std::uint8_t*& data, std::uint32_t& size,
                                   ImageReleaser& releaser, std::uint32_t& imageId, std::string& fileName,
                                   std::uint32_t timeoutMs)
{
    static const char* const kSource = "VrexLibTransport::WaitForImage";
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    // While image transfer is down no image can come: a wait reports that at once when none
    // waits, and in place of its time-out.
    const Camera::EnumFunction function = Camera::kFunction_ImageTransfer;
    const Camera::EnumFunctionState state = camera->GetFunctionState(function);
    // Missing always fails at once with -1. Down fails with -17 only when nothing is queued, so
    // images that arrived before the transfer went down can still be taken.
    if (state == Camera::kFunction_Missing ||
        (state == Camera::kFunction_Down && !m_images.HasImage(static_cast<std::int32_t>(cameraId)))) {
        return ReportFunctionState(function, state, kSource);
    }
    Quon::Vrex::ImageReceivePackage image;
    bool createdQueue = false;
    const VrexLibImageStore::EnumWaitResult result =
        m_images.WaitForImage(static_cast<std::int32_t>(cameraId), timeoutMs, image, createdQueue);
    if (createdQueue) {
        Log(4, "VrexLibTransport: Unexpected: Could not find camera (id=%u) is registered for image-receiving\n",
            cameraId);
    }
    // Every outcome of the store's wait has a case; only a taken image continues past the switch.
    switch (result) {
    case VrexLibImageStore::kWait_Taken: break;
    case VrexLibImageStore::kWait_TimedOut:
        // The state is read again, so a transfer that went down during the wait gives -17 rather
        // than the plain time-out -60.
        if (const int code = ReportFunctionState(function, camera->GetFunctionState(function), kSource)) {
            return code;
        }
        return SetError(-60, "", kSource);
    case VrexLibImageStore::kWait_Woken:
        Log(6, "VrexLibTransport: Image-thread returning since it was aborted\n");
        // The wait was ended by a wake-up, for example from WakeUpWaitingImageThread.
        return SetError(-62, "", kSource);
    // The store reports that the camera is no longer open, for example because it was closed
    // during the wait.
    case VrexLibImageStore::kWait_NotOpen: return SetError(-10, "The camera is not open", kSource);
    }
    if (image.size > std::numeric_limits<std::uint32_t>::max()) {
        // The client's size field cannot describe it; the buffer goes back with `image`.
        return SetError(-1, "The received image is too large to hand out", kSource);
    }
    data = image.buffer.GetData();
    size = static_cast<std::uint32_t>(image.size);
    imageId = image.imageId;
    // The file name is converted to UTF-8; a name with no string gives an empty file name.
    const Quon::Universal::CharString name(image.fileName.GetString(), Quon::Universal::kEncodingUtf8);
    fileName = name.GetString() != nullptr ? name.GetString() : "";
    releaser = MakeReleaser(std::move(image.buffer));
    return SetError(0, "", kSource);
}

// Runs on the camera's thread. Without an open SDK the image is ignored. Otherwise ImageReady is
// posted only when the store's AddImage returns true.
void VrexLibTransport::FullImageArrivesFromVrex(std::int32_t cameraId, const Quon::Vrex::ImageReceivePackage& image)
{
    if (!Sdk::GetInstance(true)) {
        Log(1, "FullImageArrivesFromVrex: Sdk not open - ignoring notification\n");
        return;
    }
    if (m_images.AddImage(cameraId, image)) {
        Post(MakeCameraEvent(CameraEventId::ImageReady, cameraId, NotificationEvent::kNoProgress));
    }
}

// Thins progress through the store and turns the task into a percentage. Example: total 2000 and
// current 500 give 25. A current of 2500 over a total of 2000 is clamped to 100, and a total of 0
// gives 0. This keeps the value within 0–100 for the uint8_t cast.
void VrexLibTransport::HandleImageTransferProgressUpdate(std::int32_t cameraId,
                                                         const Quon::Universal::ProgressTask& task)
{
    if (!Sdk::GetInstance(true)) {
        Log(1, "HandleImageTransferProgressUpdate: Sdk not open - ignoring notification\n");
        return;
    }
    // The steady clock does not jump with wall-clock changes, so the gap measured between updates
    // stays correct.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (!m_images.PassProgress(cameraId, now, kProgressGapNs)) {
        return;
    }
    const std::uint64_t total = task.GetTotal();
    const std::uint64_t current = task.GetCurrent();
    std::uint64_t percent = total != 0 ? current * 100 / total : 0;
    if (total != 0 && current > total) {
        percent = 100;
    }
    // A current of 0 is reported as the start of a transfer; any later value is reported as
    // progress.
    Post(MakeCameraEvent(current == 0 ? CameraEventId::ImageTransferBegin : CameraEventId::ImageTransferProgress,
                         cameraId, static_cast<std::uint8_t>(percent)));
}

// Wakes both the image waiter and the live-view waiter of an open camera; their waits return -62.
// A camera that is not open gives -10 from GetCamera.
int VrexLibTransport::WakeUpWaitingImageThread(std::uint32_t cameraId)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    Log(6, "VrexLibTransport#WakeUpWaitingImageThread...\n");
    m_images.WakeImageWaiter(static_cast<std::int32_t>(cameraId));
    m_images.WakeLiveViewWaiter(static_cast<std::int32_t>(cameraId));
    return SetError(0, "", "VrexLibTransport::WakeUpWaitingImageThread");
}

// ---------------------------------------------------------------------------------------------
// Live view

int VrexLibTransport::EnableLiveView(std::uint32_t cameraId, bool enable)
{
    // Errors are mapped with the live-view texts. When stopping, the waiter is woken before the
    // stop, so a client blocked in WaitForLiveViewImage returns -62 rather than waiting out its
    // time-out.
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    static const char* const kSource = "VrexLibTransport::EnableLiveView";
    return GuardedFunction(Camera::kFunction_LiveView, "Error while changing LiveView state",
                           "Internal error while changing LiveView state", [&]() {
        if (enable) {
            camera->StartLiveView();
        } else {
            // Stopping a live view that is down, off or not offered at all is fine: nothing runs.
            m_images.WakeLiveViewWaiter(static_cast<std::int32_t>(cameraId));
            camera->StopLiveView();
        }
        return SetError(0, "", kSource);
    });
}

// Copies the frame into a shared, immutable vector. The store keeps that vector, and a releaser
// can later hold it past this call. Null data gives an empty copy. NewLiveViewImage is posted only
// when the store accepts the frame.
void VrexLibTransport::LiveViewImageArrivesFromVrex(std::int32_t cameraId, const void* data, std::uint32_t size)
{
    if (!Sdk::GetInstance(true)) {
        Log(1, "LiveViewImageArrivesFromVrex: Sdk not open - ignoring notification\n");
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + (bytes != nullptr ? size : 0));
    if (m_images.SetLiveViewImage(cameraId, std::move(copy))) {
        Post(MakeCameraEvent(CameraEventId::NewLiveViewImage, cameraId, NotificationEvent::kNoProgress));
    }
}

// Uses the same up-front state check as WaitForImage. It then parses the taken bytes as a
// live-view record. Outputs are written only after parsing succeeds, so on -70 the client's data,
// description and releaser are left untouched.
int VrexLibTransport::WaitForLiveViewImage(std::uint32_t cameraId, const std::uint8_t*& data,
                                           Quon::CameraSdkC::LiveViewImageDescription& description,
                                           ImageReleaser& releaser, std::uint32_t timeoutMs)
{
    static const char* const kSource = "VrexLibTransport::WaitForLiveViewImage";
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    // As the image wait: no frame can come while live view is down.
    const Camera::EnumFunction function = Camera::kFunction_LiveView;
    const Camera::EnumFunctionState state = camera->GetFunctionState(function);
    if (state == Camera::kFunction_Missing ||
        (state == Camera::kFunction_Down && !m_images.HasLiveViewImage(static_cast<std::int32_t>(cameraId)))) {
        return ReportFunctionState(function, state, kSource);
    }
    VrexLibImageStore::LiveViewBytes bytes;
    switch (m_images.WaitForLiveViewImage(static_cast<std::int32_t>(cameraId), timeoutMs, bytes)) {
    case VrexLibImageStore::kWait_Taken: break;
    case VrexLibImageStore::kWait_TimedOut:
        if (const int code = ReportFunctionState(function, camera->GetFunctionState(function), kSource)) {
            return code;
        }
        return SetError(-60, "", kSource);
    case VrexLibImageStore::kWait_Woken: return SetError(-62, "", kSource);
    case VrexLibImageStore::kWait_NotOpen: return SetError(-10, "The camera is not open", kSource);
    }
    Quon::CameraSdkC::LiveViewImageDescription filled;
    const std::uint8_t* imageData = nullptr;
    try {
        Quon::Vrex::LiveViewImage record;
        // The record reads the bytes in place; imageData below points into them, and the releaser
        // keeps them alive.
        record.Attach(bytes->data(), static_cast<std::uint32_t>(bytes->size()), false);
        record.Validate();
        // Only formats 1 and 0 are handed out; any other format fails the call with -70.
        switch (record.GetFormat()) {
        case 1: filled.m_format = 1; break;
        case 0:
            filled.m_format = 0;
            Log(2, "Camera %i Received live view image with undefined format!\n", static_cast<int>(cameraId));
            break;
        default: return SetError(-70, "Unsupported live view format received from camera", kSource);
        }
        filled.m_size = record.GetImageSize();
        filled.m_pixelSize = record.GetPixelSize();
        filled.m_width = record.GetWidth();
        filled.m_height = record.GetHeight();
        filled.m_sourceCrop = ToValueRect(record.GetSourceCrop());
        filled.m_requestedCrop = ToValueRect(record.GetRequestedCrop());
        const Quon::Vrex::LiveViewImage::Area area = record.GetSourceArea();
        filled.m_sourceArea.m_width = area.width;
        filled.m_sourceArea.m_height = area.height;
        imageData = record.GetImageData();
    } catch (const Quon::Universal::UniversalError& error) {
        const Quon::Universal::CharString text(error.GetDescription().GetString(), Quon::Universal::kEncodingUtf8);
        Log(1, "Camera %i Vrex LiveView image threw exception: %s\n", static_cast<int>(cameraId),
            text.GetString() != nullptr ? text.GetString() : "");
        // Validate or any accessor throwing means the record is malformed; the description goes to
        // the log and the client gets -70.
        return SetError(-70, "Malformatted LiveView image received from camera", kSource);
    }
    data = imageData;
    description = filled;
    releaser = MakeReleaser(std::move(bytes));
    return SetError(0, "", kSource);
}

// A time-out is reported with the configuration text and not the live-view start text. The getters
// below rely on this call to record code 0 on success.
int VrexLibTransport::ReadLiveViewConfiguration(std::uint32_t cameraId, const char* moduleErrorText,
                                                const char* internalErrorText,
                                                Quon::Vrex::LiveViewConfiguration& configuration)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    return GuardedRequest(Camera::kFunction_LiveView, kLiveViewConfigurationTimedOut, moduleErrorText,
                          internalErrorText, [&]() {
        configuration = camera->GetLiveViewConfiguration();
        return SetError(0, "", "VrexLibTransport::GetLiveViewConfiguration");
    });
}

// Reads the current configuration, lets the change set its fields, and writes the whole
// configuration back. Fields the change does not touch keep the camera's values. A failed read
// means nothing is written.
int VrexLibTransport::ChangeLiveViewConfiguration(std::uint32_t cameraId, const char* moduleErrorText,
                                                  const char* internalErrorText,
                                                  const std::function<void(Quon::Vrex::LiveViewConfiguration&)>& change)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    return GuardedRequest(Camera::kFunction_LiveView, kLiveViewConfigurationTimedOut, moduleErrorText,
                          internalErrorText, [&]() {
        Quon::Vrex::LiveViewConfiguration configuration = camera->GetLiveViewConfiguration();
        change(configuration);
        camera->SetLiveViewConfiguration(configuration);
        return SetError(0, "", "VrexLibTransport::SetLiveViewConfiguration");
    });
}

// Camera format 1 gives 1. Formats 0, 2 and 4 give 0 with a warning and success. Any other format
// gives -1. Example: a camera reporting 2 yields format 0 and return 0.
int VrexLibTransport::GetLiveViewFormat(std::uint32_t cameraId, std::uint32_t& format)
{
    Quon::Vrex::LiveViewConfiguration configuration;
    if (const int code =
            ReadLiveViewConfiguration(cameraId, "Error while getting liveview configuration",
                                      "Internal error while getting liveview configuration", configuration)) {
        return code;
    }
    switch (configuration.format) {
    case 1: format = 1; break;
    case 0:
    case 2:
    case 4:
        Log(2, "Incoming LiveView format not supported in SDK\n");
        format = 0;
        break;
    default: return SetError(-1, "Unsupported LiveView image format!", "VrexLibTransport::GetLiveViewFormat");
    }
    return SetError(0, "", "VrexLibTransport::GetLiveViewFormat");
}

int VrexLibTransport::GetLiveViewCrop(std::uint32_t cameraId, Quon::CameraSdk::ValueRect& crop)
{
    Quon::Vrex::LiveViewConfiguration configuration;
    if (const int code = ReadLiveViewConfiguration(cameraId, "Error while getting LiveView crop",
                                                   "Internal error while getting LiveView crop", configuration)) {
        return code;
    }
    crop.m_x = static_cast<std::int32_t>(configuration.cropX);
    crop.m_y = static_cast<std::int32_t>(configuration.cropY);
    crop.m_width = static_cast<std::int32_t>(configuration.cropWidth);
    crop.m_height = static_cast<std::int32_t>(configuration.cropHeight);
    // No SetError here: the successful read already recorded code 0.
    return 0;
}

int VrexLibTransport::GetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t& dimension)
{
    Quon::Vrex::LiveViewConfiguration configuration;
    if (const int code =
            ReadLiveViewConfiguration(cameraId, "Error while getting LiveView max dimension",
                                      "Internal error while getting LiveView max dimension", configuration)) {
        return code;
    }
    dimension = configuration.preferredMaxDimension;
    return 0;
}

int VrexLibTransport::GetLiveViewLightness(std::uint32_t cameraId, float& lightness)
{
    Quon::Vrex::LiveViewConfiguration configuration;
    if (const int code = ReadLiveViewConfiguration(cameraId, "Error while getting LiveView lightness",
                                                   "Internal error while getting LiveView lightness", configuration)) {
        return code;
    }
    lightness = configuration.lightness;
    return 0;
}

// Formats above 1 are refused with -1 without asking the camera. The camera is still looked up
// first, so a closed camera gives -10 rather than -1. Formats 0 and 1 are written through the
// configuration.
int VrexLibTransport::SetLiveViewFormat(std::uint32_t cameraId, std::uint32_t format)
{
    if (format > 1) {
        // Refused before the camera is asked anything.
        CameraPtr camera;
        if (const int code = GetCamera(cameraId, camera)) {
            return code;
        }
        Log(2, "Cannot convert SDK LiveView image format to vrex image format");
        return SetError(-1, "Subsystem cannot support the chosen LiveView format",
                        "VrexLibTransport::SetLiveViewFormat");
    }
    return ChangeLiveViewConfiguration(
        cameraId, "Error while setting liveview configuration", "Internal error while setting liveview configuration",
        [format](Quon::Vrex::LiveViewConfiguration& configuration) { configuration.format = format; });
}

int VrexLibTransport::SetLiveViewCrop(std::uint32_t cameraId, const Quon::CameraSdk::ValueRect& crop)
{
    return ChangeLiveViewConfiguration(cameraId, "Error while changing LiveView crop",
                                       "Internal error while changing LiveView crop",
                                       [&crop](Quon::Vrex::LiveViewConfiguration& configuration) {
                                           configuration.cropX = static_cast<std::uint32_t>(crop.m_x);
                                           configuration.cropY = static_cast<std::uint32_t>(crop.m_y);
                                           configuration.cropWidth = static_cast<std::uint32_t>(crop.m_width);
                                           configuration.cropHeight = static_cast<std::uint32_t>(crop.m_height);
                                       });
}

int VrexLibTransport::SetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t dimension)
{
    // Only preferredMaxDimension is replaced; the read-modify-write keeps the rest.
    return ChangeLiveViewConfiguration(cameraId, "Error while changing LiveView max dimension",
                                       "Internal error while changing LiveView max dimension",
                                       [dimension](Quon::Vrex::LiveViewConfiguration& configuration) {
                                           configuration.preferredMaxDimension = dimension;
                                       });
}

int VrexLibTransport::SetLiveViewLightness(std::uint32_t cameraId, float lightness)
{
    // Only lightness is replaced; the read-modify-write keeps the rest.
    return ChangeLiveViewConfiguration(
        cameraId, "Error while changing LiveView lightness", "Internal error while changing LiveView lightness",
        [lightness](Quon::Vrex::LiveViewConfiguration& configuration) { configuration.lightness = lightness; });
}

int VrexLibTransport::SetLiveViewWhiteBalancePoint(std::uint32_t cameraId, const Quon::CameraSdk::ValuePoint& point)
{
    static const char* const kSource = "VrexLibTransport::SetLiveViewWhiteBalancePoint";
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    // The camera's capabilities say whether it takes the point.
    return GuardedRequest(Camera::kFunction_LiveView, kLiveViewCapabilitiesTimedOut,
                          "Error while setting LiveView white balance point",
                          "Internal error while setting LiveView white balance point", [&]() {
        if (!camera->IsWhiteBalancePointSupported()) {
            return SetError(-1, "Setting while balance point is not supported on this camera", kSource);
        }
        camera->SetLiveViewWhiteBalancePoint(static_cast<std::uint32_t>(point.m_x),
                                             static_cast<std::uint32_t>(point.m_y));
        return SetError(0, "", kSource);
    });
}

int VrexLibTransport::GetLiveViewFullImageSize(std::uint32_t cameraId, std::uint32_t& width, std::uint32_t& height)
{
    CameraPtr camera;
    if (const int code = GetCamera(cameraId, camera)) {
        return code;
    }
    // Width and height are written only when the capabilities request returns; on any error they
    // keep their previous values.
    return GuardedRequest(Camera::kFunction_LiveView, kLiveViewCapabilitiesTimedOut,
                          "Error while getting LiveView full image dimensions",
                          "Internal error while getting LiveView full image dimensions", [&]() {
        const Quon::Vrex::LiveViewCapabilities capabilities = camera->GetLiveViewCapabilities();
        width = capabilities.sourceAreaWidth;
        height = capabilities.sourceAreaHeight;
        return SetError(0, "", "VrexLibTransport::GetLiveViewFullImageSize");
    });
}
