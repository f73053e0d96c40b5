/*
 * Implements the per-camera image store. Delivery threads add full images and the newest live-view
 * image under one mutex and notify a condition variable. Client threads block in Wait until their
 * object arrives, the camera's wake count moves, the camera is removed or the deadline passes.
 * Apart from AddCamera, every call does nothing, returns false or returns kWait_NotOpen for an id
 * not in the map. Objects that leave the store are moved out, so their buffers are freed after the
 * lock is released.
 */
#include "VrexLibImageStore.h"

#include "OneLockGuard.h"

#include <utility>

void VrexLibImageStore::AddCamera(std::int32_t cameraId)
{
    OneLockGuard guard(m_mutex);
    // operator[] creates a default entry; adding an id that is already present keeps its state as
    // it is.
    m_cameras[cameraId];
}

void VrexLibImageStore::RemoveCamera(std::int32_t cameraId)
{
    CameraImages removed;
    {
        OneLockGuard guard(m_mutex);
        const auto found = m_cameras.find(cameraId);
        if (found == m_cameras.end()) {
            return;
        }
        removed = std::move(found->second);
        m_cameras.erase(found);
    }
    // Both conditions are notified, so image waits and live-view waits alike find the camera gone
    // and return kWait_Woken.
    m_imageCondition.notify_all();
    m_liveViewCondition.notify_all();
    // The queued images return their buffers here, outside the lock.
}

bool VrexLibImageStore::StartReceiving(std::int32_t cameraId)
{
    OneLockGuard guard(m_mutex);
    const auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end() || found->second.receiving) {
        return false;
    }
    // hasQueue stays true after StopReceiving, so images that keep arriving are still queued.
    found->second.hasQueue = true;
    found->second.receiving = true;
    return true;
}

void VrexLibImageStore::StopReceiving(std::int32_t cameraId)
{
    {
        OneLockGuard guard(m_mutex);
        const auto found = m_cameras.find(cameraId);
        if (found == m_cameras.end()) {
            return;
        }
        found->second.receiving = false;
        // Bumping the count, rather than setting a flag, ends only the waits that began before the
        // stop; a later wait starts from the new count.
        ++found->second.imageWakes;
    }
    m_imageCondition.notify_all();
}

bool VrexLibImageStore::HasImage(std::int32_t cameraId)
{
    OneLockGuard guard(m_mutex);
    const auto found = m_cameras.find(cameraId);
    return found != m_cameras.end() && !found->second.images.empty();
}

bool VrexLibImageStore::HasLiveViewImage(std::int32_t cameraId)
{
    OneLockGuard guard(m_mutex);
    const auto found = m_cameras.find(cameraId);
    return found != m_cameras.end() && found->second.newestLiveView != nullptr;
}

bool VrexLibImageStore::AddImage(std::int32_t cameraId, const Quon::Vrex::ImageReceivePackage& image)
{
    {
        OneLockGuard guard(m_mutex);
        const auto found = m_cameras.find(cameraId);
        // Arriving images are refused until StartReceiving or a first WaitForImage gives the
        // camera a queue.
        if (found == m_cameras.end() || !found->second.hasQueue) {
            return false;
        }
        found->second.images.push_back(image);
    }
    m_imageCondition.notify_all();
    return true;
}

template <typename Ready, typename Wakes>
VrexLibImageStore::EnumWaitResult VrexLibImageStore::Wait(std::unique_lock<std::mutex>& lock,
                                                          std::condition_variable& condition,
                                                          std::int32_t cameraId, std::uint32_t timeoutMs,
                                                          Ready ready, Wakes wakes)
{
    auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end()) {
        return kWait_NotOpen;
    }
    // A wake that came before this wait began is not this wait's.
    const std::uint64_t wakesAtStart = wakes(found->second);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The entry is looked up again after every sleep, because RemoveCamera may have erased it
        // while the lock was released.
        found = m_cameras.find(cameraId);
        if (found == m_cameras.end() || wakes(found->second) != wakesAtStart) {
            return kWait_Woken;
        }
        if (ready(found->second)) {
            return kWait_Taken;
        }
        // A timeout of zero waits without a deadline; a spurious wake-up simply runs the loop
        // again.
        if (timeoutMs == 0) {
            condition.wait(lock);
        } else if (condition.wait_until(lock, deadline) == std::cv_status::timeout) {
            found = m_cameras.find(cameraId);
            if (found == m_cameras.end() || wakes(found->second) != wakesAtStart) {
                return kWait_Woken;
            }
            return ready(found->second) ? kWait_Taken : kWait_TimedOut;
        }
    }
}

