#pragma once
// One property of the simulated camera as a test sets it up: its descriptor (type, flags, user
// level, five texts and the attribute records, as the camera describes them on the wire) and
// its state (flags and current value). Plain values; the device-control service keeps copies.

#include "TypedValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Simulator {

enum EnumAttributeKind : std::uint8_t {
    kAttribute_ListEntry = 1, // one value the property offers, with its display text
    kAttribute_Default = 2,
    kAttribute_Minimum = 3,
    kAttribute_Maximum = 4,
    kAttribute_Word = 5, // a 32-bit word (value type 6)
};

enum EnumDescriptorFlag : std::uint32_t {
    kDescriptorFlag_SelectOnly = 1, // only the listed values may be set
    kDescriptorFlag_Hexadecimal = 2,
    kDescriptorFlag_RefreshRequired = 4,
};

enum EnumStateFlag : std::uint32_t {
    kStateFlag_NotValid = 1,
    kStateFlag_ReadOnly = 2,
    kStateFlag_Disabled = 4,
    kStateFlag_Known = 8,
};

// A value with the camera's display text for it and the optional word that follows it on the
// wire.
struct ValueEntry {
    TypedValue value;
    std::string text; // at most 255 bytes
    std::optional<std::uint32_t> extraWord;

    bool operator==(const ValueEntry& other) const
    {
        return value == other.value && text == other.text && extraWord == other.extraWord;
    }
    bool operator!=(const ValueEntry& other) const { return !(*this == other); }
};

struct PropertyAttribute {
    std::uint8_t kind = 0;
    ValueEntry entry;

    bool operator==(const PropertyAttribute& other) const { return kind == other.kind && entry == other.entry; }
};

enum EnumPropertyText {
    kText_Name = 0,
    kText_Text1 = 1,
    kText_Group = 2,
    kText_Unit = 3,
    kText_Description = 4,
};

struct SimulatedProperty {
    std::uint32_t id = 0;
    // Descriptor.
    std::uint8_t type = kValueType_None;
    std::uint32_t descriptorFlags = 0;
    std::uint32_t displayIndex = 0;
    std::uint8_t userLevel = 0;
    std::array<std::string, 5> texts; // indexed by EnumPropertyText
    // Sent in this order; the value list, default, minimum and maximum are attributes too.
    std::vector<PropertyAttribute> attributes;
    // State.
    std::uint32_t stateFlags = 0;
    ValueEntry value;

    // The first attribute of the kind whose value has the property's type; null when none.
    const ValueEntry* FindAttribute(std::uint8_t kind) const;
    // Whether the descriptor or the state part differ.
    bool DescriptorDiffers(const SimulatedProperty& other) const;
    bool StateDiffers(const SimulatedProperty& other) const;
    // Throws std::invalid_argument when a size does not fit its field on the wire.
    void Validate() const;
};

// Validates every property of a table; throws std::invalid_argument also for an id used twice.
void ValidatePropertyTable(const std::vector<SimulatedProperty>& properties);

} // namespace Simulator
} // namespace Quon
