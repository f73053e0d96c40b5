#pragma once
// CameraSpecification: one record of the camera list as the camera transport fills it. Its
// texts are IStrings that the Vector holding the records releases.

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

class IString;

struct CameraSpecification {
    std::uint32_t m_connectionType = 0; // 1 USB, 4 TCP
    IString* m_name = nullptr;
    IString* m_serialNumber = nullptr;
    IString* m_ipAddress = nullptr;
    bool m_open = false;
};

// Releases the three texts and leaves the record without them.
void ReleaseTexts(CameraSpecification& camera);
// A record owns nothing itself; the Vector that holds it releases its texts.
inline void HandOverTexts(const CameraSpecification&) {}

} // namespace CameraSdkC
} // namespace Quon
