/*
 * Holds one tagged camera property value: each constructor shown sets m_type together with the one
 * field that type reads (m_integer, m_double or m_text), and ToString and StringValue switch on
 * m_type to pick that field back out. Both write areas, rects and colors through the file-local
 * brace writers, so the two forms match for those types. ToString always adds a type tag;
 * StringValue returns the label when one is set, and otherwise the bare value.
 */
#include "QuonCameraSdk/PropertyValue.h"

#include <sstream>

namespace Quon {
namespace CameraSdk {

PropertyValue::PropertyValue(int value) : m_type(PropertyType::Int32), m_integer(value) {}

PropertyValue::PropertyValue(std::int64_t value) : m_type(PropertyType::Int64), m_integer(value) {}

PropertyValue::PropertyValue(double value) : m_type(PropertyType::Double), m_double(value) {}

PropertyValue::PropertyValue(const std::string& value) : m_type(PropertyType::String), m_text(value)
{
}

// Enum has no constructor of its own, so a default-constructed value is retagged here and the
// number is kept in m_integer beside the Int types.
PropertyValue PropertyValue::CreateEnum(unsigned int value)
{
    PropertyValue result;
    result.m_type = PropertyType::Enum;
    result.m_integer = value;
    return result;
}

namespace {

// Two overloads so that the integer and float area kinds are each streamed with their own number
// type; overload resolution picks one from the field types at the call.
void WriteArea(std::ostream& out, double width, double height)
{
    out << "{ W: " << width << ", H: " << height << " }";
}

void WriteArea(std::ostream& out, std::uint32_t width, std::uint32_t height)
{
    out << "{ W: " << width << ", H: " << height << " }";
}

void WriteRect(std::ostream& out, const ValueRect& rect)
{
    out << "{ X: " << rect.m_x << ", Y: " << rect.m_y << ", W: " << rect.m_width
        << ", H: " << rect.m_height << " }";
}

void WriteColor(std::ostream& out, const ValueColorFloat& color)
{
    out << "{ A: " << color.m_alpha << ", R: " << color.m_red << ", G: " << color.m_green
        << ", B: " << color.m_blue << " }";
}

// Converts modulo 2^64, so the signed storage of the UInt types prints unsigned: a stored -1 comes
// out as 18446744073709551615.
std::uint64_t AsUnsigned(std::int64_t value)
{
    return static_cast<std::uint64_t>(value);
}

} // namespace

// An Int32 of 7 gives "(Int) : 7"; Area and AreaFloat share the tag "(Area)" and Range and
// RangeFloat share "(Range)", so the tag alone does not tell the integer form from the float one.
std::string PropertyValue::ToString() const
{
    std::ostringstream out;
    switch (m_type) {
    // Any nonzero m_integer counts as True, not just 1.
    case PropertyType::Bool: out << "(Bool) : " << (m_integer != 0 ? "True" : "False"); break;
    case PropertyType::Int32:
    case PropertyType::Int64: out << "(Int) : " << m_integer; break;
    case PropertyType::UInt32:
    case PropertyType::UInt64: out << "(UInt) : " << AsUnsigned(m_integer); break;
    case PropertyType::Double: out << "(Float) : " << m_double; break;
    case PropertyType::String: out << "(String) : " << m_text; break;
    case PropertyType::Enum: out << "(Enum) : " << m_integer; break;
    case PropertyType::Time: out << "(Time) : " << m_integer; break;
    case PropertyType::Area:
        out << "(Area) : ";
        WriteArea(out, m_area.m_width, m_area.m_height);
        break;
    case PropertyType::AreaFloat:
        out << "(Area) : ";
        WriteArea(out, m_areaFloat.m_width, m_areaFloat.m_height);
        break;
    case PropertyType::Rect:
        out << "(Rect) : ";
        WriteRect(out, m_rect);
        break;
    case PropertyType::ColorArgb:
        out << "(ARGB) : ";
        WriteColor(out, m_color);
        break;
    case PropertyType::Range: out << "(Range) : [" << m_range.m_min << "; " << m_range.m_max << "]"; break;
    case PropertyType::RangeFloat:
        out << "(Range) : [" << m_rangeFloat.m_min << "; " << m_rangeFloat.m_max << "]";
        break;
    // Types without a case print their numeric type id so that they are still identifiable in a
    // log.
    default: out << "(Unsupported type) Type Id: " << static_cast<std::uint32_t>(m_type); break;
    }
    return out.str();
}

// A non-empty label takes precedence over the value for every type, and no type tag is written.
std::string PropertyValue::StringValue() const
{
    if (!m_label.empty()) {
        return m_label;
    }
    std::ostringstream out;
    switch (m_type) {
    case PropertyType::Bool: out << (m_integer != 0 ? "True" : "False"); break;
    case PropertyType::Int32:
    case PropertyType::Int64:
    case PropertyType::Enum:
    case PropertyType::Time: out << m_integer; break;
    case PropertyType::UInt32:
    case PropertyType::UInt64: out << AsUnsigned(m_integer); break;
    case PropertyType::Double: out << m_double; break;
    case PropertyType::String: out << m_text; break;
    case PropertyType::Area: WriteArea(out, m_area.m_width, m_area.m_height); break;
    case PropertyType::AreaFloat: WriteArea(out, m_areaFloat.m_width, m_areaFloat.m_height); break;
    case PropertyType::Rect: WriteRect(out, m_rect); break;
    case PropertyType::ColorArgb: WriteColor(out, m_color); break;
    // Ranges here print as " { min: 1, max: 5 }", with a leading space, unlike ToString's "[1;
    // 5]".
    case PropertyType::Range: out << " { min: " << m_range.m_min << ", max: " << m_range.m_max << " }"; break;
    case PropertyType::RangeFloat:
        out << " { min: " << m_rangeFloat.m_min << ", max: " << m_rangeFloat.m_max << " }";
        break;
    // Types without a case give "?" rather than an empty string.
    default: out << "?"; break;
    }
    return out.str();
}

} // namespace CameraSdk
} // namespace Quon
