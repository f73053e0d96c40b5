/*
 * Converts the C-style core's property values and specifications, whose texts are IString
 * pointers, into the exported records that hold std::string. FillCoreValue goes the other way for
 * a single value. ProcessGroupLabel rewrites a specification's group in place: a small
 * hand-written matcher finds an indexed word pair, and a new factory string replaces the old group
 * text.
 */
#include "TypesConversion.h"

#include "IString.h"
#include "ObjectFactory.h"
#include "SdkLog.h"
#include "String.h"

#include <string>
#include <string_view>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::PropertyType;

namespace {

std::string TextOf(const IString* text)
{
    // A null IString and a null Text both give an empty string. The length comes from Length, so
    // the text is not cut at an embedded zero byte.
    const char* chars = text ? text->Text() : nullptr;
    return chars ? std::string(chars, text->Length()) : std::string();
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Word characters and white space as the C locale knows them; bytes outside ASCII are neither.
bool IsWordOrSpace(char c)
{
    // The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
    // carriage return.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == ' ' ||
           (c >= '\t' && c <= '\r');
}

// Matches "{", one or more digits, "}" and the longest run (at least one) of word characters
// and white space at the position; gives the run and returns the position after it, or npos.
std::size_t MatchIndexedWord(std::string_view text, std::size_t at, std::string_view& word)
{
    if (at >= text.size() || text[at] != '{') {
        return std::string_view::npos;
    }
    std::size_t i = at + 1;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    // At least one digit and a closing brace are required, so "{}" and "{x}" fail.
    if (i == at + 1 || i >= text.size() || text[i] != '}') {
        return std::string_view::npos;
    }
    const std::size_t wordBegin = ++i;
    while (i < text.size() && IsWordOrSpace(text[i])) {
        ++i;
    }
    // The word must not be empty, so "{2}\" gives npos.
    if (i == wordBegin) {
        return std::string_view::npos;
    }
    word = text.substr(wordBegin, i - wordBegin);
    return i;
}

// Finds the first place in the group text of the form "{2}Exposure\{5}Metering" and gives its
// two words. Neither a word nor an index can hold a brace, so no character is looked at more
// than twice: a label of any length costs at most two passes over it, and no stack.
bool FindIndexedWordPair(std::string_view group, std::string_view& first, std::string_view& second)
{
    // When the first match fails, end is npos and the test below is false at once, so the loop
    // moves on to the next brace. For "A{2}Exposure\{5}Metering", the brace at 1 gives "Exposure",
    // which ends at the backslash at 12. The match at 13 then gives "Metering", and the function
    // returns true.
    for (std::size_t at = group.find('{'); at != std::string_view::npos; at = group.find('{', at + 1)) {
        const std::size_t end = MatchIndexedWord(group, at, first);
        if (end < group.size() && group[end] == '\\' &&
            MatchIndexedWord(group, end + 1, second) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

CameraSdk::PropertyValue TypesConversion(const PropertyValue& value)
{
    CameraSdk::PropertyValue result;
    result.m_type = value.m_type;
    // Types that hold an integer take m_integer here, before the switch, which is why the default
    // branch logs only types that hold no integer.
    if (HoldsInteger(value.m_type)) {
        result.m_integer = value.m_integer;
    }
    switch (value.m_type) {
    case PropertyType::Double: result.m_double = value.m_double; break;
    // The string payload travels in m_text, which is copied below for every type; here it is only
    // checked.
    case PropertyType::String:
        if (!value.m_text) {
            Log(2, "TypesConversion: Unexpected missing string for string-property-type\n");
        }
        break;
    case PropertyType::Point: result.m_point = value.m_point; break;
    case PropertyType::Area: result.m_area = value.m_area; break;
    case PropertyType::AreaFloat: result.m_areaFloat = value.m_areaFloat; break;
    case PropertyType::Rect: result.m_rect = value.m_rect; break;
    case PropertyType::Color:
    case PropertyType::ColorArgb: result.m_color = value.m_color; break;
    case PropertyType::Range: result.m_range = value.m_range; break;
    case PropertyType::RangeFloat: result.m_rangeFloat = value.m_rangeFloat; break;
    default:
        if (!HoldsInteger(value.m_type)) {
            Log(2, "TypesConversion: Unhandled property-type: %u\n", static_cast<unsigned>(value.m_type));
        }
        break;
    }
    result.m_text = TextOf(value.m_text);
    result.m_label = TextOf(value.m_label);
    return result;
}

void FillCoreValue(const CameraSdk::PropertyValue& value, String& text, String& label, PropertyValue& coreValue)
{
    coreValue.m_type = value.m_type;
    // Every payload field is copied whatever the type, so the core value carries the same bytes as
    // the exported one.
    coreValue.m_integer = value.m_integer;
    coreValue.m_double = value.m_double;
    coreValue.m_point = value.m_point;
    coreValue.m_color = value.m_color;
    coreValue.m_area = value.m_area;
    coreValue.m_areaFloat = value.m_areaFloat;
    coreValue.m_rect = value.m_rect;
    coreValue.m_range = value.m_range;
    coreValue.m_rangeFloat = value.m_rangeFloat;
    // An empty exported text makes Set empty the string and return false; the core value still
    // points at that string.
    text.Set(value.m_text.data(), static_cast<std::uint32_t>(value.m_text.size()));
    label.Set(value.m_label.data(), static_cast<std::uint32_t>(value.m_label.size()));
    coreValue.m_text = &text;
    coreValue.m_label = &label;
}

CameraSdk::PropertySpecification TypesConversion(const PropertySpecification& specification)
{
    CameraSdk::PropertySpecification result;
    result.m_id = specification.m_id;
    result.m_value = TypesConversion(specification.m_value);
    result.m_name = TextOf(specification.m_name);
    result.m_group = TextOf(specification.m_group);
    result.m_readOnly = specification.m_readOnly;
    result.m_enabled = specification.m_enabled;
    result.m_userLevel = specification.m_userLevel;
    result.m_selectOnly = specification.m_selectOnly;
    result.m_displayAsHex = specification.m_displayAsHex;
    result.m_refreshRequired = specification.m_refreshRequired;
    result.m_unit = TextOf(specification.m_unit);
    result.m_description = TextOf(specification.m_description);
    result.m_displayIndex = specification.m_displayIndex;
    result.m_default = TypesConversion(specification.m_default);
    result.m_range.m_present = specification.m_rangePresent;
    result.m_range.m_min = TypesConversion(specification.m_min);
    result.m_range.m_max = TypesConversion(specification.m_max);
    // A null list leaves the result's list empty, and null entries are skipped, so the list can be
    // shorter than the core's count.
    if (IVector<PropertyValue>* list = specification.m_valueList) {
        const std::uint32_t count = list->size();
        result.m_valueList.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (const PropertyValue* entry = list->at(static_cast<std::int32_t>(i))) {
                result.m_valueList.push_back(TypesConversion(*entry));
            }
        }
    }
    return result;
}

void ProcessGroupLabel(PropertySpecification& specification, ObjectFactory& factory)
{
    // The matched words are views into this copy, and joined is built from them before the old
    // group is released.
    const std::string group = TextOf(specification.m_group);
    std::string_view first;
    std::string_view second;
    if (!FindIndexedWordPair(group, first, second)) {
        return;
    }
    // Anything before or after the matched pair is dropped. Since a space counts as a word
    // character, "Cam {1}Exposure\{3}Gain tail" becomes "Exposure::Gain tail".
    std::string joined(first);
    joined += "::";
    joined += second;
    // The replacement is made before the old group is released, so a failed CreateString leaves
    // the specification untouched.
    IString* replacement = factory.CreateString();
    if (!replacement) {
        return;
    }
    replacement->Set(joined.data(), static_cast<std::uint32_t>(joined.size()));
    ReleaseString(specification.m_group);
    specification.m_group = replacement;
}

} // namespace CameraSdkC
} // namespace Quon
