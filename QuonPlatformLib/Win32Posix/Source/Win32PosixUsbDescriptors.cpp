/*
 * Fills the defaults of a virtual USB device description and serialises its device and
 * configuration descriptors into byte vectors, writing 16-bit fields little-endian through
 * AppendWord. CompleteDescription has to run first when the caller gives no settings, because
 * BuildConfigurationDescriptor emits only the settings it is given.
 */
#include "Win32PosixUsbDescriptors.h"

#include <algorithm>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

void AppendWord(std::vector<UCHAR>& bytes, USHORT value)
{
    // Low byte first: 0x0200 is stored as 0x00 then 0x02.
    bytes.push_back(static_cast<UCHAR>(value & 0xFF));
    bytes.push_back(static_cast<UCHAR>(value >> 8));
}

UCHAR EndpointAttributes(USBD_PIPE_TYPE type)
{
    switch (type) {
    case UsbdPipeTypeIsochronous:
        return USB_ENDPOINT_TYPE_ISOCHRONOUS;
    case UsbdPipeTypeBulk:
        return USB_ENDPOINT_TYPE_BULK;
    case UsbdPipeTypeInterrupt:
        return USB_ENDPOINT_TYPE_INTERRUPT;
    default:
        // Any other pipe type, control included, is reported as a control endpoint.
        return USB_ENDPOINT_TYPE_CONTROL;
    }
}

} // namespace

VirtualUsbDeviceDescription CompleteDescription(VirtualUsbDeviceDescription description)
{
    if (description.alternateSettings.empty()) {
        VirtualUsbAlternateSetting setting;
        setting.pipes.push_back(VirtualUsbPipe{0x01, UsbdPipeTypeBulk, 512, 0});
        setting.pipes.push_back(VirtualUsbPipe{0x81, UsbdPipeTypeBulk, 512, 0});
        description.alternateSettings.push_back(setting);
    }
    // A supplied configuration descriptor is kept unchanged, even if it disagrees with the
    // settings.
    if (description.configurationDescriptor.empty())
        description.configurationDescriptor = BuildConfigurationDescriptor(description);
    return description;
}

std::vector<UCHAR> BuildDeviceDescriptor(const VirtualUsbDeviceDescription& description)
{
    std::vector<UCHAR> bytes = {sizeof(USB_DEVICE_DESCRIPTOR), USB_DEVICE_DESCRIPTOR_TYPE};
    // One pipe of 1024 bytes or more in any setting switches the device to the 0x0300 and 9
    // values; otherwise it gets 0x0200 and 64.
    const bool superSpeed = std::any_of(
        description.alternateSettings.begin(), description.alternateSettings.end(),
        [](const VirtualUsbAlternateSetting& setting) {
            return std::any_of(setting.pipes.begin(), setting.pipes.end(),
                               [](const VirtualUsbPipe& pipe) { return pipe.maximumPacketSize >= 1024; });
        });
    AppendWord(bytes, superSpeed ? 0x0300 : 0x0200);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, static_cast<UCHAR>(superSpeed ? 9 : 64)});
    AppendWord(bytes, description.vendorId);
    AppendWord(bytes, description.productId);
    AppendWord(bytes, description.revision);
    bytes.insert(bytes.end(), {1, 2, 3, 1});
    return bytes;
}

std::vector<UCHAR> BuildConfigurationDescriptor(const VirtualUsbDeviceDescription& description)
{
    std::vector<UCHAR> bytes = {sizeof(USB_CONFIGURATION_DESCRIPTOR), USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0,
                                1 /* interfaces */, 1 /* value */, 0, 0x80 /* bus powered */, 50};
    // Every alternate setting becomes one 9-byte interface block carrying its index and pipe
    // count, followed by one 7-byte block per pipe.
    for (size_t number = 0; number < description.alternateSettings.size(); ++number) {
        const VirtualUsbAlternateSetting& setting = description.alternateSettings[number];
        bytes.insert(bytes.end(), {sizeof(USB_INTERFACE_DESCRIPTOR), USB_INTERFACE_DESCRIPTOR_TYPE, 0,
                                   static_cast<UCHAR>(number), static_cast<UCHAR>(setting.pipes.size()),
                                   setting.interfaceClass, setting.interfaceSubClass, setting.interfaceProtocol, 0});
        for (const VirtualUsbPipe& pipe : setting.pipes) {
            bytes.insert(bytes.end(), {sizeof(USB_ENDPOINT_DESCRIPTOR), USB_ENDPOINT_DESCRIPTOR_TYPE, pipe.id,
                                       EndpointAttributes(pipe.type)});
            AppendWord(bytes, pipe.maximumPacketSize);
            bytes.push_back(pipe.interval);
        }
    }
    // The total length is patched in last: for one setting with two pipes it is 9 + 9 + 2*7 = 32,
    // so byte 2 is 32 and byte 3 is 0.
    bytes[2] = static_cast<UCHAR>(bytes.size() & 0xFF);
    bytes[3] = static_cast<UCHAR>(bytes.size() >> 8);
    return bytes;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
