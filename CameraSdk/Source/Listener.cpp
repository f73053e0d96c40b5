/*
 * Binds a Listener to one listener id in the core and turns each filter change and each wait into
 * a core call whose code goes through ThrowOnError. PimplListener registers the id when it is
 * constructed and deregisters it when destroyed. Listener holds the pimpl through a shared_ptr, so
 * the registration lasts while any holder of that pimpl exists. Camera filters name the camera by
 * the id that CameraAccess::IdForEvents gives.
 */
#include "QuonCameraSdk/Listener.h"

#include "CameraImpl.h"
#include "CoreError.h"
#include "CoreNotifications.h"
#include "NotificationFilters.h"
#include "PimplListener.h"
#include "QuonCameraSdk/EnsureOpen.h"
#include "SdkLog.h"
#include "ThrowOnError.h"

namespace Quon {
namespace CameraSdk {

PimplListener::PimplListener()
{
    // Opening the SDK here, not only the core's listener registry, also closes it at process
    // exit, so that a program that only listens ends cleanly.
    EnsureOpen();
    // If ThrowOnError throws here, the constructor never completes, so the destructor does not run
    // and no deregistration is tried for an id that was never registered.
    ThrowOnError(CameraSdkC::RegisterListener(m_listenerId));
}

PimplListener::~PimplListener()
{
    // A destructor cannot report by throwing, so a failure is only logged, with the thread's last
    // error text.
    if (CameraSdkC::DeregisterListener(m_listenerId) != 0) {
        CameraSdkC::Log(1, "Failed to destruct Listener object, with error: %s\n", CameraSdkC::GetLastErrorText());
    }
}

Listener::Listener() : m_pimpl(std::make_shared<PimplListener>()) {}

void Listener::EnableNotification(const Camera& camera, unsigned int propertyId, bool specification)
{
    ThrowOnError(CameraSdkC::EnableNotification(
        m_pimpl->Id(), CameraSdkC::PropertyFilter(CameraAccess::IdForEvents(camera), propertyId, specification)));
}

void Listener::DisableNotification(const Camera& camera, unsigned int propertyId, bool specification)
{
    ThrowOnError(CameraSdkC::DisableNotification(
        m_pimpl->Id(), CameraSdkC::PropertyFilter(CameraAccess::IdForEvents(camera), propertyId, specification)));
}

void Listener::EnableNotification(const Camera& camera, CameraEventId event)
{
    ThrowOnError(CameraSdkC::EnableNotification(
        m_pimpl->Id(), CameraSdkC::CameraEventFilter(CameraAccess::IdForEvents(camera), event)));
}

void Listener::DisableNotification(const Camera& camera, CameraEventId event)
{
    ThrowOnError(CameraSdkC::DisableNotification(
        m_pimpl->Id(), CameraSdkC::CameraEventFilter(CameraAccess::IdForEvents(camera), event)));
}

void Listener::EnableNotification(SdkEventId event)
{
    ThrowOnError(CameraSdkC::EnableNotification(m_pimpl->Id(), CameraSdkC::SdkEventFilter(event)));
}

void Listener::DisableNotification(SdkEventId event)
{
    ThrowOnError(CameraSdkC::DisableNotification(m_pimpl->Id(), CameraSdkC::SdkEventFilter(event)));
}

void Listener::EnableCatchAllNotifications()
{
    ThrowOnError(CameraSdkC::EnableCatchAllNotifications(m_pimpl->Id()));
}

void Listener::DisableCatchAllNotifications()
{
    ThrowOnError(CameraSdkC::DisableCatchAllNotifications(m_pimpl->Id()));
}

bool Listener::WaitForNotification(NotificationEvent& event, unsigned int timeoutMs)
{
    const int result = CameraSdkC::WaitForNotification(m_pimpl->Id(), event, timeoutMs);
    // A timeout is an ordinary outcome and gives false without reaching ThrowOnError. Any other
    // code goes to ThrowOnError, and true follows a code that it lets pass.
    if (result == static_cast<int>(ErrorCode::NotificationTimeout)) {
        return false;
    }
    ThrowOnError(result);
    return true;
}

void Listener::WakeUpWaitingThread()
{
    ThrowOnError(CameraSdkC::WakeUpWaitingThread(m_pimpl->Id()));
}

} // namespace CameraSdk
} // namespace Quon
