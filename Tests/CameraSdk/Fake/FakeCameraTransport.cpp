/*
 * An in-memory camera transport for tests: open cameras live in a map keyed by id, guarded by one
 * mutex, and one condition variable is notified after every change that could end a wait.
 * Scripting setters fill in devices, an authentication code, a connection limit, properties and
 * hooks. OpenIpCamera and OpenUsbCamera read these when they create a camera through OpenCamera.
 * Most interface calls go through WithCamera, which locks, finds the camera, runs a lambda,
 * notifies and reports success. The two image waits share Wait, and each buffer they hand out is
 * held by a releaser that also updates the shared counts.
 */
#include "FakeCameraTransport.h"

#include "CoreError.h"
#include "IString.h"
#include "NotificationEventCore.h"
#include "ObjectFactory.h"
#include "Sdk.h"
#include "SdkCore.h"
#include "TypesConversion.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <utility>

using namespace Quon::CameraSdkC;
using Quon::CameraSdk::CameraListElement;
using Quon::CameraSdk::NotificationEvent;
using Quon::CameraSdk::NotificationKind;
namespace Exported = Quon::CameraSdk;

namespace {

// A text made by the registered factory, as the real transport makes every text it hands out.
IString* MakeText(const std::string& text)
{
    ObjectFactory* factory = nullptr;
    // A nonzero result from GetFactory yields null, so callers can end up storing a null text.
    if (GetFactory(factory) != 0) {
        return nullptr;
    }
    IString* string = factory->CreateString();
    if (string) {
        string->Set(text.data(), static_cast<std::uint32_t>(text.size()));
    }
    return string;
}

void ToCore(const Exported::PropertyValue& value, PropertyValue& core)
{
    // Each scalar member is copied as is; only the two texts need new objects.
    core.m_type = value.m_type;
    core.m_integer = value.m_integer;
    core.m_double = value.m_double;
    core.m_point = value.m_point;
    core.m_color = value.m_color;
    core.m_area = value.m_area;
    core.m_areaFloat = value.m_areaFloat;
    core.m_rect = value.m_rect;
    core.m_range = value.m_range;
    core.m_rangeFloat = value.m_rangeFloat;
    // An empty text or label leaves the core field untouched instead of making an empty string
    // object.
    if (!value.m_text.empty()) {
        core.m_text = MakeText(value.m_text);
    }
    if (!value.m_label.empty()) {
        core.m_label = MakeText(value.m_label);
    }
}

// "a.b.c.d" with four decimal octets of at most 255.
bool IsIpv4Address(const std::string& text)
{
    std::istringstream in(text);
    for (int i = 0; i < 4; ++i) {
        unsigned octet = 256;
        if (!(in >> octet) || octet > 255) {
            return false;
        }
        // Exactly one character is consumed after each of the first three octets, and it must be a
        // dot.
        if (i < 3 && in.get() != '.') {
            return false;
        }
    }
    return in.peek() == std::char_traits<char>::eof();
}

} // namespace

FakeCameraTransport::FakeCameraTransport() = default;

FakeCameraTransport::~FakeCameraTransport() = default;

void FakeCameraTransport::SetDevices(std::vector<CameraListElement> devices)
{
    // Each setter takes the same mutex as the interface calls, so a change lands between calls,
    // never inside one.
    Lock lock(m_mutex);
    m_devices = std::move(devices);
}

void FakeCameraTransport::SetAuthenticationCode(std::string code)
{
    Lock lock(m_mutex);
    m_authenticationCode = std::move(code);
}

void FakeCameraTransport::SetConnectionLimit(std::size_t limit)
{
    Lock lock(m_mutex);
    m_connectionLimit = limit;
}

void FakeCameraTransport::SetProperties(std::vector<Exported::PropertySpecification> properties)
{
    Lock lock(m_mutex);
    m_properties = std::move(properties);
}

void FakeCameraTransport::SetWriteHook(WriteHook hook)
{
    Lock lock(m_mutex);
    m_writeHook = std::move(hook);
}

void FakeCameraTransport::SetDeinitHook(std::function<void()> hook)
{
    Lock lock(m_mutex);
    m_deinitHook = std::move(hook);
}

