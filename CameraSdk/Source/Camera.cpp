/*
 * Implements the exported Camera on top of the C-style core. Each instance method checks through
 * OpenImpl that the camera is open, passes the core camera id to a CameraSdkC function and hands
 * the returned code to ThrowOnError. The static functions open a camera through the core and wrap
 * the new id in a CameraImpl, closing the id again if that wrapping throws. Image and live-view
 * buffers are handed out as shared_ptrs whose deleters give them back by release id, so a client
 * may keep them beyond the call. Close acts once per implementation: it calls EndAll on the
 * transaction waits and wakes image waiters before the core closes the id.
 */
#include "QuonCameraSdk/Camera.h"

#include "CameraImpl.h"
#include "CoreCameras.h"
#include "CoreError.h"
#include "CoreImages.h"
#include "CoreLiveView.h"
#include "CoreProperties.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "QuonCameraSdk/SdkException.h"
#include "SdkLog.h"
#include "String.h"
#include "ThrowOnError.h"
#include "TypesConversion.h"
#include "Vector.h"

#include <utility>

namespace Quon {
namespace CameraSdk {

namespace {

[[noreturn]] void ThrowNotOpen()
{
    // Recorded first: the exception carries the thread's last error text.
    CameraSdkC::SetError(-10, "The camera is not open", "Quon::CameraSdk::Camera");
    throw CameraNotOpenExc(ErrorCode::CameraNotOpen);
}

// The implementation of a camera that is open; throws CameraNotOpenExc otherwise.
CameraImpl& OpenImpl(CameraImpl* impl)
{
    // A null impl means a default-constructed or moved-from Camera. A closed impl stays allocated
    // until the Camera is destroyed, so both cases must be checked.
    if (!impl || impl->IsClosed()) {
        ThrowNotOpen();
    }
    return *impl;
}

// A null IString or null text gives an empty string. Otherwise exactly Length characters are
// copied, so the text need not end at its first zero.
std::string TextOf(const CameraSdkC::IString* text)
{
    const char* chars = text ? text->Text() : nullptr;
    return chars ? std::string(chars, text->Length()) : std::string();
}

// A camera for an id that the transport just opened; closes it again when that fails.
Camera MakeOpenCamera(std::uint32_t cameraId)
{
    // If building the Camera throws, for example when allocating the CameraImpl fails, the core
    // still holds the camera open. The id is therefore closed before the exception goes on.
    try {
        return CameraAccess::Make(new CameraImpl(cameraId));
    } catch (...) {
        CameraSdkC::CloseCamera(cameraId);
        throw;
    }
}

// Gives the image's buffer back when the last copy of its PelxImageFile goes.
struct ImageRelease {
    // The release id that WaitForImage returned. The shared_ptr runs the deleter once, when its
    // last copy is destroyed, whatever the pointer value.
    std::uint32_t m_releaseId;

    void operator()(const std::uint8_t*) const noexcept
    {
        try {
            CameraSdkC::ReleaseImageData(m_releaseId);
        } catch (...) {
            // A deleter must not throw; the transport's releaser has nobody to report to here.
        }
    }
};

// Does the same as ImageRelease for live-view frames, with the 64-bit release id the core's
// WaitForLiveView gives. Its errors are swallowed for the same noexcept reason.
struct LiveViewRelease {
    std::uint64_t m_releaseId;

