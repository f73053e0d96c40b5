#pragma once
// The filters by which the exported listener functions select events.

#include "QuonCameraSdk/NotificationEvent.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

// Changes of the property's value or state, or with specification true of its specification.
inline CameraSdk::NotificationEvent PropertyFilter(std::int32_t cameraId, std::uint32_t propertyId, bool specification)
{
    CameraSdk::NotificationEvent filter;
    filter.m_kind = specification ? CameraSdk::NotificationKind::PropertySpecificationChanged
                                  : CameraSdk::NotificationKind::PropertyChanged;
    filter.m_cameraId = cameraId;
    filter.m_propertyId = static_cast<std::int32_t>(propertyId);
    return filter;
}

inline CameraSdk::NotificationEvent CameraEventFilter(std::int32_t cameraId, CameraSdk::CameraEventId event)
{
    CameraSdk::NotificationEvent filter;
    filter.m_kind = CameraSdk::NotificationKind::CameraEvent;
    filter.m_cameraId = cameraId;
    filter.m_cameraEvent = event;
    return filter;
}

inline CameraSdk::NotificationEvent SdkEventFilter(CameraSdk::SdkEventId event)
{
    CameraSdk::NotificationEvent filter;
    filter.m_kind = CameraSdk::NotificationKind::SdkEvent;
    filter.m_sdkEvent = event;
    return filter;
}

} // namespace CameraSdkC
} // namespace Quon