void FakeCameraTransport::QueueImage(std::uint32_t cameraId, const std::string& fileName, std::vector<std::uint8_t> bytes)
{
    {
        Lock lock(m_mutex);
        // at() throws std::out_of_range for a camera that is not open.
        FakeCamera& camera = m_cameras.at(cameraId);
        // The bytes move into a shared const vector, so the pointer later handed out stays valid
        // after the image leaves the queue.
        camera.m_images.push_back(
            Image{fileName, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))});
    }
    // Notified after the lock is released; the ImageReady event is also posted without holding the
    // lock.
    m_condition.notify_all();
    Post(MakeCameraEvent(Exported::CameraEventId::ImageReady, static_cast<std::int32_t>(cameraId),
                         NotificationEvent::kNoProgress));
}

void FakeCameraTransport::ShowLiveViewFrame(std::uint32_t cameraId, LiveViewFrame frame)
{
    {
        Lock lock(m_mutex);
        // Replaces any frame not yet taken, so only the newest frame is ever kept.
        m_cameras.at(cameraId).m_newestFrame = std::make_shared<const LiveViewFrame>(std::move(frame));
    }
    m_condition.notify_all();
}

void FakeCameraTransport::ChangeSpecification(std::uint32_t cameraId, std::uint32_t propertyId,
                                              const Exported::PropertyValue& value)
{
    {
        Lock lock(m_mutex);
        // Both lookups throw if the camera or the property is absent. The value is stored before
        // the event is dispatched, so a handler that reads the property sees the new value.
        m_cameras.at(cameraId).m_properties.at(propertyId).m_value = value;
    }
    NotificationEvent event;
    event.m_kind = NotificationKind::PropertySpecificationChanged;
    event.m_cameraId = static_cast<std::int32_t>(cameraId);
    event.m_propertyId = static_cast<std::int32_t>(propertyId);
    Post(event);
}

void FakeCameraTransport::Post(const NotificationEvent& event)
{
    // When GetInstance yields no SDK, the event is dropped.
    if (const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(true)) {
        sdk->GetNotificationList().Dispatch(event);
    }
}

void FakeCameraTransport::Disconnect(std::uint32_t cameraId)
{
    {
        Lock lock(m_mutex);
        // Unlike CloseCamera, this records no live-view state. A wait on this camera finds it gone
        // and returns -62.
        m_cameras.erase(cameraId);
    }
    m_condition.notify_all();
}

std::vector<FakeCameraTransport::PropertyWrite> FakeCameraTransport::Writes()
{
    Lock lock(m_mutex);
    // Returns a copy, so the caller can inspect it while SDK threads keep writing.
    return m_writes;
}

std::string FakeCameraTransport::LastIpAddress()
{
    Lock lock(m_mutex);
    return m_lastIpAddress;
}

std::uint32_t FakeCameraTransport::LastCreator()
{
    Lock lock(m_mutex);
    return m_lastCreator;
}

int FakeCameraTransport::Captures(std::uint32_t cameraId)
{
    Lock lock(m_mutex);
    // These per-camera queries throw for a camera that is not open, so they are readable only
    // until it closes.
    return m_cameras.at(cameraId).m_captures;
}

bool FakeCameraTransport::IsReceivingImages(std::uint32_t cameraId)
{
    Lock lock(m_mutex);
    return m_cameras.at(cameraId).m_receiving;
}

bool FakeCameraTransport::IsLiveViewOn(std::uint32_t cameraId)
{
    Lock lock(m_mutex);
    return m_cameras.at(cameraId).m_liveViewOn;
}

bool FakeCameraTransport::WasLiveViewOnAtClose(std::uint32_t cameraId)
{
    Lock lock(m_mutex);
    const auto found = m_liveViewOnAtClose.find(cameraId);
    // A camera that was never closed has no entry and reads as false.
    return found != m_liveViewOnAtClose.end() && found->second;
}

FakeCameraTransport::LiveViewSettings FakeCameraTransport::LiveView(std::uint32_t cameraId)
{
    Lock lock(m_mutex);
    return m_cameras.at(cameraId).m_liveView;
}

