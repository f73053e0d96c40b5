/*
 * Keeps per-listener event queues in the Sdk's listener map and their filters in the Sdk's
 * notification list. Each change to either happens under the Sdk's recursive mutex.
 * RegisterListener creates a queue under a fresh id, creating the Sdk first when none exists.
 * Enabling filters checks the camera and property before adding them. WaitForNotification claims
 * the listener in a waiter set, fetches its queue under the mutex, then drops the Sdk reference
 * and waits on the queue alone. Wake-up, shutdown and deregistration reach the same queue, so they
 * end such a wait.
 */
#include "CoreNotifications.h"

#include "CoreCameras.h"
#include "CoreError.h"
#include "CoreProperties.h"
#include "NotificationQueue.h"
#include "Sdk.h"
#include "SdkLog.h"
#include "SingleWaiterSet.h"

#include <exception>
#include <memory>
#include <mutex>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::NotificationEvent;
using CameraSdk::NotificationKind;

namespace {

// Lives for the whole process (see SingleWaiterSet).
SingleWaiterSet& NotificationWaiters()
{
    static auto* waiters = new SingleWaiterSet();
    return *waiters;
}

// Kinds that carry a camera id; for other kinds EnableNotification skips the open-camera check.
bool NamesCamera(const NotificationEvent& filter)
{
    return filter.m_kind == NotificationKind::PropertyChanged || filter.m_kind == NotificationKind::CameraEvent ||
           filter.m_kind == NotificationKind::PropertySpecificationChanged;
}

// Kinds that carry a property id; only these get the property-existence check.
bool NamesProperty(const NotificationEvent& filter)
{
    return filter.m_kind == NotificationKind::PropertyChanged ||
           filter.m_kind == NotificationKind::PropertySpecificationChanged;
}

// Expects the Sdk's mutex held.
void DisableAllNotificationsUnsafe(Sdk& sdk, std::uint32_t listenerId)
{
    const auto found = sdk.GetListeners().find(listenerId);
    // An unknown id or a null queue skips the wake, but filters are still removed and 0 is still
    // recorded.
    if (found != sdk.GetListeners().end() && found->second) {
        found->second->WakeUp();
    }
    sdk.GetNotificationList().RemoveListener(listenerId);
    SetError(0, "", "Quon::CameraSdkC::DisableAllNotificationsUnsafe");
}

// The listener's queue, under the Sdk's mutex; null when there is none.
std::shared_ptr<NotificationQueue> QueueOf(Sdk& sdk, std::uint32_t listenerId)
{
    // The returned shared pointer keeps the queue alive after the lock drops, even if
    // DeregisterListener erases it from the map meanwhile.
    std::lock_guard<std::recursive_mutex> lock(sdk.GetMutex());
    const auto found = sdk.GetListeners().find(listenerId);
    return found != sdk.GetListeners().end() ? found->second : nullptr;
}

// Shared by the enable and disable catch-all calls, which differ only in the flag and the texts
// they report.
int SetCatchAll(std::uint32_t listenerId, bool enable, const char* functionName, const char* notRegisteredText)
{
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(functionName);
    }
    std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
    const auto found = sdk->GetListeners().find(listenerId);
    if (found == sdk->GetListeners().end()) {
        Log(2, "C_Notifications: No event-queue registered for listenerId=%u. Illegal listener.\n", listenerId);
        return SetError(-45, notRegisteredText, functionName);
    }
    if (!found->second) {
        return SetError(-42, "The listener internals seems to be invalid, listener queue is null", functionName);
    }
    // The listener's queue is handed to the list along with the flag, so catch-all events can be
    // delivered into it.
    sdk->GetNotificationList().SetCatchAll(enable, listenerId, found->second);
    return SetError(0, "", functionName);
}

} // namespace

