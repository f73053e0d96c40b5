#pragma once
// Notifications: the listener functions by listener id, for clients that keep ids rather than
// Listener objects. Each function opens the SDK first. A listener registered here lives until
// DeregisterListener or the SDK's close.

#include "NotificationEvent.h"
#include "OstradExport.h"

namespace Quon {
namespace CameraSdk {

class Camera;

class OSTRAD_API Notifications {
public:
    static unsigned int RegisterListener();
    static void DeregisterListener(unsigned int listenerId);
    // Changes of the property's value or state.
    static void Enable(unsigned int listenerId, const Camera& camera, int propertyId);
    static void Disable(unsigned int listenerId, const Camera& camera, int propertyId);
    static void Enable(unsigned int listenerId, const Camera& camera, CameraEventId event);
    static void Disable(unsigned int listenerId, const Camera& camera, CameraEventId event);
    // Removes every filter of the listener and ends its wait.
    static void DisableAll(unsigned int listenerId);
    // False when the time ran out or the wait was woken.
    static bool WaitForNotification(unsigned int listenerId, NotificationEvent& event, unsigned int timeoutMs);
    // Throws NotificationTimeoutExc when the time ran out or the wait was woken.
    static NotificationEvent WaitForNotification(unsigned int listenerId, unsigned int timeoutMs);
    static void WakeUpWaitingThreads(unsigned int listenerId);
};

} // namespace CameraSdk
} // namespace Quon
