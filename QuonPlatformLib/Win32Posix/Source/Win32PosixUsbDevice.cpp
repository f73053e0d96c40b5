/*
 * Gives a virtual USB device its identity in the emulated device tree and relays the device side's
 * calls to the pipes of its current or last attachment. Identity strings come from the immutable
 * description and Identity: a composite device reports its function node and function instance id,
 * other devices their top ones. Connect and Disconnect flip m_attached under m_mutex and create or
 * detach a UsbConnection. Pipe calls go through LastPipe, which holds the connection in a
 * shared_ptr while a pipe is used, so they still reach the last attachment after a disconnect.
 * Detach and Reattach defer to the bus singleton, which needs the device to be owned by a
 * shared_ptr.
 */
#include "Win32PosixUsbDevice.h"

#include "Win32PosixGuidText.h"
#include "Win32PosixUsbBus.h"

#include <algorithm>
#include <cwchar>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// Builds a hardware id from the vendor and product ids printed as four or more uppercase hex
// digits. For example, vendor 0x1234, product 0xAB and revision 0x0100 give
// USB\VID_1234&PID_00AB&REV_0100, and &MI_00 is appended for the function of a composite device.
std::wstring IdPart(const VirtualUsbDeviceDescription& description, bool withRevision, bool function)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"USB\\VID_%04X&PID_%04X", description.vendorId, description.productId);
    std::wstring id = text;
    if (withRevision) {
        std::swprintf(text, 64, L"&REV_%04X", description.revision);
        id += text;
    }
    if (function)
        id += L"&MI_00";
    return id;
}

} // namespace

UsbDevice::UsbDevice(const VirtualUsbDeviceDescription& description, Identity identity)
    : m_description(description), m_identity(std::move(identity))
{
}

DWORD UsbDevice::InterfaceNode() const
{
    return m_description.composite ? m_identity.functionNode : m_identity.topNode;
}

std::vector<std::wstring> UsbDevice::HardwareIds() const
{
    // An explicit hardware id in the description replaces both generated ids.
    if (m_description.hardwareId)
        return {*m_description.hardwareId};
    // The most specific id comes first: the one with the revision, then the one without.
    return {IdPart(m_description, true, m_description.composite), IdPart(m_description, false, m_description.composite)};
}

std::wstring UsbDevice::InstanceId() const
{
    return m_description.composite ? m_identity.functionInstanceId : m_identity.topInstanceId;
}

std::wstring UsbDevice::InterfaceSuffix(size_t index) const
{
    // at() throws std::out_of_range for an index past the interface classes.
    const GUID& interfaceClass = m_description.interfaceClasses.at(index);
    std::wstring suffix = L"#" + FormatGuid(interfaceClass, false);
    // A second interface of one class is told apart by a reference text.
    const auto first = m_description.interfaceClasses.begin();
    // Counts the earlier entries that have the same class GUID. For classes A, B, A, index 2 finds
    // one earlier A and gets the formatted GUID plus \ref1, while index 0 gets the formatted GUID
    // alone.
    const size_t earlier = static_cast<size_t>(std::count_if(
        first, first + static_cast<std::ptrdiff_t>(index), [&](const GUID& other) { return SameGuid(other, interfaceClass); }));
    if (earlier > 0)
        suffix += L"\\ref" + std::to_wstring(earlier);
    return suffix;
}

std::wstring UsbDevice::InterfacePath(size_t index) const
{
    std::wstring id = InstanceId();
    // Backslashes of the instance id become '#' so the id forms one path component;
    // NotificationName builds the same text in upper case.
    std::replace(id.begin(), id.end(), L'\\', L'#');
    return L"\\\\?\\" + AsciiLower(id) + InterfaceSuffix(index);
}

std::wstring UsbDevice::NotificationName(size_t index) const
{
    std::wstring id = InstanceId();
    std::replace(id.begin(), id.end(), L'\\', L'#');
    return L"\\\\?\\" + AsciiUpper(id) + InterfaceSuffix(index);
}

