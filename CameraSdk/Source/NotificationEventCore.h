#pragma once
// The C-style core's operations on notification events: the event names, matching an event
// against a listener's filter, and the text form used in the log.

#include "QuonCameraSdk/NotificationEvent.h"

#include <cstdint>
#include <string>

namespace Quon {
namespace CameraSdkC {

// The event's name, "Undefined" for 0; null for ids past the table.
const char* SdkEventName(CameraSdk::SdkEventId id);
const char* CameraEventName(CameraSdk::CameraEventId id);

// Whether the filter selects the event: the kinds must be equal, and then camera events need
// equal camera and camera event ids, SDK events equal SDK event ids, and property events equal
// camera and property ids. Throws std::runtime_error for a filter of an unknown kind.
bool Matches(const CameraSdk::NotificationEvent& filter, const CameraSdk::NotificationEvent& event);

// True for property and camera events, false for SDK events; throws std::runtime_error for
// any other kind.
bool HasCameraId(const CameraSdk::NotificationEvent& event);

CameraSdk::NotificationEvent MakeCameraEvent(CameraSdk::CameraEventId cameraEvent,
                                             std::int32_t cameraId, std::uint8_t progress);

// "Notification " followed by what the event is about, for the log.
std::string EventText(const CameraSdk::NotificationEvent& event);

} // namespace CameraSdkC
} // namespace Quon
