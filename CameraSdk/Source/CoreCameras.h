#pragma once
// The C-style core's camera functions: the list of cameras, opening and closing them, and what
// an open camera tells about itself. Each returns a code of Quon::CameraSdk::ErrorCode and
// leaves it, with its text, as the thread's last error (see CoreError.h). Camera ids are the
// camera transport's, counted from 1 and never used twice in a process.

#include "CameraSpecification.h"
#include "IVector.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

// Fills the list with one record per camera found or open. -4 without an object factory.
int GetCameraList(IVector<CameraSpecification>& cameras);
// A null or empty name opens the first USB camera found.
int OpenUsbCamera(std::uint32_t& cameraId, const char* name, const char* authenticationCode);
// The address is dotted IPv4 text; a null or empty one gives -15 without reaching the
// transport. The creator value travels with the connection to the camera.
int OpenIpCamera(std::uint32_t& cameraId, const char* ipAddress, const char* authenticationCode,
                 std::uint32_t creator);
// Switches live view off first (a failure there is logged and the close goes on).
int CloseCamera(std::uint32_t cameraId);
int IsCameraOpen(std::uint32_t cameraId, bool& open);
// 0 unknown, 1 USB of unknown speed, 2 USB 2.0, 3 USB 3.0, 4 TCP.
int GetConnectionType(std::uint32_t cameraId, std::uint32_t& connectionType);

} // namespace CameraSdkC
} // namespace Quon
