#include "UsbTransport.h"

#include <algorithm>
#include <cstdio>

namespace Quon {
namespace Simulator {

namespace {

const UCHAR kOutPipe = 0x01;
const UCHAR kInPipe = 0x81;
// The device-interface class the camera announces.
const GUID kCameraInterfaceClass = {0x6C1F2B71, 0x3E5A, 0x4D2B, {0x9A, 0x41, 0x52, 0x8E, 0x77, 0x0C, 0x1D, 0x36}};

// Interface paths are ASCII.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

} // namespace

UsbByteStream::UsbByteStream(std::shared_ptr<Platform::Win32Posix::VirtualUsbDevice> device)
    : m_device(std::move(device))
{
    m_device->SetOutHandler(kOutPipe, [this](UCHAR, const UCHAR* data, size_t length) { OnHostWrite(data, length); });
}

UsbByteStream::~UsbByteStream()
{
    Close();
}

void UsbByteStream::OnHostWrite(const std::uint8_t* data, std::size_t length)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fromHost.insert(m_fromHost.end(), data, data + length);
    }
    m_arrived.notify_all();
}

std::size_t UsbByteStream::Read(void* buffer, std::size_t capacity)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrived.wait(lock, [this] { return m_shutdown || !m_fromHost.empty(); });
    if (m_shutdown)
        return 0;
    const std::size_t count = std::min(capacity, m_fromHost.size());
    std::copy_n(m_fromHost.begin(), count, static_cast<std::uint8_t*>(buffer));
    m_fromHost.erase(m_fromHost.begin(), m_fromHost.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

bool UsbByteStream::Write(const ConstBuffer* parts, std::size_t count)
{
    std::vector<UCHAR> transfer;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const UCHAR*>(parts[i].data);
        transfer.insert(transfer.end(), bytes, bytes + parts[i].size);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return false;
    }
    m_device->QueueInTransfer(kInPipe, std::move(transfer));
    return true;
}

void UsbByteStream::Shutdown(EnumDropMode)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return;
        m_shutdown = true;
    }
    m_arrived.notify_all();
    m_device->Detach();
}

void UsbByteStream::Close()
{
    Shutdown(kDropMode_Fin);
    // Host writes after the detach fail on the bus; none can reach this object any more.
    m_device->SetOutMode(kOutPipe, Platform::Win32Posix::EnumVirtualUsbOutMode::kRecord);
}

std::string UsbByteStream::Description() const
{
    return "USB " + Narrow(m_device->InstanceId());
}

UsbTransport::UsbTransport(std::uint16_t vendorId, std::uint16_t productId)
    : m_vendorId(vendorId), m_productId(productId)
{
}

void UsbTransport::Start(StreamSink sink)
{
    Platform::Win32Posix::VirtualUsbDeviceDescription description;
    description.vendorId = m_vendorId;
    description.productId = m_productId;
    description.manufacturer = L"Simulated";
    description.friendlyName = L"Simulated camera";
    description.interfaceClasses.push_back(kCameraInterfaceClass);
    auto device = Platform::Win32Posix::VirtualUsbBus::Attach(description);
    m_interfacePath = Narrow(device->InterfacePath(0));
    sink(std::make_unique<UsbByteStream>(std::move(device)));
}

std::string UsbTransport::Description() const
{
    char ids[32];
    std::snprintf(ids, sizeof(ids), "USB %04X:%04X", m_vendorId, m_productId);
    return ids;
}

} // namespace Simulator
} // namespace Quon
