/*
 * Sets up a simulated camera that a camera object can reach, either over a loopback TCP port or,
 * off Windows, as a device on a virtual USB bus, and records everything a Vrex::Camera hands its
 * owner. SimulatedCameraSite owns the simulator, builds the moniker in its constructor and stops
 * the simulator when it is destroyed; between those two points, DropLinks and Reattach cut and
 * restore the links. The CameraRecorder callbacks installed by Attach append to shared vectors
 * under one mutex and wake a condition variable, and each WaitFor method blocks until a predicate
 * over that state holds or its timeout passes. The remaining helpers do three things: serialize
 * channel descriptors low byte first, count the allocator's live buffers, and count thread start
 * and exit lines in a log.
 */
#include "CameraTestSupport.h"

#include "QuonUniversalProgressTask.h"
#include "QuonUniversalUniversalError.h"
#include "SimulatedContent.h"
#include "VrexImageTransferReceiver.h"
#include "VrexLiveViewImage.h"
#ifndef _WIN32
#include "UsbTransport.h"
#endif

#include <algorithm>
#include <stdexcept>

namespace Quon {
namespace Test {

namespace {

namespace Content = Simulator::SimulatedContent;

// Compares each byte with the simulator's expected content for image `number` at that offset.
// Returns the offset of the first mismatch, or -1 when all `size` bytes match, which includes the
// case where size is 0.
std::int64_t FirstWrongByte(const unsigned char* data, std::uint64_t size, std::uint32_t number)
{
    for (std::uint64_t i = 0; i < size; ++i) {
        if (data[i] != Content::ImageByte(number, i))
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Appends sizeof(T) bytes of `value`, low byte first; for example, Put<std::uint16_t>(0x0102)
// appends 0x02 and then 0x01. Widening to 64 bits before the shift keeps every shift of up to 56
// bits defined for any T of up to 8 bytes.
template <typename T>
void Put(std::vector<std::uint8_t>& bytes, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
}

} // namespace

// SimulatedCameraSite ----------------------------------------------------------------------------

SimulatedCameraSite::SimulatedCameraSite(EnumLinkKind kind, const Simulator::SimulatorConfig& config)
    : m_kind(kind), m_camera(config)
{
    // The USB path builds a device description with one alternate setting that holds the four bulk
    // pipes.
    if (kind == kLink_Usb) {
#ifdef _WIN32
        // On Windows, asking for a USB site throws from the constructor, so no site object exists
        // afterwards.
        throw std::logic_error("the virtual USB bus exists on Linux only");
#else
        Platform::Win32Posix::VirtualUsbDeviceDescription description = UsbCameraDescription();
        // Two pairs of bulk pipes, as the maker's cameras have: endpoint 2 carries 4.2 in the
        // channel list the host uses for cameras without one of their own.
        Platform::Win32Posix::VirtualUsbAlternateSetting setting;
        for (const UCHAR id : {0x01, 0x81, 0x02, 0x82}) {
            Platform::Win32Posix::VirtualUsbPipe pipe;
            pipe.id = id;
            setting.pipes.push_back(pipe);
        }
        description.alternateSettings.push_back(setting);
        // m_usb keeps the transport the simulator returns, so that DropLinks and Reattach can
        // unplug and replug it; the moniker is derived from that transport's device.
        m_usb = &m_camera.AttachUsb(description);
        m_moniker = UsbMoniker(*m_usb->Device());
#endif
    } else {
        // The moniker names the port that ListenTcp returns, not the 0 that was passed in.
        m_moniker = SimulatedCameraLink::LoopbackMoniker(m_camera.ListenTcp("127.0.0.1", 0));
    }
}

SimulatedCameraSite::~SimulatedCameraSite()
{
    // Stops the simulator before m_camera and the other members are destroyed.
    m_camera.Stop();
}

std::uint16_t SimulatedCameraSite::ListenOnAnotherPort()
{
    return m_camera.ListenTcp("127.0.0.1", 0);
}

void SimulatedCameraSite::DropLinks(Simulator::EnumDropMode mode)
{
#ifndef _WIN32
    // On USB, one detach ends the whole link, so the per-connection bookkeeping below is skipped.
    if (m_kind == kLink_Usb) {
        m_usb->Detach();
        return;
    }
#endif
    // Works on a snapshot of the activity record. Only connections that were accepted and are not
    // yet listed in connectionsEnded get dropped with `mode`, so no connection is dropped twice.
    const Simulator::ActivityRecord record = m_camera.Record();
    for (const std::uint32_t connection : record.connectionsAccepted) {
        if (std::find(record.connectionsEnded.begin(), record.connectionsEnded.end(), connection) ==
            record.connectionsEnded.end())
            m_camera.Drop(connection, mode);
    }
}

void SimulatedCameraSite::Reattach()
{
#ifndef _WIN32
    // Replugs only a detached USB device; on an attached device or on TCP, the call does nothing.
    if (m_kind == kLink_Usb && !m_usb->Device()->IsAttached())
        m_usb->Reattach();
#endif
}

// The header is 20 bytes (4+1+1+2+8+1+1+2) and each descriptor is 16 bytes, all written low byte
// first by Put.
std::vector<std::uint8_t> ChannelListReply(const std::vector<Simulator::ChannelDescriptor>& channels)
{
    const std::uint32_t headerSize = 20;
    const std::uint32_t descriptorSize = 16;
    std::vector<std::uint8_t> reply;
    Put<std::uint32_t>(reply, 0x44332211u);
    Put<std::uint8_t>(reply, 0x64);
    Put<std::uint8_t>(reply, 0x82);
    Put<std::uint16_t>(reply, headerSize);
    // The total length is the header plus 16 bytes per channel; for example, two channels give 20
    // + 32 = 52.
    Put<std::uint64_t>(reply, headerSize + descriptorSize * channels.size());
    // The channel count is written as a single byte.
    Put<std::uint8_t>(reply, static_cast<std::uint8_t>(channels.size()));
    Put<std::uint8_t>(reply, 0);
    Put<std::uint16_t>(reply, 0);
    for (const Simulator::ChannelDescriptor& channel : channels) {
        Put<std::uint16_t>(reply, descriptorSize);
        Put<std::uint8_t>(reply, channel.transportType);
        Put<std::uint8_t>(reply, channel.channel);
        Put<std::uint8_t>(reply, channel.subChannel);
        Put<std::uint8_t>(reply, channel.majorVersionMin);
        Put<std::uint8_t>(reply, channel.majorVersionMax);
        Put<std::uint8_t>(reply, 0);
        Put<std::uint32_t>(reply, channel.flags);
        // The last 4 bytes of a descriptor depend on its transport: for USB, the endpoint, the
        // burst flag and 2 bytes of padding; otherwise, the TCP port and 2 bytes of padding.
        // Either way every descriptor stays 16 bytes long.
        if (channel.transportType == Simulator::kChannelTransport_Usb) {
            Put<std::uint8_t>(reply, channel.usbEndpoint);
            Put<std::uint8_t>(reply, channel.usbBurstIn ? 1 : 0);
            Put<std::uint16_t>(reply, 0);
        } else {
            Put<std::uint16_t>(reply, channel.tcpPort);
            Put<std::uint16_t>(reply, 0);
        }
    }
    return reply;
}

// CameraRecorder ---------------------------------------------------------------------------------

void CameraRecorder::Attach(Vrex::Camera& camera)
{
    // Every receiver captures `this`, so the recorder must outlive any call the camera makes into
    // these lambdas.
    camera.SetNotifyReceiver([this](Vrex::Camera::EnumNotify code, const void* data) { OnNotify(code, data); });
    camera.SetImageReceiver([this](Vrex::ImageReceivePackage& package) { OnImage(package); });
    camera.SetImageDataReceiver([this](Vrex::Camera::EnumImageType type, std::uint32_t id, const void* data,
                                       std::uint32_t size, const wchar_t* name) {
        OnImageData(type, id, data, size, name);
    });
    camera.SetProgressReceiver([this](const Universal::ProgressTask& task) { OnProgress(task); });
}

void CameraRecorder::KeepImages(bool keep)
{
    // Takes the same mutex that OnImage holds while it reads m_keep.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_keep = keep;
}

void CameraRecorder::OnNotify(Vrex::Camera::EnumNotify code, const void* data)
{
    // Codes not listed in the switch keep an empty id list and a value of 0.
    Notification notification{code, {}, 0};
    switch (code) {
    case Vrex::Camera::kNotify_PropertyAdded:
    case Vrex::Camera::kNotify_PropertyRemoved:
    case Vrex::Camera::kNotify_PropertyDescriptorChange:
    case Vrex::Camera::kNotify_PropertyStateChange:
        // For the property codes, `data` points at a vector of property ids, which is copied into
        // the record.
        notification.propertyIds = *static_cast<const std::vector<unsigned int>*>(data);
        break;
    case Vrex::Camera::kNotify_TransferStatusChange:
        // For a transfer status change, `data` points at a TransferStatus, and only its enable
        // flag is kept.
        notification.value = static_cast<const Vrex::ImageTransferReceiver::TransferStatus*>(data)->enabled;
        break;
    case Vrex::Camera::kNotify_LiveViewStateChange:
        // For a live-view state change, the value travels in the pointer itself and nothing is
        // dereferenced.
        notification.value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
        break;
    default:
        break;
    }
    // Decoding happens before the lock is taken; notify_all wakes every waiter, and each one
    // re-checks its own predicate.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_notifications.push_back(notification);
    m_changed.notify_all();
}

void CameraRecorder::OnImage(Vrex::ImageReceivePackage& package)
{
    // The content is checked as it arrives, and only the offset of the first mismatch is stored,
    // so assertions made later do not need the buffer.
    const Image image{package.imageId, package.fileName.GetString(), package.size,
                      FirstWrongByte(package.buffer.GetData(), package.size, package.imageId)};
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_images.push_back(image);
    // A copy of the package in m_kept keeps its buffer held until TakeKept hands it over.
    if (m_keep)
        m_kept.push_back(package);
    m_changed.notify_all();
}

void CameraRecorder::OnImageData(Vrex::Camera::EnumImageType type, std::uint32_t id, const void* data,
                                 std::uint32_t size, const wchar_t*)
{
    // Data that is not live view is neither checked nor recorded.
    if (type != Vrex::Camera::kImageType_LiveView)
        return;
    Frame frame{id, false};
    Vrex::LiveViewImage image;
    image.Attach(static_cast<const std::uint8_t*>(data), size, false);
    // A frame is valid only if Validate passes and the frame number inside its data equals `id`. A
    // UniversalError from validation leaves valid false, but the frame is still recorded.
    try {
        image.Validate();
        frame.valid = image.GetFrameNumber() == id;
    } catch (const Universal::UniversalError&) {
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(frame);
    m_changed.notify_all();
}

void CameraRecorder::OnProgress(const Universal::ProgressTask& task)
{
    // Only completed tasks are counted, so a task that reports progress several times adds at most
    // one per completion report.
    if (!task.IsCompleted())
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_completedTasks;
    m_changed.notify_all();
}

std::vector<CameraRecorder::Notification> CameraRecorder::Notifications() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifications;
}

std::size_t CameraRecorder::Count(Vrex::Camera::EnumNotify code) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_notifications.begin(), m_notifications.end(),
                                                  [code](const Notification& n) { return n.code == code; }));
}

std::vector<CameraRecorder::Image> CameraRecorder::Images() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_images;
}

