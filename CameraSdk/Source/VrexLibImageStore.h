#pragma once
// VrexLibImageStore: what the camera transport keeps per open camera between the camera's
// delivery threads and the client threads that wait: the queue of finished images, whether
// image receiving is on, the newest live-view image, the wake counts of both waits and the time
// of the last progress event. The transport adds a camera when it opens it and removes it when
// it closes it; anything that arrives for a camera not (or no longer) in the store is dropped,
// so a late arrival leaves nothing behind for a dead id.
//
// A wait remembers the camera's wake count when it begins and ends when the count moves (a
// wake), when the camera leaves the store (a close) or when its object arrives. Counts, queues
// and the membership are all read under the mutex that the two condition variables use, so no
// wake-up can fall between a wait's test and its sleep. One mutex guards everything: the store
// is one of the transport's map locks and is taken through OneLockGuard; nothing outside the
// store is called while it is held.
//
// Images are kept by their pool buffer handle: handing one out moves the handle into the
// releaser that goes with it, so the buffer returns to its pool when the client releases the
// image, whenever that is. Live-view images are shared byte arrays, released the same way.

#include "VrexImageReceivePackage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class VrexLibImageStore {
public:
    using LiveViewBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    // The outcome of a wait, as the transport reports it.
    enum EnumWaitResult {
        kWait_Taken,
        kWait_TimedOut,
        kWait_Woken,     // by a wake, a disable or the camera's close
        kWait_NotOpen,   // the camera was not in the store when the wait began
    };

    VrexLibImageStore() = default;
    VrexLibImageStore(const VrexLibImageStore&) = delete;
    VrexLibImageStore& operator=(const VrexLibImageStore&) = delete;

    void AddCamera(std::int32_t cameraId);
    // Drops what the camera still holds (queued images go back to their pools) and ends its
    // waits.
    void RemoveCamera(std::int32_t cameraId);

    // Switches receiving on; false when it was on already or the camera is not in the store.
    // Creates the image queue when the camera has none.
    bool StartReceiving(std::int32_t cameraId);
    // Switches receiving off and ends the image wait; the queue and its images stay.
    void StopReceiving(std::int32_t cameraId);
    // Whether an image waits in the camera's queue.
    bool HasImage(std::int32_t cameraId);
    // Appends the image when the camera has a queue; false when it was dropped.
    bool AddImage(std::int32_t cameraId, const Quon::Vrex::ImageReceivePackage& image);
    // Takes the oldest image. A wait on a camera without a queue creates one (and says so through
    // createdQueue). timeoutMs 0 waits without limit.
    EnumWaitResult WaitForImage(std::int32_t cameraId, std::uint32_t timeoutMs,
                                Quon::Vrex::ImageReceivePackage& image, bool& createdQueue);

    // Makes the bytes the camera's newest live-view image, in place of any earlier one; false
    // when the camera is not in the store.
    bool SetLiveViewImage(std::int32_t cameraId, LiveViewBytes bytes);
    // Whether a live-view image waits to be taken.
    bool HasLiveViewImage(std::int32_t cameraId);
    // Takes the newest live-view image.
    EnumWaitResult WaitForLiveViewImage(std::int32_t cameraId, std::uint32_t timeoutMs, LiveViewBytes& bytes);

    void WakeImageWaiter(std::int32_t cameraId);
    void WakeLiveViewWaiter(std::int32_t cameraId);

    // Whether a progress update at nowNs (monotonic nanoseconds) is to be posted: the first of a
    // camera always, later ones only when minimumGapNs have passed since the last one posted.
    bool PassProgress(std::int32_t cameraId, std::int64_t nowNs, std::int64_t minimumGapNs);

private:
    struct CameraImages {
        bool hasQueue = false;
        bool receiving = false;
        std::deque<Quon::Vrex::ImageReceivePackage> images;
        std::uint64_t imageWakes = 0;
        LiveViewBytes newestLiveView;
        std::uint64_t liveViewWakes = 0;
        bool progressPosted = false;
        std::int64_t lastProgressNs = 0;
    };
    using Clock = std::chrono::steady_clock;

    // Waits under the lock until `ready` holds or the camera's wake count (read by `wakes`)
    // moves, the camera leaves the store or the time runs out. kWait_Taken means `ready` held.
    template <typename Ready, typename Wakes>
    EnumWaitResult Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                        std::int32_t cameraId, std::uint32_t timeoutMs, Ready ready, Wakes wakes);

    std::mutex m_mutex;
    std::condition_variable m_imageCondition;
    std::condition_variable m_liveViewCondition;
    std::map<std::int32_t, CameraImages> m_cameras;
};
