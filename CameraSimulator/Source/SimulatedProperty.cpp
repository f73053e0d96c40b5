/*
 * Checks a simulated property table against the size limits of its wire messages, and compares
 * properties by their descriptor part or their state part. ValidatePropertyTable runs Validate on
 * each property, which checks the value, every attribute and where each text falls, and it also
 * rejects an id seen before. The first failure throws std::invalid_argument naming the property
 * id.
 */
#include "SimulatedProperty.h"

#include "PropertyMessages.h"

#include <set>
#include <stdexcept>
#include <string>

namespace Quon {
namespace Simulator {

namespace {

// The value bytes must fit a 16-bit length and the text an 8-bit one.
void CheckEntry(const ValueEntry& entry, std::uint32_t id, const char* what)
{
    if (entry.value.bytes.size() > 0xFFFF || entry.text.size() > 0xFF)
        throw std::invalid_argument("property " + std::to_string(id) + ": " + what +
                                    " has more than 65535 value bytes or 255 text bytes");
}

} // namespace

// Returns the first attribute of this kind whose value has the property's own type. An attribute
// of the right kind but another type is passed over, and nullptr means none matches.
const ValueEntry* SimulatedProperty::FindAttribute(std::uint8_t kind) const
{
    for (const PropertyAttribute& attribute : attributes)
        if (attribute.kind == kind && attribute.entry.value.type == type)
            return &attribute.entry;
    return nullptr;
}

bool SimulatedProperty::DescriptorDiffers(const SimulatedProperty& other) const
{
    return id != other.id || type != other.type || descriptorFlags != other.descriptorFlags ||
           displayIndex != other.displayIndex || userLevel != other.userLevel || texts != other.texts ||
           attributes != other.attributes;
}

// Leaves the descriptor fields out, so a changed value or state flag alone makes this true.
bool SimulatedProperty::StateDiffers(const SimulatedProperty& other) const
{
    return id != other.id || stateFlags != other.stateFlags || value != other.value;
}

void SimulatedProperty::Validate() const
{
    CheckEntry(value, id, "the value");
    if (attributes.size() > 0xFFFF)
        throw std::invalid_argument("property " + std::to_string(id) + ": more than 65535 attributes");
    for (const PropertyAttribute& attribute : attributes) {
        CheckEntry(attribute.entry, id, "an attribute");
        if (PropertyMessages::AttributeRecordSize(attribute) > 0xFFFF)
            throw std::invalid_argument("property " + std::to_string(id) + ": an attribute record above 65535 bytes");
    }
    // Every text must start within the first 65535 bytes of the descriptor message.
    std::size_t position = PropertyMessages::TextsOffset(*this);
    for (const std::string& text : texts) {
        // Empty texts are not checked, so only a nonempty text must start at or before offset
        // 65535: one starting at 65535 passes, one at 65536 throws.
        if (!text.empty() && (position > 0xFFFF || text.size() > 0xFFFF))
            throw std::invalid_argument("property " + std::to_string(id) + ": texts beyond 65535 bytes");
        position += text.size();
    }
}

void ValidatePropertyTable(const std::vector<SimulatedProperty>& properties)
{
    std::set<std::uint32_t> ids;
    for (const SimulatedProperty& property : properties) {
        property.Validate();
        // insert returns false in second for an id already in the set, which marks the duplicate.
        if (!ids.insert(property.id).second)
            throw std::invalid_argument("property " + std::to_string(property.id) + " is in the table twice");
    }
}

} // namespace Simulator
} // namespace Quon