void FakeCameraTransport::Reset()
{
    Lock lock(m_mutex);
    // Closing first wakes any waits on the old cameras. m_nextCameraId and m_buffers are not
    // reset, so ids keep growing across resets and the buffer counts keep accumulating.
    CloseAll(lock);
    m_devices.clear();
    m_authenticationCode.clear();
    m_connectionLimit = 0;
    m_properties.clear();
    m_writes.clear();
    m_writeHook = nullptr;
    m_deinitHook = nullptr;
    m_lastIpAddress.clear();
    m_lastCreator = 0;
    m_liveViewOnAtClose.clear();
}

// Takes the Lock only to require that the caller holds the mutex.
void FakeCameraTransport::CloseAll(Lock&)
{
    m_cameras.clear();
    m_condition.notify_all();
}

void FakeCameraTransport::Deinit()
{
    std::function<void()> hook;
    {
        Lock lock(m_mutex);
        CloseAll(lock);
        // The hook is copied under the lock and called after it is released, so it may call back
        // into the fake without deadlocking on the non-recursive mutex.
        hook = m_deinitHook;
    }
    if (hook) {
        hook();
    }
}

int FakeCameraTransport::GetCameraList(IVector<CameraSpecification>& cameras)
{
    Lock lock(m_mutex);
    const auto add = [&cameras](std::uint32_t connectionType, const std::string& name, const std::string& serialNumber,
                                const std::string& ipAddress, bool open) {
        CameraSpecification record;
        record.m_connectionType = connectionType;
        record.m_name = MakeText(name);
        record.m_serialNumber = MakeText(serialNumber);
        // An empty IP address yields a null text rather than an empty one.
        record.m_ipAddress = ipAddress.empty() ? nullptr : MakeText(ipAddress);
        record.m_open = open;
        cameras.push_back(record);
    };
    // Scripted devices come first, each marked open when some open camera refers to its index. IP
    // cameras (device -1) follow with type 4 and an empty serial. For example, two devices with
    // device 1 opened plus one IP camera give three records: device 0 closed, device 1 open, and
    // the IP camera open.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        bool open = false;
        for (const auto& camera : m_cameras) {
            open = open || camera.second.m_device == static_cast<int>(i);
        }
        const CameraListElement& device = m_devices[i];
        add(device.m_connectionType, device.m_name, device.m_serialNumber, device.m_ipAddress, open);
    }
    for (const auto& camera : m_cameras) {
        if (camera.second.m_device < 0) {
            add(4, camera.second.m_name, "", camera.second.m_ipAddress, true);
        }
    }
    return SetError(0, "", "FakeCameraTransport::GetCameraList");
}

int FakeCameraTransport::OpenCamera(std::uint32_t& cameraId, const char* authenticationCode,
                                    std::uint32_t connectionType, const char* source)
{
    // The caller must already hold the lock. A null code counts as empty, so once a code is
    // scripted, a null or wrong code gets -91.
    if (!m_authenticationCode.empty() && m_authenticationCode != (authenticationCode ? authenticationCode : "")) {
        return SetError(-91, "Camera rejected connection: Authentication code missing or incorrect.", source);
    }
    // With a limit of 2 and two cameras open, the third open gets -90. A limit of 0 skips the
    // check.
    if (m_connectionLimit != 0 && m_cameras.size() >= m_connectionLimit) {
        return SetError(-90, "Camera rejected connection: Limit of open connections reached.", source);
    }
    // Ids come from a counter and are never reused, even after a close or Reset.
    cameraId = m_nextCameraId++;
    // operator[] creates a default camera, with device -1 and empty queues.
    FakeCamera& camera = m_cameras[cameraId];
    camera.m_connectionType = connectionType;
    // The camera takes a copy of the current property script. A duplicated id keeps the last
    // specification in the map but appears twice in m_propertyOrder.
    for (const Exported::PropertySpecification& property : m_properties) {
        camera.m_properties[property.m_id] = property;
        camera.m_propertyOrder.push_back(property.m_id);
    }
    return SetError(0, "", source);
}

