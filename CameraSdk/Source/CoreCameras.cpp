/*
 * These are the core's camera functions, each of which reaches the SDK's camera transport and
 * returns its code. Most go through CallTransport. GetCameraList fetches the Sdk itself so that it
 * can also check for the object factory before the transport runs.
 */
#include "CoreCameras.h"

#include "CoreLiveView.h"
#include "CoreTransportCall.h"
#include "SdkLog.h"

namespace Quon {
namespace CameraSdkC {

int GetCameraList(IVector<CameraSpecification>& cameras)
{
    static const char* const kName = "Quon::CameraSdkC::GetCameraList";
    // A null Sdk is reported by recording the thread's last error again under this function's
    // name.
    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    if (!sdk) {
        return ReReport(kName);
    }
    // The transport makes the records' texts through the factory.
    if (!sdk->GetFactory()) {
        return SetError(-4, "No ABIFactory registered", kName);
    }
    return sdk->GetTransport().GetCameraList(cameras);
}

int OpenUsbCamera(std::uint32_t& cameraId, const char* name, const char* authenticationCode)
{
    return CallTransport("Quon::CameraSdkC::OpenUsbCamera", [&](CameraTransportInterface& transport) {
        return transport.OpenUsbCamera(cameraId, name, authenticationCode);
    });
}

int OpenIpCamera(std::uint32_t& cameraId, const char* ipAddress, const char* authenticationCode,
                 std::uint32_t creator)
{
    static const char* const kName = "Quon::CameraSdkC::OpenIpCamera";
    return CallTransport(kName, [&](CameraTransportInterface& transport) {
        if (!ipAddress || !*ipAddress) {
            return SetError(-15, "Empty or null IP addresss", kName);
        }
        return transport.OpenIpCamera(cameraId, ipAddress, authenticationCode, creator);
    });
}

int CloseCamera(std::uint32_t cameraId)
{
    return CallTransport("Quon::CameraSdkC::CloseCamera", [&](CameraTransportInterface& transport) {
        // The camera must not go on streaming for a camera that is closed.
        if (DisableLiveView(cameraId) != 0) {
            Log(2, "Failed to disable LiveView before closing camera!\n");
        }
        return transport.CloseCamera(cameraId);
    });
}

int IsCameraOpen(std::uint32_t cameraId, bool& open)
{
    static const char* const kName = "Quon::CameraSdkC::IsCameraOpen";
    return CallTransport(kName, [&](CameraTransportInterface& transport) {
        // The transport answers a bool rather than a code. The last error is therefore set to
        // success explicitly, which clears any earlier error text on this thread.
        open = transport.IsCameraOpen(cameraId);
        return SetError(0, "", kName);
    });
}

int GetConnectionType(std::uint32_t cameraId, std::uint32_t& connectionType)
{
    return CallTransport("Quon::CameraSdkC::GetConnectionType", [&](CameraTransportInterface& transport) {
        return transport.GetConnectionType(cameraId, connectionType);
    });
}

} // namespace CameraSdkC
} // namespace Quon
