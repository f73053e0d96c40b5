#pragma once
// The messages of the image-transfer class (0x68) in their wire layout: the host switches the
// camera's sending of captured images on or off, grants it storage, and asks for its status; the
// camera answers with its status message (also sent on its own when the status changes).

#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

enum EnumImageTransferMessageType : std::uint8_t {
    kImageTransfer_GetStatus = 0x01,
    kImageTransfer_EnableTransfer = 0x02,
    kImageTransfer_SetHostStorageSize = 0x03,
    kImageTransfer_Status = 0x81,
};

// The storage grant, in MB, with which a host takes every image a camera can make (the SDK's
// grant unless its client sets one). Under a lower grant a camera may keep back an image that
// does not fit.
constexpr std::uint32_t kUnlimitedHostStorageMB = 0xFFFFF;

#pragma pack(push, 1)
struct ImageTransferEnableMessage {
    CommonMessageHeader commonHeader;
    std::uint8_t enable; // 1 enable, 0 disable
    std::uint8_t reserved[3];
};

struct ImageTransferStorageMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t storageMB;
};

struct ImageTransferStatusMessage {
    CommonMessageHeader commonHeader;
    std::uint32_t pendingImages;
    std::uint32_t storageMB;
    std::uint8_t enabled; // non-zero: enabled
    std::uint8_t reserved[3];
};
#pragma pack(pop)

static_assert(sizeof(ImageTransferEnableMessage) == 20, "EnableTransfer is 20 bytes");
static_assert(sizeof(ImageTransferStorageMessage) == 20, "SetHostStorageSize is 20 bytes");
static_assert(sizeof(ImageTransferStatusMessage) == 28, "the status message is 28 bytes");

} // namespace Vrex
} // namespace Quon