std::vector<CameraRecorder::Frame> CameraRecorder::Frames() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::size_t CameraRecorder::CompletedProgressTasks() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_completedTasks;
}

std::vector<Vrex::ImageReceivePackage> CameraRecorder::TakeKept()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Moves the kept packages out to the caller; images kept later are appended to m_kept again.
    return std::move(m_kept);
}

bool CameraRecorder::WaitLocked(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is evaluated under the lock before the first wait and after every wake. The
    // call returns true at once if the predicate already holds, and returns false only if it still
    // fails when the timeout expires.
    return m_changed.wait_for(lock, timeout, condition);
}

bool CameraRecorder::WaitForNotification(Vrex::Camera::EnumNotify code, std::size_t count,
                                         std::chrono::milliseconds timeout) const
{
    // Counts every notification recorded so far, including those that arrived before the call,
    // against `count`.
    return WaitLocked(
        [&] {
            return static_cast<std::size_t>(std::count_if(m_notifications.begin(), m_notifications.end(),
                                                          [code](const Notification& n) { return n.code == code; })) >=
                   count;
        },
        timeout);
}

bool CameraRecorder::WaitForNotification(const std::function<bool(const Notification&)>& match,
                                         std::chrono::milliseconds timeout) const
{
    // True as soon as any recorded notification, earlier ones included, satisfies `match`.
    return WaitLocked([&] { return std::any_of(m_notifications.begin(), m_notifications.end(), match); }, timeout);
}

