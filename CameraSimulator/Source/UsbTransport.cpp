/*
 * Exposes each bulk OUT/IN pipe pair of a virtual USB device as a byte stream. Start attaches the
 * device, and StartLinks gives the sink one UsbByteStream per bulk OUT pipe whose IN partner
 * exists, or for pipe 0x01 alone when the description has no alternate settings. A stream reads
 * host writes from its OUT pipe and queues its own writes as transfers on the IN pipe. All streams
 * of one attachment share one token. Setting it through Shutdown, Detach or Reattach ends them
 * all, and Reattach makes a fresh token for the streams it hands out.
 */
#include "UsbTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Quon {
namespace Simulator {

using Platform::Win32Posix::EnumVirtualUsbOutMode;
using Platform::Win32Posix::VirtualUsbPipeCounters;

namespace {

// The direction bit of an endpoint address: an IN pipe's id is its OUT pipe's id with this bit
// set, so 0x01 pairs with 0x81.
constexpr UCHAR kInDirection = 0x80;
// A detach that does not come through the transport is noticed after at most this long.
constexpr DWORD kAttachmentCheckMs = 100;

// Keeps characters below 0x80 and turns every other character into '?', one byte per character;
// used only in descriptions.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += c < 0x80 ? char(c) : '?';
    return narrow;
}

} // namespace

UsbByteStream::UsbByteStream(std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> device, UCHAR outPipe,
                             std::shared_ptr<std::atomic<bool>> attachmentGone)
    : m_device(std::move(device)),
      m_outPipe(outPipe),
      m_inPipe(UCHAR(outPipe | kInDirection)),
      m_attachmentGone(std::move(attachmentGone))
{
    m_device->SetOutMode(m_outPipe, EnumVirtualUsbOutMode::kHoldPending);
}

// Blocks until a host transfer is buffered or the link is gone, then copies buffered transfers in
// arrival order until capacity is full. Returns 0 when the link is gone with nothing buffered.
std::size_t UsbByteStream::Read(void* buffer, std::size_t capacity)
{
    while (m_received.empty()) {
        if (IsGone())
            return 0;
        TakeHostWrites();
    }
    std::size_t copied = 0;
    while (copied < capacity && !m_received.empty()) {
        const std::vector<UCHAR>& front = m_received.front();
        // m_receivedOffset is how much of the front transfer earlier reads took: with a 10-byte
        // transfer, offset 4 and capacity 3, bytes 4 to 6 are copied and the offset becomes 7.
        const std::size_t count = std::min(capacity - copied, front.size() - m_receivedOffset);
        std::memcpy(static_cast<UCHAR*>(buffer) + copied, front.data() + m_receivedOffset, count);
        copied += count;
        m_receivedOffset += count;
        if (m_receivedOffset == front.size()) {
            m_received.pop_front();
            m_receivedOffset = 0;
        }
    }
    return copied;
}

bool UsbByteStream::TakeHostWrites()
{
    // Writes may also have been recorded before the pipe was switched to holding them.
    m_device->CompletePendingWrites(m_outPipe);
    for (std::vector<UCHAR>& transfer : m_device->TakeOutTransfers(m_outPipe))
        if (!transfer.empty())
            m_received.push_back(std::move(transfer));
    if (!m_received.empty())
        return true;
    const std::shared_ptr<std::atomic<bool>> gone = m_attachmentGone;
    return m_device->WaitForPipe(
        m_outPipe, [gone](const VirtualUsbPipeCounters& counters) { return counters.pendingWrites > 0 || *gone; },
        kAttachmentCheckMs);
}

bool UsbByteStream::Write(const ConstBuffer* parts, std::size_t count)
{
    if (IsGone())
        return false;
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += parts[i].size;
    std::vector<UCHAR> transfer;
    transfer.reserve(size);
    for (std::size_t i = 0; i < count; ++i) {
        const UCHAR* data = static_cast<const UCHAR*>(parts[i].data);
        transfer.insert(transfer.end(), data, data + parts[i].size);
    }
    m_device->QueueInTransfer(m_inPipe, std::move(transfer));
    return true;
}

void UsbByteStream::Shutdown(EnumDropMode)
{
    // Only while its own attachment lasts: a link that ended earlier must not unplug the
    // device once it is attached again. The token is set before the detach, whose completions
    // wake a reader waiting on the pipe.
    if (!m_attachmentGone->exchange(true))
        m_device->Detach();
}

std::string UsbByteStream::Description() const
{
    char pipe[8];
    std::snprintf(pipe, sizeof(pipe), "0x%02X", m_outPipe);
    return "usb " + Narrow(m_device->InstanceId()) + " pipe " + pipe;
}

LinkLocation UsbByteStream::Location() const
{
    LinkLocation location;
    location.transportType = kChannelTransport_Usb;
    location.usbEndpoint = m_outPipe;
    return location;
}

// The attachment check also catches a device unplugged without going through the transport.
bool UsbByteStream::IsGone() const
{
    return *m_attachmentGone || !m_device->IsAttached();
}

UsbTransport::UsbTransport(Platform::Win32Posix::VirtualUsbDeviceDescription description)
    : m_description(std::move(description))
{
}

UsbTransport::~UsbTransport()
{
    Stop();
}

// Only one Start is allowed, and m_device stays set after Stop, so a later Start also throws. The
// sink is kept for Reattach. It runs with m_mutex held, so it must not call back into this
// transport's locking methods.
void UsbTransport::Start(StreamSink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_device)
        throw std::logic_error("UsbTransport already started");
    m_sink = std::move(sink);
    m_device = Platform::Win32Posix::VirtualUsbBus::Attach(m_description);
    StartLinks();
}

void UsbTransport::Stop()
{
    Detach();
}

std::string UsbTransport::Description() const
{
    const std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> device = Device();
    return "usb " + (device ? Narrow(device->InstanceId()) : std::string("(not attached)"));
}

void UsbTransport::Detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        return;
    *m_attachmentGone = true;
    m_device->Detach();
}

void UsbTransport::Reattach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        throw std::logic_error("UsbTransport not started");
    if (m_device->IsAttached())
        return;
    // The device may have been detached without the transport; the old links end all the same.
    *m_attachmentGone = true;
    m_device->Reattach();
    StartLinks();
}

std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> UsbTransport::Device() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device;
}

// Runs with m_mutex held and m_device set. Only the first alternate setting is searched: with bulk
// pipes 0x01, 0x81 and 0x02, only 0x01 gets a stream, because 0x82 is missing.
void UsbTransport::StartLinks()
{
    m_attachmentGone = std::make_shared<std::atomic<bool>>(false);
    std::vector<UCHAR> outPipes = {0x01};
    if (!m_description.alternateSettings.empty()) {
        outPipes.clear();
        const auto& pipes = m_description.alternateSettings.front().pipes;
        for (const auto& pipe : pipes) {
            const bool isBulkOut = pipe.type == UsbdPipeTypeBulk && (pipe.id & kInDirection) == 0;
            const bool hasIn = std::any_of(pipes.begin(), pipes.end(), [&](const auto& other) {
                return other.type == UsbdPipeTypeBulk && other.id == (pipe.id | kInDirection);
            });
            if (isBulkOut && hasIn)
                outPipes.push_back(pipe.id);
        }
    }
    for (const UCHAR outPipe : outPipes)
        m_sink(std::make_unique<UsbByteStream>(m_device, outPipe, m_attachmentGone));
}

} // namespace Simulator
} // namespace Quon
