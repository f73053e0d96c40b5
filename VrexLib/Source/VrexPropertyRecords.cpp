#include "VrexPropertyRecords.h"

namespace Quon {
namespace Vrex {
namespace DeviceControl {

namespace {

// What a general-purpose allocator adds to a block (its header and the rounding up to its
// alignment), taken at its largest on the usual 64-bit heaps.
const std::size_t kBlockOverhead = 16;

std::size_t BlockBytes(std::size_t size)
{
    return size == 0 ? 0 : size + kBlockOverhead;
}

std::size_t HeapBytes(const std::string& text)
{
    // Short texts live in the string itself.
    static const std::size_t inlineCapacity = std::string().capacity();
    return text.capacity() > inlineCapacity ? BlockBytes(text.capacity() + 1) : 0;
}

std::size_t HeapBytes(const ValueEntry& entry)
{
    return BlockBytes(static_cast<std::size_t>(entry.value.GetHeapSize())) + HeapBytes(entry.text);
}

std::size_t HeapBytes(const PropertyAttribute& attribute)
{
    return HeapBytes(attribute.value);
}

template <typename Element>
std::size_t HeapBytes(const std::vector<Element>& elements)
{
    std::size_t bytes = BlockBytes(elements.capacity() * sizeof(Element));
    for (const Element& element : elements)
        bytes += HeapBytes(element);
    return bytes;
}

} // namespace

std::size_t HeapBytes(const PropertyDescriptor& descriptor)
{
    std::size_t bytes = HeapBytes(descriptor.valueList) + HeapBytes(descriptor.attributes) +
                        HeapBytes(descriptor.defaultValue) + HeapBytes(descriptor.minimum) +
                        HeapBytes(descriptor.maximum);
    for (const std::string& text : descriptor.texts)
        bytes += HeapBytes(text);
    return bytes;
}

std::size_t HeapBytes(const PropertyState& state)
{
    return HeapBytes(state.value);
}

bool ValueEntry::operator==(const ValueEntry& other) const
{
    return value == other.value && text == other.text && extra == other.extra;
}

bool PropertyAttribute::operator==(const PropertyAttribute& other) const
{
    return kind == other.kind && value == other.value;
}

bool PropertyState::operator==(const PropertyState& other) const
{
    return id == other.id && type == other.type && flags == other.flags && value == other.value;
}

bool PropertyDescriptor::operator==(const PropertyDescriptor& other) const
{
    // The display index and the word are left out: a change in them alone is not announced.
    return id == other.id && type == other.type && flags == other.flags && userLevel == other.userLevel &&
           texts == other.texts && valueList == other.valueList && defaultValue == other.defaultValue &&
           minimum == other.minimum && maximum == other.maximum && attributes == other.attributes;
}

bool Property::operator==(const Property& other) const
{
    return id == other.id && type == other.type && state == other.state && descriptor == other.descriptor;
}

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
