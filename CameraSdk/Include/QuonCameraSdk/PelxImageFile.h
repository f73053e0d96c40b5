#pragma once
// PelxImageFile: one image file received from a camera. The bytes are the camera transport's
// own buffer, handed over without a copy; copies of the record share them, and the buffer goes
// back to the transport when the last copy goes, also after the camera or the SDK closed.

#include <cstdint>
#include <memory>
#include <string>

namespace Quon {
namespace CameraSdk {

struct PelxImageFile {
    std::uint32_t m_size = 0;                 // bytes of the file
    std::shared_ptr<const std::uint8_t> m_data;
    std::string m_fileName;                   // as the camera named the file
};

} // namespace CameraSdk
} // namespace Quon