VrexLibImageStore::EnumWaitResult VrexLibImageStore::WaitForImage(std::int32_t cameraId, std::uint32_t timeoutMs,
                                                                  Quon::Vrex::ImageReceivePackage& image,
                                                                  bool& createdQueue)
{
    createdQueue = false;
    OneLockGuard guard(m_mutex);
    const auto found = m_cameras.find(cameraId);
    // The queue is created before the wait and stays even when the wait times out or is woken.
    if (found != m_cameras.end() && !found->second.hasQueue) {
        found->second.hasQueue = true;
        createdQueue = true;
    }
    const EnumWaitResult result = Wait(
        guard.Lock(), m_imageCondition, cameraId, timeoutMs,
        [](const CameraImages& camera) { return !camera.images.empty(); },
        [](const CameraImages& camera) { return camera.imageWakes; });
    if (result == kWait_Taken) {
        // kWait_Taken means the camera was in the map under this same lock, so operator[] finds
        // the existing entry.
        std::deque<Quon::Vrex::ImageReceivePackage>& images = m_cameras[cameraId].images;
        image = std::move(images.front());
        images.pop_front();
    }
    return result;
}

bool VrexLibImageStore::SetLiveViewImage(std::int32_t cameraId, LiveViewBytes bytes)
{
    {
        OneLockGuard guard(m_mutex);
        const auto found = m_cameras.find(cameraId);
        if (found == m_cameras.end()) {
            return false;
        }
        // The replaced image goes with `bytes` at the end of this scope, outside the lock.
        found->second.newestLiveView.swap(bytes);
    }
    m_liveViewCondition.notify_all();
    return true;
}

VrexLibImageStore::EnumWaitResult VrexLibImageStore::WaitForLiveViewImage(std::int32_t cameraId,
                                                                          std::uint32_t timeoutMs,
                                                                          LiveViewBytes& bytes)
{
    OneLockGuard guard(m_mutex);
    const EnumWaitResult result = Wait(
        guard.Lock(), m_liveViewCondition, cameraId, timeoutMs,
        [](const CameraImages& camera) { return camera.newestLiveView != nullptr; },
        [](const CameraImages& camera) { return camera.liveViewWakes; });
    if (result == kWait_Taken) {
        // Moving the pointer out leaves the slot empty, so the next wait blocks until a newer
        // image is set. Images replaced before anyone took them are never seen.
        bytes = std::move(m_cameras[cameraId].newestLiveView);
    }
    return result;
}

void VrexLibImageStore::WakeImageWaiter(std::int32_t cameraId)
{
    {
        OneLockGuard guard(m_mutex);
        const auto found = m_cameras.find(cameraId);
        if (found == m_cameras.end()) {
            return;
        }
        ++found->second.imageWakes;
    }
    m_imageCondition.notify_all();
}

void VrexLibImageStore::WakeLiveViewWaiter(std::int32_t cameraId)
{
    {
        OneLockGuard guard(m_mutex);
        const auto found = m_cameras.find(cameraId);
        if (found == m_cameras.end()) {
            return;
        }
        ++found->second.liveViewWakes;
    }
    m_liveViewCondition.notify_all();
}

bool VrexLibImageStore::PassProgress(std::int32_t cameraId, std::int64_t nowNs, std::int64_t minimumGapNs)
{
    OneLockGuard guard(m_mutex);
    const auto found = m_cameras.find(cameraId);
    if (found == m_cameras.end()) {
        return false;
    }
    CameraImages& camera = found->second;
    // The gap counts from the last posted update, not from the last call. With minimumGapNs
    // 100000000, calls at 5000000000, 5050000000 and 5100000000 pass, fail and pass.
    if (camera.progressPosted && nowNs - camera.lastProgressNs < minimumGapNs) {
        return false;
    }
    camera.progressPosted = true;
    camera.lastProgressNs = nowNs;
    return true;
}
