/*
 * Connects the object API's Notifications to the C-style core's listener functions. Each method
 * first calls EnsureOpen, builds a filter where one is needed, forwards to the core, and hands the
 * returned code to ThrowOnError.
 */
#include "QuonCameraSdk/Notifications.h"

#include "CameraImpl.h"
#include "CoreNotifications.h"
#include "NotificationFilters.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "ThrowOnError.h"

namespace Quon {
namespace CameraSdk {

unsigned int Notifications::RegisterListener()
{
    EnsureOpen();
    std::uint32_t listenerId = 0;
    ThrowOnError(CameraSdkC::RegisterListener(listenerId));
    return listenerId;
}

void Notifications::DeregisterListener(unsigned int listenerId)
{
    EnsureOpen();
    ThrowOnError(CameraSdkC::DeregisterListener(listenerId));
}

void Notifications::Enable(unsigned int listenerId, const Camera& camera, int propertyId)
{
    EnsureOpen();
    // Property filters are built with specification false, so these methods subscribe to value and
    // state changes, not to specification changes.
    ThrowOnError(CameraSdkC::EnableNotification(
        listenerId,
        CameraSdkC::PropertyFilter(CameraAccess::IdForEvents(camera), static_cast<std::uint32_t>(propertyId), false)));
}

void Notifications::Disable(unsigned int listenerId, const Camera& camera, int propertyId)
{
    EnsureOpen();
    ThrowOnError(CameraSdkC::DisableNotification(
        listenerId,
        CameraSdkC::PropertyFilter(CameraAccess::IdForEvents(camera), static_cast<std::uint32_t>(propertyId), false)));
}

void Notifications::Enable(unsigned int listenerId, const Camera& camera, CameraEventId event)
{
    EnsureOpen();
    // The filter holds the camera's id for events, so only this camera's events with this id are
    // matched.
    ThrowOnError(CameraSdkC::EnableNotification(
        listenerId, CameraSdkC::CameraEventFilter(CameraAccess::IdForEvents(camera), event)));
}

void Notifications::Disable(unsigned int listenerId, const Camera& camera, CameraEventId event)
{
    EnsureOpen();
    ThrowOnError(CameraSdkC::DisableNotification(
        listenerId, CameraSdkC::CameraEventFilter(CameraAccess::IdForEvents(camera), event)));
}

void Notifications::DisableAll(unsigned int listenerId)
{
    EnsureOpen();
    ThrowOnError(CameraSdkC::DisableAllNotifications(listenerId));
}

bool Notifications::WaitForNotification(unsigned int listenerId, NotificationEvent& event, unsigned int timeoutMs)
{
    EnsureOpen();
    const int result = CameraSdkC::WaitForNotification(listenerId, event, timeoutMs);
    // Only the time-out code becomes false; every other code goes to ThrowOnError.
    if (result == static_cast<int>(ErrorCode::NotificationTimeout)) {
        return false;
    }
    ThrowOnError(result);
    return true;
}

NotificationEvent Notifications::WaitForNotification(unsigned int listenerId, unsigned int timeoutMs)
{
    EnsureOpen();
    NotificationEvent event;
    // There is no time-out check here: the time-out code is passed to ThrowOnError like any other
    // result.
    ThrowOnError(CameraSdkC::WaitForNotification(listenerId, event, timeoutMs));
    return event;
}

void Notifications::WakeUpWaitingThreads(unsigned int listenerId)
{
    EnsureOpen();
    ThrowOnError(CameraSdkC::WakeUpWaitingThread(listenerId));
}

} // namespace CameraSdk
} // namespace Quon
