/*
 * Names, matches and prints the notification events of the C-style core. The event names come from
 * fixed tables indexed by the enum's numeric value. Matches compares a listener's filter with an
 * event field by field, per kind. EventText builds the log line from the name tables and falls
 * back to the numeric id for values past them. Matches and HasCameraId throw for kinds they do not
 * handle, while EventText prints a placeholder instead.
 */
#include "NotificationEventCore.h"

#include <sstream>
#include <stdexcept>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::CameraEventId;
using CameraSdk::NotificationEvent;
using CameraSdk::NotificationKind;
using CameraSdk::SdkEventId;

namespace {

// Indexed by SdkEventId's numeric value, so the order must follow the enum's numbering; five names
// cover ids 0 to 4.
const char* const kSdkEventNames[] = {"Undefined", "CameraFound", "CameraRemoved", "CameraOpened",
                                      "CameraClosed"};
const char* const kCameraEventNames[] = {
    "Undefined",        "ImageTransferBegin", "ImageTransferProgress", "ImageReady",    "Disconnected",
    "LiveViewStarted",  "LiveViewStopped",    "NewLiveViewImage",      "PropertyAdded", "PropertyRemoved"};

// Takes the table by reference so N is its length: with the ten camera event names, id 9 gives
// "PropertyRemoved" and id 10 gives null.
template <std::size_t N>
const char* NameOf(const char* const (&table)[N], std::uint32_t id)
{
    return id < N ? table[id] : nullptr;
}

} // namespace

const char* SdkEventName(SdkEventId id)
{
    return NameOf(kSdkEventNames, static_cast<std::uint32_t>(id));
}

const char* CameraEventName(CameraEventId id)
{
    return NameOf(kCameraEventNames, static_cast<std::uint32_t>(id));
}

bool Matches(const NotificationEvent& filter, const NotificationEvent& event)
{
    // There is no default label: a kind outside these cases leaves the switch and reaches the
    // throw below.
    switch (filter.m_kind) {
    case NotificationKind::None:
        return event.m_kind == NotificationKind::None;
    // Progress is not compared, so a camera event filter matches every progress step of that event
    // on that camera.
    case NotificationKind::CameraEvent:
        return event.m_kind == filter.m_kind && event.m_cameraId == filter.m_cameraId &&
               event.m_cameraEvent == filter.m_cameraEvent;
    // Camera id and camera info are ignored, so one filter per SDK event id selects that event for
    // every camera.
    case NotificationKind::SdkEvent:
        return event.m_kind == filter.m_kind && event.m_sdkEvent == filter.m_sdkEvent;
    case NotificationKind::PropertyChanged:
    case NotificationKind::PropertySpecificationChanged:
        return event.m_kind == filter.m_kind && event.m_cameraId == filter.m_cameraId &&
               event.m_propertyId == filter.m_propertyId;
    }
    throw std::runtime_error("Unsupported notification type in comparison");
}

bool HasCameraId(const NotificationEvent& event)
{
    switch (event.m_kind) {
    case NotificationKind::PropertyChanged:
    case NotificationKind::CameraEvent:
    case NotificationKind::PropertySpecificationChanged:
        return true;
    case NotificationKind::SdkEvent:
        return false;
    // None falls through to the throw, as does any value outside the enum.
    case NotificationKind::None:
        break;
    }
    throw std::runtime_error("Unsupported notification type in HasCameraId()");
}

// Only kind, camera event, camera id and progress are set; the other fields keep
// NotificationEvent's defaults.
NotificationEvent MakeCameraEvent(CameraEventId cameraEvent, std::int32_t cameraId, std::uint8_t progress)
{
    NotificationEvent event;
    event.m_kind = NotificationKind::CameraEvent;
    event.m_cameraEvent = cameraEvent;
    event.m_cameraId = cameraId;
    event.m_progress = progress;
    return event;
}

namespace {

void WriteCameraEvent(std::ostream& out, const NotificationEvent& event)
{
    out << "Camera event ";
    if (const char* name = CameraEventName(event.m_cameraEvent)) {
        out << name;
    } else {
        out << "Unknown Camera event Id: " << static_cast<std::uint32_t>(event.m_cameraEvent);
    }
    out << " on CameraId: " << event.m_cameraId;
    switch (event.m_cameraEvent) {
    case CameraEventId::ImageTransferBegin:
    case CameraEventId::ImageTransferProgress:
        // Widened to unsigned so the uint8_t prints as a number, not as a character.
        out << ", progress " << static_cast<unsigned>(event.m_progress) << "%";
        break;
    case CameraEventId::PropertyAdded:
    case CameraEventId::PropertyRemoved:
        out << ", PropertyId: " << event.m_propertyId;
        break;
    default:
        break;
    }
}

void WriteSdkEvent(std::ostream& out, const NotificationEvent& event)
{
    out << "SDK event ";
    if (const char* name = SdkEventName(event.m_sdkEvent)) {
        out << name;
    } else {
        out << "Unknown SDK event Id: " << static_cast<std::uint32_t>(event.m_sdkEvent);
    }
    const CameraSdk::CameraInfo& camera = event.m_cameraInfo;
    switch (event.m_sdkEvent) {
    case SdkEventId::CameraFound:
    case SdkEventId::CameraRemoved:
        out << ": " << camera.m_name << "(" << camera.m_serialNumber << ")";
        // Connection type 4 adds the IP address; every other value prints [USB].
        if (camera.m_connectionType == 4) {
            out << " [IP: " << camera.m_ipAddress << "]";
        } else {
            out << " [USB]";
        }
        break;
    case SdkEventId::CameraOpened:
    case SdkEventId::CameraClosed:
        out << " with CameraId: " << event.m_cameraId;
        break;
    default:
        break;
    }
}

} // namespace

// For example, a PropertyChanged event with property id 7 on camera 2 gives "Notification Property
// event with PropertyId: 7 and CameraId: 2".
std::string EventText(const NotificationEvent& event)
{
    std::ostringstream out;
    out << "Notification ";
    switch (event.m_kind) {
    case NotificationKind::PropertyChanged:
        out << "Property event with PropertyId: " << event.m_propertyId << " and CameraId: " << event.m_cameraId;
        break;
    case NotificationKind::PropertySpecificationChanged:
        out << "SpecificationChange event for PropertyId: " << event.m_propertyId
            << " and CameraId: " << event.m_cameraId;
        break;
    case NotificationKind::CameraEvent: WriteCameraEvent(out, event); break;
    case NotificationKind::SdkEvent: WriteSdkEvent(out, event); break;
    // None and unlisted kinds print a placeholder rather than throwing, so logging does not fail
    // on an event that Matches would refuse.
    default: out << "Unknown notification event type"; break;
    }
    return out.str();
}

} // namespace CameraSdkC
} // namespace Quon