int RegisterListener(std::uint32_t& listenerId)
{
    static const char* const kName = "Quon::CameraSdkC::RegisterListener";
    std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    // The Sdk is created only when none exists and none is closing; during a close, GetInstance
    // stays null and the error is re-reported below.
    if (!sdk && !Sdk::IsClosingOrDestroyed()) {
        try {
            Sdk::CreateInstance();
        } catch (const std::exception& error) {
            Log(1, "RegisterListener: the camera transport could not be made or started: %s\n", error.what());
            return SetError(-1, "Failed to get Tavrix instance", kName);
        }
        // Fetched again, since CreateInstance may succeed and still leave no instance, which the
        // next check catches.
        sdk = Sdk::GetInstance(false);
    }
    if (!sdk) {
        return ReReport(kName);
    }
    std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
    // The id is taken under the mutex, so two concurrent registrations get different ids.
    const std::uint32_t id = sdk->TakeNextListenerId();
    // A taken id that already has a queue is refused with -42 and the existing queue is kept.
    if (sdk->GetListeners().count(id) != 0) {
        Log(2, "C_Notifications: An event-queue for the given listenerId=%u already exists\n", id);
        return SetError(-42, "Listener queue already present", kName);
    }
    sdk->GetListeners()[id] = std::make_shared<NotificationQueue>();
    listenerId = id;
    return SetError(0, "", kName);
}

int DeregisterListener(std::uint32_t listenerId)
{
    static const char* const kName = "Quon::CameraSdkC::DeregisterListener";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
    Sdk::ListenerMap& listeners = sdk->GetListeners();
    const auto found = listeners.find(listenerId);
    if (found == listeners.end()) {
        Log(2, "C_Notifications: No event-queue found for the given listenerId=%u\n", listenerId);
        return SetError(-45, "", kName);
    }
    // Sizes are taken before the removal only for the log line below.
    const std::size_t queuesBefore = listeners.size();
    const std::size_t entriesBefore = sdk->GetNotificationList().EntryCount();
    // The wake and the filter removal come before ShutDown and erase, so no new event reaches the
    // queue once it is shut down.
    DisableAllNotificationsUnsafe(*sdk, listenerId);
    if (found->second) {
        // Also a thread that found the queue but does not wait in it yet must not wait for
        // events that nobody sends any more.
        found->second->ShutDown();
    }
    // found is still valid: the calls between only look up the map or change the notification
    // list.
    listeners.erase(found);
    Log(5, "DeregisterListener(): Size change: EventQueues: %u => %u, NotifList: %u => %u\n",
        static_cast<unsigned>(queuesBefore), static_cast<unsigned>(listeners.size()),
        static_cast<unsigned>(entriesBefore), static_cast<unsigned>(sdk->GetNotificationList().EntryCount()));
    return SetError(0, "", kName);
}

int EnableNotification(std::uint32_t listenerId, const NotificationEvent& filter)
{
    static const char* const kName = "Quon::CameraSdkC::EnableNotification";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
    const auto cameraId = static_cast<std::uint32_t>(filter.m_cameraId);
    // Order of checks: open camera, then listener, then property, then duplicate; so a closed
    // camera reports -10 even for an unknown listener.
    if (NamesCamera(filter)) {
        bool open = false;
        // A failed query returns its own code unchanged.
        const int result = IsCameraOpen(cameraId, open);
        if (result != 0) {
            return result;
        }
        if (!open) {
            return SetError(-10, "You cannot enable notification on a closed camera", kName);
        }
    }
    const auto found = sdk->GetListeners().find(listenerId);
    if (found == sdk->GetListeners().end()) {
        Log(2, "C_Notifications: No event-queue registered for listenerId=%u. Illegal listener.\n", listenerId);
        return SetError(-45, "Cannot enable notification on a not-initialized listener", kName);
    }
    if (!found->second) {
        return SetError(-42, "The listener internals seems to be invalid, listener queue is null", kName);
    }
    if (NamesProperty(filter)) {
        bool has = false;
        // HasProperty also returns 0 when the property is missing, and says so through has; so
        // only real failures leave here.
        const int result = HasProperty(cameraId, static_cast<std::uint32_t>(filter.m_propertyId), has);
        if (result != 0) {
            return result;
        }
        if (!has) {
            return SetError(-20, "You cannot enable notification for non-existing property id", kName);
        }
    }
    // false means the listener already holds an equal filter, and the list stays as it was.
    if (!sdk->GetNotificationList().AddNotification(listenerId, found->second, filter)) {
        Log(2, "C_Notifications: NotificationList claims to have this notification registered already\n");
        return SetError(-40, "The same notification cannot be enabled more than once", kName);
    }
    return SetError(0, "", kName);
}

