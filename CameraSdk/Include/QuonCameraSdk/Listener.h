#pragma once
// Listener: receives the SDK, camera and property events that its filters select, in the
// order they came, until one thread takes them with WaitForNotification. Making a listener
// opens the SDK. Copies share one registration, which ends when the last copy goes.

#include "NotificationEvent.h"
#include "OstradExport.h"

#include <memory>

namespace Quon {
namespace CameraSdk {

class Camera;
class PimplListener;
class PropertyTransaction;

class OSTRAD_API Listener {
public:
    Listener();

    // Changes of the property's value or state, or with specification true changes of its
    // specification. Enabling needs an open camera that has the property.
    void EnableNotification(const Camera& camera, unsigned int propertyId, bool specification);
    void DisableNotification(const Camera& camera, unsigned int propertyId, bool specification);
    void EnableNotification(const Camera& camera, CameraEventId event);
    void DisableNotification(const Camera& camera, CameraEventId event);
    void EnableNotification(SdkEventId event);
    void DisableNotification(SdkEventId event);
    // Every event once more, whatever the filters.
    void EnableCatchAllNotifications();
    void DisableCatchAllNotifications();

    // Takes the oldest event, waiting up to timeoutMs (0: without limit); false when the time
    // ran out or the wait was woken. Only one thread at a time may wait (AnotherThreadPendingExc).
    bool WaitForNotification(NotificationEvent& event, unsigned int timeoutMs);
    // Ends the current wait; a wake while no thread waits is lost.
    void WakeUpWaitingThread();

private:
    friend class PropertyTransaction;

    std::shared_ptr<PimplListener> m_pimpl;
};

} // namespace CameraSdk
} // namespace Quon
