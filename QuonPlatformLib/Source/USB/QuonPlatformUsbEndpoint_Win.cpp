/*
 * An endpoint of a Device_Win that starts closed, with its close event set. It takes its timeout
 * policy from the device's GetSettingB once, at construction, so later changes to the device do
 * not affect it. It turns link state and timeouts into status codes or thrown errors.
 */
#include "QuonPlatformUsbEndpoint_Win.h"

#include "QuonPlatformIoStatus.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

namespace Quon {
namespace Platform {
namespace Usb {

using Quon::Universal::ModuleError;

Endpoint_Win::Endpoint_Win(Device_Win& device)
    : m_device(device), m_closeEvent(false), m_outPipeId(0), m_inPipeId(0), m_inMaxPacketSize(0),
      m_returnStatusOnTimeout(device.GetSettingB())
{
    m_closeEvent.Set();
}

Endpoint_Win::~Endpoint_Win() = default;

std::int32_t Endpoint_Win::GetLinkStatus()
{
    // Being closed is checked first, so a closed endpoint reports closed even on a disconnected
    // device.
    if (!IsEndpointOpen())
        return kIoStatus_Closed;
    if (m_device.IsConnected())
        return kIoStatus_Done;
    // A disconnected device gives a status only when the device is set to return one; otherwise
    // this throws.
    if (m_device.GetReturnStatusOnDisconnect())
        return kIoStatus_Disconnected;
    Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorNotConnected), L"USB device.");
}

std::int32_t Endpoint_Win::TimeoutOutcome(const wchar_t* message)
{
    // When statuses are not wanted, a timeout throws kErrorTimeout with the caller's message.
    if (m_returnStatusOnTimeout) {
        Quon::Universal::LogInfo(L"USB timeout.");
        return kIoStatus_TimedOut;
    }
    Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorTimeout, L"USB timeout."), L"%ls", message);
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