bool CameraRecorder::WaitForImages(std::size_t count, std::chrono::milliseconds timeout) const
{
    return WaitLocked([&] { return m_images.size() >= count; }, timeout);
}

bool CameraRecorder::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    return WaitLocked([&] { return m_frames.size() >= count; }, timeout);
}

bool CameraRecorder::WaitForCompletedProgressTasks(std::size_t count, std::chrono::milliseconds timeout) const
{
    return WaitLocked([&] { return m_completedTasks >= count; }, timeout);
}

// OutstandingBufferAllocator ------------------------------------------------------------------------------

unsigned char* OutstandingBufferAllocator::Allocate(std::uint32_t count)
{
    // If new[] throws, the counter is never incremented, so m_outstanding counts only buffers
    // actually handed out.
    unsigned char* buffer = new unsigned char[count];
    ++m_outstanding;
    return buffer;
}

void OutstandingBufferAllocator::Free(unsigned char* pointer)
{
    // Freeing null leaves the count unchanged.
    if (pointer == nullptr)
        return;
    --m_outstanding;
    delete[] pointer;
}

std::int64_t RunningThreads(const LogCapture& log)
{
    // The result is the number of log lines with ") started [" minus the number with ") exited [";
    // for example, 5 starts and 3 exits give 2.
    return static_cast<std::int64_t>(log.Count(L") started [")) - static_cast<std::int64_t>(log.Count(L") exited ["));
}

} // namespace Test
} // namespace Quon
