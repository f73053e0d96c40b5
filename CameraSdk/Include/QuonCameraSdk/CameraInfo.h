#pragma once
// Descriptions of a camera: CameraInfo travels with SDK events, CameraListElement is one entry
// of the list of available cameras. Note the different order of their three texts.

#include <cstdint>
#include <string>

namespace Quon {
namespace CameraSdk {

struct CameraInfo {
    std::uint32_t m_valid = 0;          // 1 when built from a device, 0 in the empty description
    std::uint32_t m_connectionType = 0; // 1 USB, 4 TCP
    std::string m_name;
    std::string m_ipAddress;            // empty for USB cameras
    std::string m_serialNumber;
};

struct CameraListElement {
    std::uint32_t m_connectionType = 0; // 1 USB, 4 TCP
    std::string m_name;
    std::string m_serialNumber;
    std::string m_ipAddress;            // empty for USB cameras
    bool m_open = false;                // the camera is open in this process
};

} // namespace CameraSdk
} // namespace Quon
