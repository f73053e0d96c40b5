#pragma once
// Test fixtures for the camera object end to end: a simulated camera where a camera object
// finds it (a loopback TCP port, or the virtual USB bus with two pairs of bulk pipes), a recorder
// of everything the camera hands its owner, an allocator that counts the pool buffers still
// allocated, and the count of the library's threads still running.

#include "CameraSimulator.h"
#include "QuonTestLogCapture.h"
#include "SimulatedCameraLink.h"
#include "VrexAllocator.h"
#include "VrexCamera.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Test {

class SimulatedCameraSite {
public:
    SimulatedCameraSite(EnumLinkKind kind, const Simulator::SimulatorConfig& config = Simulator::SimulatorConfig());
    ~SimulatedCameraSite();
    SimulatedCameraSite(const SimulatedCameraSite&) = delete;
    SimulatedCameraSite& operator=(const SimulatedCameraSite&) = delete;

    Simulator::CameraSimulator& Camera() { return m_camera; }
    EnumLinkKind Kind() const { return m_kind; }
    // How the owner opens a camera of this kind: TCP cameras keep their device open.
    bool KeepOpen() const { return m_kind == kLink_Tcp; }
    const Vrex::Transport::DeviceMoniker& Moniker() const { return m_moniker; }
    // The TCP port the moniker names.
    std::uint16_t Port() const { return m_moniker.m_tcp.m_port; }
    // One more listening port of the TCP camera.
    std::uint16_t ListenOnAnotherPort();
    // Ends every link of the camera: with FIN or RST on TCP, by unplugging on USB.
    void DropLinks(Simulator::EnumDropMode mode);
    // After a USB camera was unplugged (by DropLinks or by a transfer fault): plugs it in again.
    void Reattach();

private:
    const EnumLinkKind m_kind;
    Simulator::CameraSimulator m_camera;
    Vrex::Transport::DeviceMoniker m_moniker;
#ifndef _WIN32
    Simulator::UsbTransport* m_usb = nullptr;
#endif
};

// The reply to GetChannelList that names `channels`, for a camera that must name ports known only
// once it listens.
std::vector<std::uint8_t> ChannelListReply(const std::vector<Simulator::ChannelDescriptor>& channels);

// What the camera hands its owner, checked as it arrives; registered with Attach.
class CameraRecorder {
public:
    struct Notification {
        Vrex::Camera::EnumNotify code;
        std::vector<unsigned int> propertyIds;
        // The control value of a live-view state change; the enable flag of a transfer status.
        std::uint32_t value;
    };
    struct Image {
        std::uint32_t id;
        std::wstring name;
        std::uint64_t size;
        std::int64_t firstWrongByte;
    };
    struct Frame {
        std::uint32_t id;
        bool valid;
    };

    // Registers every receiver of the camera with this recorder.
    void Attach(Vrex::Camera& camera);
    // Whether finished images keep their buffers (handles copied) until TakeKept.
    void KeepImages(bool keep);

    std::vector<Notification> Notifications() const;
    std::size_t Count(Vrex::Camera::EnumNotify code) const;
    std::vector<Image> Images() const;
    std::vector<Frame> Frames() const;
    std::size_t CompletedProgressTasks() const;
    std::vector<Vrex::ImageReceivePackage> TakeKept();

    // Each waits up to `timeout` until the recorder holds that many.
    bool WaitForNotification(Vrex::Camera::EnumNotify code, std::size_t count = 1,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Notifications for which `match` holds.
    bool WaitForNotification(const std::function<bool(const Notification&)>& match,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    bool WaitForImages(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    bool WaitForCompletedProgressTasks(std::size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    void OnNotify(Vrex::Camera::EnumNotify code, const void* data);
    void OnImage(Vrex::ImageReceivePackage& package);
    void OnImageData(Vrex::Camera::EnumImageType type, std::uint32_t id, const void* data, std::uint32_t size,
                     const wchar_t* name);
    void OnProgress(const Universal::ProgressTask& task);
    bool WaitLocked(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_keep = false;
    std::vector<Notification> m_notifications;
    std::vector<Image> m_images;
    std::vector<Vrex::ImageReceivePackage> m_kept;
    std::vector<Frame> m_frames;
    std::size_t m_completedTasks = 0;
};

// The heap allocator of the image and live-view pools, counting the buffers not yet freed.
class OutstandingBufferAllocator : public Vrex::IAllocator<unsigned char> {
public:
    unsigned char* Allocate(std::uint32_t count) override;
    void Free(unsigned char* pointer) override;
    std::int64_t Outstanding() const { return m_outstanding; }

private:
    std::atomic<std::int64_t> m_outstanding{0};
};

// The library's threads started and not yet ended since the log capture began.
std::int64_t RunningThreads(const LogCapture& log);

} // namespace Test
} // namespace Quon