int FakeCameraTransport::OpenIpCamera(std::uint32_t& cameraId, const char* ipAddress, const char* authenticationCode,
                                      std::uint32_t creator)
{
    static const char* const kSource = "FakeCameraTransport::OpenIpCamera";
    Lock lock(m_mutex);
    // The address and creator are recorded before validation, so a test can see rejected attempts
    // too. A null address is recorded as "(null)".
    m_lastIpAddress = ipAddress ? ipAddress : "(null)";
    m_lastCreator = creator;
    if (!ipAddress || !IsIpv4Address(ipAddress)) {
        return SetError(-15, "Provided IP is not a valid IPv4 address", kSource);
    }
    // IP cameras are opened with connection type 4.
    const int result = OpenCamera(cameraId, authenticationCode, 4, kSource);
    if (result == 0) {
        m_cameras.at(cameraId).m_name = "IpCamera";
        m_cameras.at(cameraId).m_ipAddress = ipAddress;
    }
    return result;
}

int FakeCameraTransport::OpenUsbCamera(std::uint32_t& cameraId, const char* name, const char* authenticationCode)
{
    static const char* const kSource = "FakeCameraTransport::OpenUsbCamera";
    Lock lock(m_mutex);
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const CameraListElement& device = m_devices[i];
        // Picks the first device of connection type 1 whose name matches. A null or empty name
        // accepts any such device. The opened camera reports connection type 3.
        if (device.m_connectionType == 1 && (!name || !*name || device.m_name == name)) {
            const int result = OpenCamera(cameraId, authenticationCode, 3, kSource);
            if (result == 0) {
                m_cameras.at(cameraId).m_name = device.m_name;
                m_cameras.at(cameraId).m_device = static_cast<int>(i);
            }
            return result;
        }
    }
    // Reached when no device of type 1 matches, including when no devices are scripted.
    return SetError(-11, "No such camera found", kSource);
}

int FakeCameraTransport::CloseCamera(std::uint32_t cameraId)
{
    {
        Lock lock(m_mutex);
        // Find has already recorded the -10 error, so the bare code is returned.
        FakeCamera* camera = Find(cameraId, "FakeCameraTransport::CloseCamera");
        if (!camera) {
            return -10;
        }
        // Saved before erasing, for WasLiveViewOnAtClose.
        m_liveViewOnAtClose[cameraId] = camera->m_liveViewOn;
        m_cameras.erase(cameraId);
    }
    // Waits on this camera wake, find it gone, and return -62.
    m_condition.notify_all();
    return SetError(0, "", "FakeCameraTransport::CloseCamera");
}

bool FakeCameraTransport::IsCameraOpen(std::uint32_t cameraId)
{
    Lock lock(m_mutex);
    return m_cameras.count(cameraId) != 0;
}

FakeCameraTransport::FakeCamera* FakeCameraTransport::Find(std::uint32_t cameraId, const char* source)
{
    // The caller must hold the lock. The returned pointer is valid only while the lock is held and
    // the camera is not erased.
    const auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end()) {
        SetError(-10, "The camera is not open", source);
        return nullptr;
    }
    return &found->second;
}

template <typename Access>
int FakeCameraTransport::WithCamera(std::uint32_t cameraId, const char* source, Access&& access)
{
    Lock lock(m_mutex);
    FakeCamera* camera = Find(cameraId, source);
    if (!camera) {
        return -10;
    }
    // The result is success whenever the camera is open, whatever the access does.
    // SetHostStorageCapacity uses this with an empty access, only to check that the camera is
    // open.
    access(*camera);
    // Wakes the waits, in case the access set a wake flag.
    m_condition.notify_all();
    return SetError(0, "", source);
}

int FakeCameraTransport::GetConnectionType(std::uint32_t cameraId, std::uint32_t& connectionType)
{
    return WithCamera(cameraId, "FakeCameraTransport::GetConnectionType",
                      [&](FakeCamera& camera) { connectionType = camera.m_connectionType; });
}

int FakeCameraTransport::TriggerCapture(std::uint32_t cameraId)
{
    return WithCamera(cameraId, "FakeCameraTransport::TriggerCapture", [](FakeCamera& camera) { ++camera.m_captures; });
}

int FakeCameraTransport::EnableImageReceiving(std::uint32_t cameraId, bool enable)
{
    return WithCamera(cameraId, "FakeCameraTransport::EnableImageReceiving", [&](FakeCamera& camera) {
        camera.m_receiving = enable;
        if (!enable) {
            // Disabling ends a WaitForImage in progress with -62.
            camera.m_imageWake = true;
        }
    });
}