    void operator()(const std::uint8_t*) const noexcept
    {
        try {
            CameraSdkC::ReleaseLiveViewData(m_releaseId);
        } catch (...) {
        }
    }
};

} // namespace

// Each record's texts are copied into std::strings. The result therefore does not depend on the
// core records, which own their IStrings and release them when cameras goes out of scope.
std::vector<CameraListElement> Camera::GetAvailableCameras()
{
    EnsureOpen();
    CameraSdkC::Vector<CameraSdkC::CameraSpecification> cameras;
    ThrowOnError(CameraSdkC::GetCameraList(cameras));
    std::vector<CameraListElement> list;
    list.reserve(cameras.size());
    for (std::uint32_t i = 0; i < cameras.size(); ++i) {
        // at takes a signed index and returns a pointer to the record.
        const CameraSdkC::CameraSpecification* camera = cameras.at(static_cast<std::int32_t>(i));
        CameraListElement element;
        element.m_connectionType = camera->m_connectionType;
        element.m_name = TextOf(camera->m_name);
        element.m_serialNumber = TextOf(camera->m_serialNumber);
        element.m_ipAddress = TextOf(camera->m_ipAddress);
        element.m_open = camera->m_open;
        list.push_back(std::move(element));
    }
    return list;
}

Camera Camera::OpenUsbCamera(const std::string& name, const std::string& authenticationCode)
{
    EnsureOpen();
    std::uint32_t cameraId = 0;
    // An empty name is passed as null, which the core reads as the first USB camera found. The
    // authentication code is always passed, even when empty.
    ThrowOnError(CameraSdkC::OpenUsbCamera(cameraId, name.empty() ? nullptr : name.c_str(),
                                           authenticationCode.c_str()));
    return MakeOpenCamera(cameraId);
}

// The int creator is converted to the core's unsigned 32-bit type before it is passed on.
Camera Camera::OpenIpCamera(const std::string& ipAddress, const std::string& authenticationCode, int creator)
{
    EnsureOpen();
    std::uint32_t cameraId = 0;
    ThrowOnError(CameraSdkC::OpenIpCamera(cameraId, ipAddress.c_str(), authenticationCode.c_str(),
                                          static_cast<std::uint32_t>(creator)));
    CameraSdkC::Log(6, "OpenIpCamera: Got camera-id: %u\n", cameraId);
    return MakeOpenCamera(cameraId);
}

Camera::Camera() : m_impl(nullptr) {}

Camera::Camera(CameraImpl* impl) : m_impl(impl) {}

// The moved-from Camera keeps a null impl, so its Close and destructor do nothing.
Camera::Camera(Camera&& other) noexcept : m_impl(std::exchange(other.m_impl, nullptr)) {}

// The camera this object held is closed and its implementation freed before it takes the other's.
// Self-assignment is skipped, since it would close and delete the implementation it is about to
// keep.
Camera& Camera::operator=(Camera&& other) noexcept
{
    if (this != &other) {
        Close();
        delete m_impl;
        m_impl = std::exchange(other.m_impl, nullptr);
    }
    return *this;
}

// Closes the camera if it is still open before freeing the implementation, so the core id is
// closed even when the client never called Close.
Camera::~Camera()
{
    Close();
    delete m_impl;
}

// MarkClosed lets only its first caller through, so repeated or concurrent Close calls close the
// core id once. Transaction waits end and waiting image threads are woken while the id is still
// open; only then is the camera closed.
void Camera::Close() noexcept
{
    if (!m_impl || !m_impl->MarkClosed()) {
        return;
    }
    try {
        m_impl->Transactions()->EndAll();
        CameraSdkC::WakeUpWaitingImageThreads(m_impl->Id());
        CameraSdkC::CloseCamera(m_impl->Id());
    } catch (...) {
        // Closing goes on in a destructor; what failed is in the log.
    }
}

bool Camera::IsOpen() const
{
    return m_impl && !m_impl->IsClosed();
}

int Camera::GetId() const
{
    return static_cast<int>(OpenImpl(m_impl).Id());
}

TetherConnection Camera::GetConnectionType() const
{
    std::uint32_t connectionType = 0;
    ThrowOnError(CameraSdkC::GetConnectionType(OpenImpl(m_impl).Id(), connectionType));
    // The core's number is cast unchecked to TetherConnection.
    return static_cast<TetherConnection>(connectionType);
}

// The core's id vector is copied element by element into a std::vector sized in advance.
std::vector<unsigned int> Camera::GetAllPropertyIds() const
{
    const std::uint32_t cameraId = OpenImpl(m_impl).Id();
    CameraSdkC::Log(6, "GetAllPropertyIds: For C-API camera-id: %u\n", cameraId);
    CameraSdkC::VectorSimple<std::uint32_t> ids;
    ThrowOnError(CameraSdkC::GetPropertyIds(cameraId, ids));
    std::vector<unsigned int> result;
    result.reserve(ids.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
        result.push_back(*ids.at(static_cast<std::int32_t>(i)));
    }
    return result;
}

PropertyValue Camera::GetProperty(unsigned int propertyId) const
{
    CameraSdkC::PropertyValue value;
    ThrowOnError(CameraSdkC::GetPropertyValue(OpenImpl(m_impl).Id(), propertyId, value));
    return CameraSdkC::TypesConversion(value);
}

PropertySpecification Camera::GetPropertySpec(unsigned int propertyId) const
{
    CameraSdkC::PropertySpecification specification;
    ThrowOnError(CameraSdkC::GetPropertySpecification(OpenImpl(m_impl).Id(), propertyId, specification));
    return CameraSdkC::TypesConversion(specification);
}

void Camera::SetProperty(unsigned int propertyId, const PropertyValue& value)
{
    const std::uint32_t cameraId = OpenImpl(m_impl).Id();
    // The texts live on this stack for the one call; the core value only points at them.
    CameraSdkC::String text;
    CameraSdkC::String label;
    CameraSdkC::PropertyValue coreValue;
    CameraSdkC::FillCoreValue(value, text, label, coreValue);
    ThrowOnError(CameraSdkC::SetPropertyValue(cameraId, propertyId, coreValue));
}

PropertyTransaction Camera::BeginSetProperty(unsigned int propertyId, const PropertyValue& value)
{
    return PropertyTransaction(*this, propertyId, value);
}

void Camera::EnableImageReceiving(bool enable)
{
    // A Camera without implementation accepts only disabling, as a logged no-op. Enabling on it,
    // or either call on a closed camera, throws CameraNotOpenExc through OpenImpl.
    if (!m_impl && !enable) {
        CameraSdkC::Log(6, "Disabling image-receiving on a dummy camera. Ignoring\n");
        return;
    }
    ThrowOnError(CameraSdkC::EnableImageReceiving(OpenImpl(m_impl).Id(), enable));
}

void Camera::SetHostStorageCapacity(unsigned int megabytes)
{
    ThrowOnError(CameraSdkC::SetHostStorageCapacity(OpenImpl(m_impl).Id(), megabytes));
}

void Camera::TriggerCapture()
{
    ThrowOnError(CameraSdkC::TriggerCapture(OpenImpl(m_impl).Id()));
}

PelxImageFile Camera::WaitForImage(unsigned int timeoutMs) const
{
    const std::uint32_t cameraId = OpenImpl(m_impl).Id();
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t releaseId = 0;
    CameraSdkC::String fileName;
    // ThrowOnError runs before anything is wrapped, so a failed wait hands out no PelxImageFile.
    ThrowOnError(CameraSdkC::WaitForImage(cameraId, data, size, releaseId, nullptr, &fileName, timeoutMs));
    PelxImageFile image;
    // First, so that the buffer goes back whatever fails below (the deleter runs then too).
    image.m_data = std::shared_ptr<const std::uint8_t>(data, ImageRelease{releaseId});
    image.m_size = size;
    image.m_fileName = fileName;
    return image;
}

void Camera::WakeUpWaitingImageThreads()
{
    ThrowOnError(CameraSdkC::WakeUpWaitingImageThreads(OpenImpl(m_impl).Id()));
}

void Camera::EnableLiveView()
{
    ThrowOnError(CameraSdkC::EnableLiveView(OpenImpl(m_impl).Id()));
}

void Camera::DisableLiveView()
{
    ThrowOnError(CameraSdkC::DisableLiveView(OpenImpl(m_impl).Id()));
}

// Works like WaitForImage: the buffer is wrapped at once with a deleter that releases it by id.
// The description's fields are then copied one by one, and the format number is cast to
// LiveViewBitmapFormat without a check.
LiveViewImage Camera::WaitForLiveView(unsigned int timeoutMs) const
{
    const std::uint32_t cameraId = OpenImpl(m_impl).Id();
    const std::uint8_t* data = nullptr;
    CameraSdkC::LiveViewImageDescription description;
    std::uint64_t releaseId = 0;
    ThrowOnError(CameraSdkC::WaitForLiveView(cameraId, data, description, releaseId, timeoutMs));
    LiveViewImage image;
    image.m_data = std::shared_ptr<const std::uint8_t>(data, LiveViewRelease{releaseId});
    image.m_size = description.m_size;
    image.m_width = description.m_width;
    image.m_height = description.m_height;
    image.m_pixelSize = description.m_pixelSize;
    image.m_sourceCrop = description.m_sourceCrop;
    image.m_requestedCrop = description.m_requestedCrop;
    image.m_sourceArea = description.m_sourceArea;
    image.m_format = static_cast<LiveViewBitmapFormat>(description.m_format);
    return image;
}

// Unlike the other methods, this needs only an implementation, not an open camera. A closed Camera
// still returns its configuration; only a null impl throws.
LiveViewConfiguration& Camera::GetLiveViewConfiguration()
{
    if (!m_impl) {
        ThrowNotOpen();
    }
    return m_impl->LiveView();
}

} // namespace CameraSdk
} // namespace Quon