std::shared_ptr<UsbConnection> UsbDevice::Connection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A detached device still keeps its last connection for LastPipe, so this check hides it while
    // detached.
    return m_attached ? m_connection : nullptr;
}

bool UsbDevice::Connect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_attached)
        return false;
    // Each attachment gets a fresh connection built from the description; the previous one lives
    // on only while something else holds it.
    m_connection = std::make_shared<UsbConnection>(m_description);
    m_attached = true;
    return true;
}

bool UsbDevice::Disconnect(DWORD error)
{
    std::shared_ptr<UsbConnection> connection;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_attached)
            return false;
        // The flag is cleared under the lock, but the connection's Detach runs after m_mutex is
        // released.
        m_attached = false;
        connection = m_connection;
    }
    connection->Detach(error);
    return true;
}

UsbPipe* UsbDevice::LastPipe(UCHAR pipeId, std::shared_ptr<UsbConnection>& keep) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes the connection even after Disconnect; the caller's `keep` holds it so the returned
        // pipe pointer stays valid for the caller's use.
        keep = m_connection;
    }
    // Null before the first Connect, or when the connection has no pipe with this id.
    return keep ? keep->FindPipe(pipeId) : nullptr;
}

void UsbDevice::QueueInTransfer(UCHAR pipeId, std::vector<UCHAR> data)
{
    std::shared_ptr<UsbConnection> keep;
    if (UsbPipe* pipe = LastPipe(pipeId, keep))
        pipe->QueueInTransfer(std::move(data));
}

void UsbDevice::SetOutMode(UCHAR pipeId, EnumVirtualUsbOutMode mode)
{
    std::shared_ptr<UsbConnection> keep;
    if (UsbPipe* pipe = LastPipe(pipeId, keep))
        pipe->SetOutMode(mode, nullptr);
}

void UsbDevice::SetOutHandler(UCHAR pipeId, OutHandler handler)
{
    std::shared_ptr<UsbConnection> keep;
    if (UsbPipe* pipe = LastPipe(pipeId, keep))
        pipe->SetOutMode(EnumVirtualUsbOutMode::kHandler, std::move(handler));
}

std::vector<std::vector<UCHAR>> UsbDevice::TakeOutTransfers(UCHAR pipeId)
{
    std::shared_ptr<UsbConnection> keep;
    UsbPipe* pipe = LastPipe(pipeId, keep);
    // A missing pipe yields an empty list rather than an error.
    return pipe != nullptr ? pipe->TakeOutTransfers() : std::vector<std::vector<UCHAR>>();
}

void UsbDevice::CompletePendingWrites(UCHAR pipeId)
{
    std::shared_ptr<UsbConnection> keep;
    if (UsbPipe* pipe = LastPipe(pipeId, keep))
        pipe->CompletePendingWrites();
}

void UsbDevice::Detach(DWORD goneError)
{
    // shared_from_this requires that a shared_ptr already owns this device.
    UsbBus::Instance().Detach(shared_from_this(), goneError);
}

void UsbDevice::Reattach()
{
    UsbBus::Instance().Reattach(shared_from_this());
}

bool UsbDevice::IsAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

VirtualUsbPipeCounters UsbDevice::PipeCounters(UCHAR pipeId) const
{
    std::shared_ptr<UsbConnection> keep;
    const UsbPipe* pipe = LastPipe(pipeId, keep);
    return pipe != nullptr ? pipe->Counters() : VirtualUsbPipeCounters();
}

bool UsbDevice::WaitForPipe(UCHAR pipeId, const std::function<bool(const VirtualUsbPipeCounters&)>& predicate,
                            DWORD timeoutMs) const
{
    std::shared_ptr<UsbConnection> keep;
    const UsbPipe* pipe = LastPipe(pipeId, keep);
    // False both on timeout and when there is no such pipe.
    return pipe != nullptr && pipe->WaitFor(predicate, timeoutMs);
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