int FakeCameraTransport::SetHostStorageCapacity(std::uint32_t cameraId, std::uint32_t)
{
    return WithCamera(cameraId, "FakeCameraTransport::SetHostStorageCapacity", [](FakeCamera&) {});
}

int FakeCameraTransport::Wait(Lock& lock, std::uint32_t cameraId, bool FakeCamera::*wake,
                              const std::function<bool(FakeCamera&)>& ready, std::uint32_t timeoutMs)
{
    static const char* const kSource = "FakeCameraTransport::Wait";
    // Find records -10 for a camera that is not open.
    if (!Find(cameraId, kSource)) {
        return -10;
    }
    // Clearing the flag at the start means a wake set before the wait began is lost. Only a wake
    // set during this wait ends it.
    m_cameras.at(cameraId).*wake = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked up again on each pass, because the mutex is released while waiting and the camera
        // may have been erased meanwhile.
        const auto found = m_cameras.find(cameraId);
        // A camera closed meanwhile ends the wait as a wake does.
        if (found == m_cameras.end() || found->second.*wake) {
            return SetError(-62, "", kSource);
        }
        if (ready(found->second)) {
            return 0;
        }
        // A timeout of 0 waits without a deadline. Otherwise, for example with 500 ms and no image
        // arriving, the call returns -60 once the deadline passes.
        if (timeoutMs == 0) {
            m_condition.wait(lock);
        } else if (m_condition.wait_until(lock, deadline) == std::cv_status::timeout) {
            return SetError(-60, "", kSource);
        }
    }
}

FakeCameraTransport::ImageReleaser FakeCameraTransport::MakeReleaser(std::shared_ptr<const void> buffer)
{
    // Counted at hand-out. The releaser adds to m_released, so the two counts are equal once every
    // buffer has come back.
    ++m_buffers->m_handedOut;
    // Holds the bytes and the counts, not the fake: the release may come after the fake is gone.
    return [buffer, counts = m_buffers]() mutable {
        buffer.reset();
        ++counts->m_released;
    };
}

int FakeCameraTransport::WaitForImage(std::uint32_t cameraId, const std::uint8_t*& data, std::uint32_t& size,
                                      ImageReleaser& releaser, std::uint32_t& imageId, std::string& fileName,
                                      std::uint32_t timeoutMs)
{
    Lock lock(m_mutex);
    const int result = Wait(lock, cameraId, &FakeCamera::m_imageWake,
                            [](FakeCamera& camera) { return !camera.m_images.empty(); }, timeoutMs);
    if (result != 0) {
        return result;
    }
    FakeCamera& camera = m_cameras.at(cameraId);
    // The copy keeps the shared bytes alive after the image is popped. Images come out in queue
    // order.
    const Image image = camera.m_images.front();
    camera.m_images.pop_front();
    // data points into the shared vector, which the releaser keeps alive until it is called.
    data = image.m_bytes->data();
    size = static_cast<std::uint32_t>(image.m_bytes->size());
    // The image id is always 0.
    imageId = 0;
    fileName = image.m_fileName;
    releaser = MakeReleaser(image.m_bytes);
    return SetError(0, "", "FakeCameraTransport::WaitForImage");
}

int FakeCameraTransport::EnableLiveView(std::uint32_t cameraId, bool enable)
{
    return WithCamera(cameraId, "FakeCameraTransport::EnableLiveView", [&](FakeCamera& camera) {
        camera.m_liveViewOn = enable;
        if (!enable) {
            camera.m_liveViewWake = true;
        }
    });
}

int FakeCameraTransport::WaitForLiveViewImage(std::uint32_t cameraId, const std::uint8_t*& data,
                                              LiveViewImageDescription& description, ImageReleaser& releaser,
                                              std::uint32_t timeoutMs)
{
    Lock lock(m_mutex);
    const int result = Wait(lock, cameraId, &FakeCamera::m_liveViewWake,
                            [](FakeCamera& camera) { return camera.m_newestFrame != nullptr; }, timeoutMs);
    if (result != 0) {
        return result;
    }
    // Taking the frame empties the slot, so the next wait blocks until ShowLiveViewFrame supplies
    // another frame.
    const std::shared_ptr<const LiveViewFrame> frame = std::move(m_cameras.at(cameraId).m_newestFrame);
    m_cameras.at(cameraId).m_newestFrame = nullptr;
    // A frame with no bytes is handed out with a null data pointer.
    data = frame->m_bytes.empty() ? nullptr : frame->m_bytes.data();
    description = frame->m_description;
    releaser = MakeReleaser(frame);
    return SetError(0, "", "FakeCameraTransport::WaitForLiveViewImage");
}

