#pragma once
// NotificationList: the subscriptions of all listeners, one per SDK (owned by the Sdk). The
// camera transport posts every event here; the list copies it into the queue of each
// subscription that matches. Every operation holds the list's mutex for its whole run, and
// takes a queue's mutex only inside it.

#include "QuonCameraSdk/NotificationEvent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class NotificationQueue;

namespace Quon {
namespace CameraSdkC {

class NotificationList {
public:
    struct NotificationEntry {
        std::uint32_t m_listenerId = 0;
        std::shared_ptr<NotificationQueue> m_queue;
        CameraSdk::NotificationEvent m_filter;
        bool m_catchAll = false;
    };

    NotificationList() = default;
    NotificationList(const NotificationList&) = delete;
    NotificationList& operator=(const NotificationList&) = delete;
    virtual ~NotificationList() = default;

    // False when the listener already has an equal filter. Throws std::runtime_error for a
    // filter of an unknown kind.
    bool AddNotification(std::uint32_t listenerId, const std::shared_ptr<NotificationQueue>& queue,
                         const CameraSdk::NotificationEvent& filter);
    // Removes the listener's first subscription whose filter matches; false when there is none.
    bool RemoveNotification(std::uint32_t listenerId, const CameraSdk::NotificationEvent& filter);
    void RemoveListener(std::uint32_t listenerId);
    // With enable, the listener receives every event once more through one catch-all entry.
    void SetCatchAll(bool enable, std::uint32_t listenerId, const std::shared_ptr<NotificationQueue>& queue);
    // Copies the event into the queue of each matching subscription and each catch-all entry.
    void Dispatch(const CameraSdk::NotificationEvent& event);
    void PostCameraEvent(std::int32_t cameraId, CameraSdk::CameraEventId cameraEvent);
    // The number of subscriptions, catch-all entries included.
    std::size_t EntryCount();

private:
    std::mutex m_mutex;
    std::vector<NotificationEntry> m_entries;
};

} // namespace CameraSdkC
} // namespace Quon
