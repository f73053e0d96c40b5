#pragma once
// The records of the camera's properties as the device-control agent keeps them: what a property
// is (its descriptor: type, texts, flags, the values it offers, default and range), what it holds
// now (its state: value and flags), and the two together. They are plain values, copied out to
// callers; the property model owns the ones it keeps.
//
// Equality is what the model uses to tell a change: every field counts except, in a descriptor,
// the display index and the 32-bit word, which change nothing a caller can see.

#include "VrexValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Vrex {
namespace DeviceControl {

// One value as the camera offers or reports it, with its display text and a word from the wire
// that is carried and compared but not interpreted.
struct ValueEntry {
    Value value;
    std::string text;
    std::uint32_t extra = 0;

    bool operator==(const ValueEntry& other) const;
    bool operator!=(const ValueEntry& other) const { return !(*this == other); }
};

enum EnumAttributeKind : std::uint32_t {
    kAttribute_ValueListEntry = 1,
    kAttribute_Default = 2,
    kAttribute_Minimum = 3,
    kAttribute_Maximum = 4,
    // An unsigned 32-bit word (value type 6); the descriptor keeps the first one.
    kAttribute_Word = 5,
};

// One attribute of a descriptor as received; kinds other than the above are kept unread.
struct PropertyAttribute {
    std::uint32_t kind = 0;
    ValueEntry value;

    bool operator==(const PropertyAttribute& other) const;
    bool operator!=(const PropertyAttribute& other) const { return !(*this == other); }
};

enum EnumStateFlag : std::uint32_t {
    kStateFlag_NotValid = 0x1,
    kStateFlag_ReadOnly = 0x2,
    kStateFlag_Disabled = 0x4,
    kStateFlag_Known = 0x8,
    kStateFlags_All = 0xF,
};

struct PropertyState {
    std::uint32_t id = 0;
    // The value's type code, as the camera announced it.
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    ValueEntry value;

    bool operator==(const PropertyState& other) const;
    bool operator!=(const PropertyState& other) const { return !(*this == other); }
};

enum EnumDescriptorFlag : std::uint32_t {
    kDescriptorFlag_SelectOnly = 0x1,
    kDescriptorFlag_Hexadecimal = 0x2,
    kDescriptorFlag_RefreshRequired = 0x4,
    kDescriptorFlags_All = 0x7,
};

// Positions of the descriptor's texts; text 1 is carried without a known use.
enum EnumDescriptorText : std::size_t {
    kText_Name = 0,
    kText_Group = 2,
    kText_Unit = 3,
    kText_Description = 4,
    kTextCount = 5,
};

struct PropertyDescriptor {
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t displayIndex = 0;
    std::uint32_t userLevel = 0;
    std::array<std::string, kTextCount> texts;
    // Filled from the attributes whose value type is the descriptor's.
    std::vector<ValueEntry> valueList;
    ValueEntry defaultValue;
    ValueEntry minimum;
    ValueEntry maximum;
    std::uint32_t word = 0;
    // Every attribute as received, also those that fill none of the fields above.
    std::vector<PropertyAttribute> attributes;

    const std::string& Name() const { return texts[kText_Name]; }

    bool operator==(const PropertyDescriptor& other) const;
    bool operator!=(const PropertyDescriptor& other) const { return !(*this == other); }
};

// A property of the camera. It is complete, and visible to callers, once its descriptor and its
// state have come with the same type; until then `type` is 0.
struct Property {
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    PropertyState state;
    PropertyDescriptor descriptor;

    bool IsComplete() const { return type != 0; }

    bool operator==(const Property& other) const;
    bool operator!=(const Property& other) const { return !(*this == other); }
};

// The memory a record owns beyond its own size: the heap blocks of its texts, values and lists,
// each counted with what the allocator adds to a block. A descriptor's attributes take several
// times their bytes on the wire once parsed (a list entry of 12 bytes becomes an attribute and a
// value-list entry of some 150 bytes together), so that a limit in these bytes, unlike one in
// bytes received, bounds what the records really take. Errs high rather than low.
std::size_t HeapBytes(const PropertyDescriptor& descriptor);
std::size_t HeapBytes(const PropertyState& state);

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
