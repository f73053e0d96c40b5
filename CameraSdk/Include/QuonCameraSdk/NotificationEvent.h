#pragma once
// NotificationEvent: one SDK, camera or property event as a listener receives it, and the ids
// that name the events.

#include "CameraInfo.h"

#include <cstdint>

namespace Quon {
namespace CameraSdk {

// What an event is about, and so which of its members are set.
enum class NotificationKind : std::uint32_t {
    None = 0,
    PropertyChanged = 1,              // a property's value or state changed: m_propertyId
    CameraEvent = 2,                  // m_cameraEvent, on camera m_cameraId
    SdkEvent = 3,                     // m_sdkEvent; m_cameraInfo for found and removed cameras
    PropertySpecificationChanged = 4, // the camera changed a property's description
};

enum class SdkEventId : std::uint32_t {
    Undefined = 0,
    CameraFound = 1,
    CameraRemoved = 2,
    CameraOpened = 3,
    CameraClosed = 4,
};

enum class CameraEventId : std::uint32_t {
    Undefined = 0,
    ImageTransferBegin = 1,    // m_progress holds the percentage
    ImageTransferProgress = 2, // m_progress holds the percentage
    ImageReady = 3,
    Disconnected = 4,
    LiveViewStarted = 5,
    LiveViewStopped = 6,
    NewLiveViewImage = 7,
    PropertyAdded = 8,         // m_propertyId names the property
    PropertyRemoved = 9,       // m_propertyId names the property
};

struct NotificationEvent {
    // The progress value of events that carry none.
    static constexpr std::uint8_t kNoProgress = 255;

    std::int32_t m_cameraId = -1;
    NotificationKind m_kind = NotificationKind::None;
    std::int32_t m_propertyId = 0;    // -1 in SDK events
    CameraEventId m_cameraEvent = CameraEventId::Undefined;
    SdkEventId m_sdkEvent = SdkEventId::Undefined;
    CameraInfo m_cameraInfo;
    std::uint8_t m_progress = kNoProgress;
};

} // namespace CameraSdk
} // namespace Quon