int DisableNotification(std::uint32_t listenerId, const NotificationEvent& filter)
{
    static const char* const kName = "Quon::CameraSdkC::DisableNotification";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
    // false means the listener has no such filter; the code is -43 with an empty text.
    if (!sdk->GetNotificationList().RemoveNotification(listenerId, filter)) {
        Log(2, "C_Notifications: NotificationList does not have the requested notification registered\n");
        return SetError(-43, "", kName);
    }
    return SetError(0, "", kName);
}

int EnableCatchAllNotifications(std::uint32_t listenerId)
{
    return SetCatchAll(listenerId, true, "Quon::CameraSdkC::EnableCatchAllNotifications",
                       "Cannot enable 'catch all' notification on a not-initialized listener");
}

int DisableCatchAllNotifications(std::uint32_t listenerId)
{
    return SetCatchAll(listenerId, false, "Quon::CameraSdkC::DisableCatchAllNotifications",
                       "Cannot disable 'catch all' notification on a not-initialized listener");
}

int DisableAllNotifications(std::uint32_t listenerId)
{
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport("Quon::CameraSdkC::DisableAllNotifications");
    }
    std::lock_guard<std::recursive_mutex> lock(sdk->GetMutex());
    DisableAllNotificationsUnsafe(*sdk, listenerId);
    // Returns 0 directly; the helper has already recorded 0 as the last error, even for an unknown
    // listener.
    return 0;
}

int WaitForNotification(std::uint32_t listenerId, NotificationEvent& event, std::uint32_t timeoutMs)
{
    static const char* const kName = "Quon::CameraSdkC::WaitForNotification";
    std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    // The claim comes before the queue lookup, so a second waiter is refused with 100 even when
    // the listener does not exist.
    const SingleWaiterSet::Claim claim(NotificationWaiters(), listenerId);
    if (!claim.IsHeld()) {
        return SetError(100, "Another thread is already waiting for notifications on this listener", kName);
    }
    const std::shared_ptr<NotificationQueue> queue = QueueOf(*sdk, listenerId);
    // -44 when the listener is not registered or its queue is null.
    if (!queue) {
        return SetError(-44, "", kName);
    }
    // The wait needs only the queue: the SDK's close must not wait for this thread to leave.
    sdk.reset();
    if (queue->WaitForNotification(event, timeoutMs)) {
        return SetError(0, "", kName);
    }
    // A failed wait is reported as -3 when the Sdk is closing or gone, and otherwise as -41,
    // whether the time ran out or the wait was woken.
    return SetError(Sdk::IsClosingOrDestroyed() ? -3 : -41, "", kName);
}

int WakeUpWaitingThread(std::uint32_t listenerId)
{
    static const char* const kName = "Quon::CameraSdkC::WakeUpWaitingThread";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    // An unknown listener is not an error: nothing is woken and 0 is reported.
    if (const std::shared_ptr<NotificationQueue> queue = QueueOf(*sdk, listenerId)) {
        queue->WakeUp();
    }
    return SetError(0, "", kName);
}

int ShutDownListener(std::uint32_t listenerId)
{
    static const char* const kName = "Quon::CameraSdkC::ShutDownListener";
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    // As with the wake: an unknown listener is ignored and 0 is reported.
    if (const std::shared_ptr<NotificationQueue> queue = QueueOf(*sdk, listenerId)) {
        queue->ShutDown();
    }
    return SetError(0, "", kName);
}

} // namespace CameraSdkC
} // namespace Quon
