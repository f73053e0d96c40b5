/*
 * Renders a property specification as a multi-line report: a title, then one line per member with
 * its heading padded to a common column. Booleans appear as True or False, and values and the
 * range through their own ToString.
 */
#include "QuonCameraSdk/PropertySpecification.h"

#include <iomanip>
#include <sstream>

namespace Quon {
namespace CameraSdk {

std::string PropertyRange::ToString() const
{
    // An absent range gives an empty string, which leaves the Range: line with its heading only.
    if (!m_present) {
        return std::string();
    }
    return "(" + m_min.StringValue() + ", " + m_max.StringValue() + ")";
}

namespace {

// Starts one member's line: a line break, two blanks and the heading padded to 18 characters.
std::ostream& Line(std::ostream& out, const char* heading)
{
    // std::left sticks to the stream, while setw applies only to the heading that follows.
    return out << "\n  " << std::left << std::setw(18) << heading;
}

const char* FlagText(bool flag)
{
    return flag ? "True" : "False";
}

} // namespace

std::string PropertySpecification::ToString() const
{
    std::ostringstream out;
    out << "PropertySpecification:";
    Line(out, "ID:") << m_id;
    Line(out, "Name/String:") << m_name;
    Line(out, "Value:") << m_value.ToString();
    Line(out, "Group:") << m_group;
    Line(out, "Read Only:") << FlagText(m_readOnly);
    Line(out, "Description:") << m_description;
    Line(out, "Enabled:") << FlagText(m_enabled);
    Line(out, "User Level:") << m_userLevel;
    Line(out, "Select Only:") << FlagText(m_selectOnly);
    Line(out, "DisplayAsHex:") << FlagText(m_displayAsHex);
    Line(out, "Refresh Required:") << FlagText(m_refreshRequired);
    Line(out, "Unit:") << m_unit;
    Line(out, "Display Index:") << m_displayIndex;
    Line(out, "Default:") << m_default.ToString();
    Line(out, "Range:") << m_range.ToString();
    // Only the number of values is shown: 1 gives "1 entry", while 0 or 2 give "entries".
    Line(out, "ValueList:") << m_valueList.size() << " entr" << (m_valueList.size() == 1 ? "y" : "ies");
    return out.str();
}

} // namespace CameraSdk
} // namespace Quon
