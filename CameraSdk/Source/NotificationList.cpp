/*
 * Keeps every listener's subscriptions in one vector under one mutex and delivers events by
 * scanning it. AddNotification refuses duplicates per listener, and RemoveNotification erases one
 * explicit subscription. SetCatchAll keeps at most one catch-all entry per listener, and
 * RemoveListener drops all of a listener's entries. Dispatch runs on the posting thread and
 * inserts into the queues while still holding the list's mutex.
 */
#include "NotificationList.h"

#include "NotificationEventCore.h"
#include "NotificationQueue.h"
#include "SdkLog.h"

#include <algorithm>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::NotificationEvent;

bool NotificationList::AddNotification(std::uint32_t listenerId, const std::shared_ptr<NotificationQueue>& queue,
                                       const NotificationEvent& filter)
{
    Matches(filter, filter); // refuses a filter of an unknown kind before it is stored
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const NotificationEntry& entry : m_entries) {
        // Each listener is checked only against its own entries, so two listeners may hold equal
        // filters.
        if (entry.m_listenerId == listenerId && Matches(entry.m_filter, filter)) {
            Log(4, "NotificationList: Trying to insert same notification twice - ignoring\n");
            return false;
        }
    }
    m_entries.push_back(NotificationEntry{listenerId, queue, filter, false});
    return true;
}

bool NotificationList::RemoveNotification(std::uint32_t listenerId, const NotificationEvent& filter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const NotificationEntry& entry) {
        // Catch-all entries are skipped here, so only SetCatchAll and RemoveListener remove them.
        return entry.m_listenerId == listenerId && !entry.m_catchAll && Matches(entry.m_filter, filter);
    });
    if (found == m_entries.end()) {
        Log(2, "Remove notification: Failed find notification: listenerId=%u, cameraId=%d, type=%u "
               "[propertyId=%d | cameraEvId=%d]\n",
            listenerId, filter.m_cameraId, static_cast<unsigned>(filter.m_kind), filter.m_propertyId,
            static_cast<int>(filter.m_cameraEvent));
        return false;
    }
    m_entries.erase(found);
    return true;
}

void NotificationList::RemoveListener(std::uint32_t listenerId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes explicit and catch-all entries alike; the entries' shares of their queues go with
    // them.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const NotificationEntry& entry) { return entry.m_listenerId == listenerId; }),
                    m_entries.end());
}

void NotificationList::SetCatchAll(bool enable, std::uint32_t listenerId,
                                   const std::shared_ptr<NotificationQueue>& queue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Dropping the old catch-all entry first keeps a repeated enable from adding a second one.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const NotificationEntry& entry) {
                                       return entry.m_listenerId == listenerId && entry.m_catchAll;
                                   }),
                    m_entries.end());
    if (enable) {
        m_entries.push_back(NotificationEntry{listenerId, queue, NotificationEvent(), true});
    }
}

void NotificationList::Dispatch(const NotificationEvent& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const NotificationEntry& entry : m_entries) {
        // Entries without a queue are skipped. A catch-all entry bypasses Matches, so its default
        // filter is never compared.
        if (entry.m_queue && (entry.m_catchAll || Matches(entry.m_filter, event))) {
            entry.m_queue->Insert(event);
        }
    }
}

void NotificationList::PostCameraEvent(std::int32_t cameraId, CameraSdk::CameraEventId cameraEvent)
{
    // Events posted here carry kNoProgress as their progress.
    Dispatch(MakeCameraEvent(cameraEvent, cameraId, NotificationEvent::kNoProgress));
}

std::size_t NotificationList::EntryCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

} // namespace CameraSdkC
} // namespace Quon
