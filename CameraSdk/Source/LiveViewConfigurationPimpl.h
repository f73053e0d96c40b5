#pragma once
// LiveViewConfigurationPimpl: what a LiveViewConfiguration knows of its camera. It names the
// camera by id rather than pointing at it, so that a configuration moved out of its camera
// cannot reach a camera that is gone: the layers below answer for a closed id.

#include <cstdint>

namespace Quon {
namespace CameraSdk {

class LiveViewConfigurationPimpl {
public:
    explicit LiveViewConfigurationPimpl(std::uint32_t cameraId) : m_cameraId(cameraId) {}

    std::uint32_t CameraId() const { return m_cameraId; }

private:
    const std::uint32_t m_cameraId;
};

} // namespace CameraSdk
} // namespace Quon
