#include "VrexEnumerationChannelDescriptor.h"

#include "VrexChannelTransport.h"

namespace Quon {
namespace Vrex {
namespace Enumeration {

void UsbChannelDescriptor::ApplyToTransport(ChannelTransport& transport) const
{
    // A TCP pipe ignores it.
    transport.SetUsbBurstIn(enableBurstIn);
}

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
