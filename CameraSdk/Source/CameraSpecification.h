#pragma once
// CameraSpecification: one record of the camera list as the camera transport fills it. Its
// texts are IStrings that it owns and releases when it goes; a copy owns copies of them (see
// CopyString) and a move takes them along, as for core property values.

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

class IString;

struct CameraSpecification {
    CameraSpecification() = default;
    // Copying throws std::exception when a text cannot be copied; the target stays as it was.
    CameraSpecification(const CameraSpecification& other);
    CameraSpecification& operator=(const CameraSpecification& other);
    // The source is left without texts.
    CameraSpecification(CameraSpecification&& other) noexcept;
    CameraSpecification& operator=(CameraSpecification&& other) noexcept;
    ~CameraSpecification();

    std::uint32_t m_connectionType = 0; // 1 USB, 4 TCP
    IString* m_name = nullptr;
    IString* m_serialNumber = nullptr;
    IString* m_ipAddress = nullptr;
    bool m_open = false;

private:
    void TakeFrom(CameraSpecification& other) noexcept;
    void ReleaseTexts() noexcept;
};

} // namespace CameraSdkC
} // namespace Quon