int FakeCameraTransport::WakeUpWaitingImageThread(std::uint32_t cameraId)
{
    return WithCamera(cameraId, "FakeCameraTransport::WakeUpWaitingImageThread", [](FakeCamera& camera) {
        // Both flags are set, so whichever wait is in progress ends with -62.
        camera.m_imageWake = true;
        camera.m_liveViewWake = true;
    });
}

int FakeCameraTransport::GetLiveViewFormat(std::uint32_t cameraId, std::uint32_t& format)
{
    return WithCamera(cameraId, "FakeCameraTransport::GetLiveViewFormat",
                        [&](FakeCamera& camera) { format = camera.m_liveView.m_format; });
}

int FakeCameraTransport::GetLiveViewCrop(std::uint32_t cameraId, Exported::ValueRect& crop)
{
    return WithCamera(cameraId, "FakeCameraTransport::GetLiveViewCrop",
                        [&](FakeCamera& camera) { crop = camera.m_liveView.m_crop; });
}

int FakeCameraTransport::GetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t& dimension)
{
    return WithCamera(cameraId, "FakeCameraTransport::GetLiveViewPreferredMaxDimension",
                        [&](FakeCamera& camera) { dimension = camera.m_liveView.m_preferredMaxDimension; });
}

int FakeCameraTransport::GetLiveViewLightness(std::uint32_t cameraId, float& lightness)
{
    return WithCamera(cameraId, "FakeCameraTransport::GetLiveViewLightness",
                        [&](FakeCamera& camera) { lightness = camera.m_liveView.m_lightness; });
}

int FakeCameraTransport::SetLiveViewFormat(std::uint32_t cameraId, std::uint32_t format)
{
    return WithCamera(cameraId, "FakeCameraTransport::SetLiveViewFormat",
                        [&](FakeCamera& camera) { camera.m_liveView.m_format = format; });
}

int FakeCameraTransport::SetLiveViewCrop(std::uint32_t cameraId, const Exported::ValueRect& crop)
{
    return WithCamera(cameraId, "FakeCameraTransport::SetLiveViewCrop", [&](FakeCamera& camera) {
        camera.m_liveView.m_crop = crop;
        // Counts the calls, so a test can tell whether a crop was set again, even with the same
        // value.
        ++camera.m_liveView.m_cropsSet;
    });
}

int FakeCameraTransport::SetLiveViewPreferredMaxDimension(std::uint32_t cameraId, std::uint32_t dimension)
{
    return WithCamera(cameraId, "FakeCameraTransport::SetLiveViewPreferredMaxDimension",
                        [&](FakeCamera& camera) {
                            camera.m_liveView.m_preferredMaxDimension = dimension;
                            // Counts the calls, as m_cropsSet does for crops.
                            ++camera.m_liveView.m_dimensionsSet;
                        });
}

int FakeCameraTransport::SetLiveViewWhiteBalancePoint(std::uint32_t cameraId, const Exported::ValuePoint& point)
{
    return WithCamera(cameraId, "FakeCameraTransport::SetLiveViewWhiteBalancePoint",
                        [&](FakeCamera& camera) { camera.m_liveView.m_whiteBalancePoint = point; });
}

int FakeCameraTransport::SetLiveViewLightness(std::uint32_t cameraId, float lightness)
{
    return WithCamera(cameraId, "FakeCameraTransport::SetLiveViewLightness",
                        [&](FakeCamera& camera) { camera.m_liveView.m_lightness = lightness; });
}

int FakeCameraTransport::GetLiveViewFullImageSize(std::uint32_t cameraId, std::uint32_t& width, std::uint32_t& height)
{
    return WithCamera(cameraId, "FakeCameraTransport::GetLiveViewFullImageSize", [&](FakeCamera& camera) {
        // Reports the LiveViewSettings default, since nothing in the fake sets the full image
        // size.
        width = camera.m_liveView.m_fullImageSize.m_width;
        height = camera.m_liveView.m_fullImageSize.m_height;
    });
}

