/*
 * Gives the core's property value ownership of its two IString texts, and compares values by type.
 * Copies build new texts through CopyString, while moves hand the pointers over and null them in
 * the source. CopyFields carries every plain member, so each constructor and assignment only has
 * to decide what happens to m_text and m_label. AreEqual uses HoldsInteger to treat all
 * integer-held types as one case before switching over the rest.
 */
#include "CorePropertyValue.h"

#include "IString.h"
#include "SdkLog.h"
#include "String.h"

#include <cstring>
#include <utility>

namespace Quon {
namespace CameraSdkC {

using CameraSdk::PropertyType;

PropertyValue::PropertyValue(const PropertyValue& other)
{
    CopyFields(other);
    // CopyFields touched no texts, so both are still null here. If copying the label throws, the
    // text copied just before is released before the exception goes on.
    try {
        m_text = CopyString(other.m_text);
        m_label = CopyString(other.m_label);
    } catch (...) {
        ReleaseTexts();
        throw;
    }
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other)
{
    if (this != &other) {
        // Copied first, so that a copy that fails leaves this value as it was.
        *this = PropertyValue(other);
    }
    return *this;
}

PropertyValue::PropertyValue(PropertyValue&& other) noexcept
{
    CopyFields(other);
    m_text = std::exchange(other.m_text, nullptr);
    m_label = std::exchange(other.m_label, nullptr);
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept
{
    // Without this check, ReleaseTexts would free the very texts that are about to be taken over.
    if (this != &other) {
        ReleaseTexts();
        CopyFields(other);
        m_text = std::exchange(other.m_text, nullptr);
        m_label = std::exchange(other.m_label, nullptr);
    }
    return *this;
}

PropertyValue::~PropertyValue()
{
    ReleaseTexts();
}

void PropertyValue::CopyFields(const PropertyValue& other)
{
    m_type = other.m_type;
    m_integer = other.m_integer;
    m_double = other.m_double;
    m_point = other.m_point;
    m_color = other.m_color;
    m_area = other.m_area;
    m_areaFloat = other.m_areaFloat;
    m_rect = other.m_rect;
    m_range = other.m_range;
    m_rangeFloat = other.m_rangeFloat;
}

void PropertyValue::ReleaseTexts() noexcept
{
    ReleaseStringQuietly(m_text);
    ReleaseStringQuietly(m_label);
}

namespace {

// Texts compare over the longer of the two lengths, so a prefix is not equal; a missing text
// counts as empty.
bool TextsEqual(const IString* a, const IString* b)
{
    const char* textA = a ? a->Text() : "";
    const char* textB = b ? b->Text() : "";
    return std::strcmp(textA ? textA : "", textB ? textB : "") == 0;
}

} // namespace

bool HoldsInteger(PropertyType type)
{
    switch (type) {
    case PropertyType::Bool:
    case PropertyType::Int32:
    case PropertyType::UInt32:
    case PropertyType::Int64:
    case PropertyType::UInt64:
    case PropertyType::Enum:
    case PropertyType::Time:
        return true;
    default:
        return false;
    }
}

bool AreEqual(const PropertyValue& a, const PropertyValue& b)
{
    if (a.m_type != b.m_type) {
        return false;
    }
    // Bool, Enum and Time compare like the integer types, by m_integer alone; no other member is
    // looked at.
    if (HoldsInteger(a.m_type)) {
        return a.m_integer == b.m_integer;
    }
    switch (a.m_type) {
    case PropertyType::Double:
        return a.m_double == b.m_double;
    case PropertyType::String:
        return TextsEqual(a.m_text, b.m_text);
    case PropertyType::Point:
        return a.m_point == b.m_point;
    case PropertyType::Area:
        return a.m_area == b.m_area;
    case PropertyType::AreaFloat:
        return a.m_areaFloat == b.m_areaFloat;
    case PropertyType::Rect:
        return a.m_rect == b.m_rect;
    case PropertyType::Color:
    // Both colour types keep their payload in m_color.
    case PropertyType::ColorArgb:
        return a.m_color == b.m_color;
    case PropertyType::Range:
        return a.m_range == b.m_range;
    case PropertyType::RangeFloat:
        return a.m_rangeFloat == b.m_rangeFloat;
    default:
        Log(2, "Missing equal comparator for PropertyType: %i\n", static_cast<int>(a.m_type));
        return false;
    }
}

} // namespace CameraSdkC
} // namespace Quon
