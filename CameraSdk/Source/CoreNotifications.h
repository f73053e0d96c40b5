#pragma once
// The C-style core's listener functions. A listener is a numbered queue of events in the Sdk
// with its subscriptions (filters) in the notification list; one client thread at a time waits
// on it. Each function returns a code of Quon::CameraSdk::ErrorCode and leaves it, with its
// text, as the thread's last error (see CoreError.h). Listener ids are never used twice in a
// process.

#include "QuonCameraSdk/NotificationEvent.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

// Creates the Sdk when none exists yet (without object factory and without the close at process
// exit: the exported interface opens the SDK fully before it registers a listener).
int RegisterListener(std::uint32_t& listenerId);
// Ends a thread waiting on the listener, for good, and forgets the listener with its filters.
int DeregisterListener(std::uint32_t listenerId);
// The filter's kind says what it selects (see Matches); filters of camera and property events
// need an open camera, and property filters a property that the camera has. -40 for a filter
// that the listener has already.
int EnableNotification(std::uint32_t listenerId, const CameraSdk::NotificationEvent& filter);
// -43 when the listener has no such filter.
int DisableNotification(std::uint32_t listenerId, const CameraSdk::NotificationEvent& filter);
// With catch-all on, the listener receives every event once more, whatever its filters.
int EnableCatchAllNotifications(std::uint32_t listenerId);
int DisableCatchAllNotifications(std::uint32_t listenerId);
// Removes every filter of the listener and ends a thread waiting on it; the listener stays.
int DisableAllNotifications(std::uint32_t listenerId);
// Takes the listener's oldest event, waiting up to timeoutMs (0: without limit): -41 when the
// time ran out or the wait was woken, -3 when the SDK closed meanwhile, 100 when another thread
// waits on the listener already.
int WaitForNotification(std::uint32_t listenerId, CameraSdk::NotificationEvent& event, std::uint32_t timeoutMs);
// Ends the listener's current wait; a wake while no thread waits is lost.
int WakeUpWaitingThread(std::uint32_t listenerId);
// Ends the listener's current wait and every later one, for good, while it stays registered:
// for a wait whose cause is gone (its camera closed).
int ShutDownListener(std::uint32_t listenerId);

} // namespace CameraSdkC
} // namespace Quon