int FakeCameraTransport::GetProperty(std::uint32_t cameraId, std::uint32_t propertyId,
                                     PropertySpecification& specification)
{
    static const char* const kSource = "FakeCameraTransport::GetProperty";
    Lock lock(m_mutex);
    FakeCamera* camera = Find(cameraId, kSource);
    if (!camera) {
        return -10;
    }
    const auto found = camera->m_properties.find(propertyId);
    if (found == camera->m_properties.end()) {
        // Get calls report -24 for an unknown property, while SetProperty reports -20.
        return SetError(-24, "Could not find property with provided id", kSource);
    }
    const Exported::PropertySpecification& property = found->second;
    specification.m_id = property.m_id;
    ToCore(property.m_value, specification.m_value);
    // Each text becomes a new object from the factory, including empty ones, unlike the texts in
    // ToCore.
    specification.m_name = MakeText(property.m_name);
    specification.m_group = MakeText(property.m_group);
    specification.m_readOnly = property.m_readOnly;
    specification.m_enabled = property.m_enabled;
    specification.m_userLevel = property.m_userLevel;
    specification.m_unit = MakeText(property.m_unit);
    specification.m_description = MakeText(property.m_description);
    ToCore(property.m_default, specification.m_default);
    specification.m_rangePresent = property.m_range.m_present;
    ToCore(property.m_range.m_min, specification.m_min);
    ToCore(property.m_range.m_max, specification.m_max);
    ObjectFactory* factory = nullptr;
    GetFactory(factory);
    // A new value list from the factory, filled with each scripted entry converted by ToCore.
    specification.m_valueList = factory->CreatePropertyValueVector();
    for (const Exported::PropertyValue& entry : property.m_valueList) {
        PropertyValue coreEntry;
        ToCore(entry, coreEntry);
        specification.m_valueList->push_back(coreEntry);
    }
    return SetError(0, "", kSource);
}

int FakeCameraTransport::GetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId, PropertyValue& value)
{
    static const char* const kSource = "FakeCameraTransport::GetPropertyValue";
    Lock lock(m_mutex);
    FakeCamera* camera = Find(cameraId, kSource);
    if (!camera) {
        return -10;
    }
    const auto found = camera->m_properties.find(propertyId);
    if (found == camera->m_properties.end()) {
        return SetError(-24, "Could not find property with provided id", kSource);
    }
    ToCore(found->second.m_value, value);
    return SetError(0, "", kSource);
}

int FakeCameraTransport::GetPropertyIds(std::uint32_t cameraId, IVector<std::uint32_t>& propertyIds)
{
    static const char* const kSource = "FakeCameraTransport::GetPropertyIds";
    Lock lock(m_mutex);
    FakeCamera* camera = Find(cameraId, kSource);
    if (!camera) {
        return -10;
    }
    // Ids follow the order given to SetProperties and are appended after anything propertyIds
    // already holds.
    for (const std::uint32_t id : camera->m_propertyOrder) {
        propertyIds.push_back(id);
    }
    return SetError(0, "", kSource);
}

int FakeCameraTransport::SetProperty(std::uint32_t cameraId, std::uint32_t propertyId, const PropertyValue& value)
{
    static const char* const kSource = "FakeCameraTransport::SetProperty";
    // The conversion runs before the lock is taken, so the lock is not held while converting.
    PropertyWrite write{cameraId, propertyId, TypesConversion(value)};
    WriteHook hook;
    {
        Lock lock(m_mutex);
        FakeCamera* camera = Find(cameraId, kSource);
        if (!camera) {
            return -10;
        }
        // Recorded before the property lookup, so a write to an unknown property still appears in
        // Writes(), but only when the camera is open.
        m_writes.push_back(write);
        const auto found = camera->m_properties.find(propertyId);
        if (found == camera->m_properties.end()) {
            return SetError(-20, "Could not find the provided property Id", kSource);
        }
        // Stores the converted value, so a later GetPropertyValue returns it.
        found->second.m_value = write.m_value;
        hook = m_writeHook;
    }
    if (hook) {
        // Called only for a successful write, and outside the lock, so the hook may call back into
        // the fake.
        hook(write);
    }
    return SetError(0, "", kSource);
}
