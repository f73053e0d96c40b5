// Text forms and equality of the exported values.

#include "QuonCameraSdk/PropertySpecification.h"
#include "QuonCameraSdk/PropertyValue.h"
#include "QuonCameraSdk/SdkValues.h"

#include "TypedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Quon::CameraSdk;


// Each value sets only the payload member that matches its type. ToString prefixes a type label as
// "(label) : ", while StringValue gives the text alone.
TEST(PropertyValue, TextFormsByType)
{
    PropertyValue boolean = Typed<PropertyValue>(PropertyType::Bool);
    // A Bool payload of 2, not 1, still reads as "True".
    boolean.m_integer = 2;
    PropertyValue unsigned32 = Typed<PropertyValue>(PropertyType::UInt32);
    // -1 stored as a UInt32 prints as 18446744073709551615. The 64-bit payload is read as unsigned
    // without being cut to 32 bits.
    unsigned32.m_integer = -1;
    PropertyValue time = Typed<PropertyValue>(PropertyType::Time);
    time.m_integer = 1700000000;
    PropertyValue area = Typed<PropertyValue>(PropertyType::Area);
    area.m_area = {640, 480};
    // AreaFloat shares the "(Area)" label with Area. Only the number format differs, e.g. 1.5
    // rather than 640.
    PropertyValue areaFloat = Typed<PropertyValue>(PropertyType::AreaFloat);
    areaFloat.m_areaFloat = {1.5, 2.5};
    PropertyValue rect = Typed<PropertyValue>(PropertyType::Rect);
    rect.m_rect = {1, -2, 3, 4};
    PropertyValue argb = Typed<PropertyValue>(PropertyType::ColorArgb);
    argb.m_color = {1, 0.5, 0.25, 0};
    // The two text forms of a range differ. ToString gives "[-5; 5]", while StringValue gives " {
    // min: -5, max: 5 }", including its leading space.
    PropertyValue range = Typed<PropertyValue>(PropertyType::Range);
    range.m_range = {-5, 5};
    PropertyValue rangeFloat = Typed<PropertyValue>(PropertyType::RangeFloat);
    rangeFloat.m_rangeFloat = {0.5, 1.5};
    // Point and Color have no label. Like a default value with type id 0, they fall back to
    // "(Unsupported type) Type Id: N", and their StringValue is "?".
    PropertyValue point = Typed<PropertyValue>(PropertyType::Point);
    point.m_point = {3, 4};

    const struct {
        const char* m_name;
        PropertyValue m_value;
        const char* m_toString;
        const char* m_stringValue;
    } table[] = {
        {"default", PropertyValue(), "(Unsupported type) Type Id: 0", "?"},
        {"bool", boolean, "(Bool) : True", "True"},
        {"int", PropertyValue(-7), "(Int) : -7", "-7"},
        {"int64", PropertyValue(std::int64_t{-8000000000}), "(Int) : -8000000000", "-8000000000"},
        {"uint32", unsigned32, "(UInt) : 18446744073709551615", "18446744073709551615"},
        {"double", PropertyValue(3.5), "(Float) : 3.5", "3.5"},
        {"string", PropertyValue(std::string("abc")), "(String) : abc", "abc"},
        {"enum", PropertyValue::CreateEnum(4), "(Enum) : 4", "4"},
        {"time", time, "(Time) : 1700000000", "1700000000"},
        {"area", area, "(Area) : { W: 640, H: 480 }", "{ W: 640, H: 480 }"},
        {"area float", areaFloat, "(Area) : { W: 1.5, H: 2.5 }", "{ W: 1.5, H: 2.5 }"},
        {"rect", rect, "(Rect) : { X: 1, Y: -2, W: 3, H: 4 }", "{ X: 1, Y: -2, W: 3, H: 4 }"},
        {"argb", argb, "(ARGB) : { A: 1, R: 0.5, G: 0.25, B: 0 }", "{ A: 1, R: 0.5, G: 0.25, B: 0 }"},
        {"range", range, "(Range) : [-5; 5]", " { min: -5, max: 5 }"},
        {"range float", rangeFloat, "(Range) : [0.5; 1.5]", " { min: 0.5, max: 1.5 }"},
        {"point has no label", point, "(Unsupported type) Type Id: 9", "?"},
        {"colour 16 has no label", Typed<PropertyValue>(PropertyType::Color), "(Unsupported type) Type Id: 16", "?"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        EXPECT_EQ(row.m_value.ToString(), row.m_toString);
        EXPECT_EQ(row.m_value.StringValue(), row.m_stringValue);
    }
}

// A set m_label replaces the number in StringValue, giving "Daylight". ToString still shows the
// number 2.
TEST(PropertyValue, StringValuePrefersTheLabel)
{
    PropertyValue entry = PropertyValue::CreateEnum(2);
    entry.m_label = "Daylight";
    EXPECT_EQ(entry.StringValue(), "Daylight");
    EXPECT_EQ(entry.ToString(), "(Enum) : 2");
}

TEST(SdkValues, EqualityWithAndWithoutTolerance)
{
    EXPECT_TRUE((ValueAreaFloat{1.0, 2.0} == ValueAreaFloat{1.0005, 2.0}));
    EXPECT_FALSE((ValueAreaFloat{1.0, 2.0} == ValueAreaFloat{1.002, 2.0}));
    EXPECT_TRUE((ValueRangeFloat{0.0, 1.0} == ValueRangeFloat{0.0009, 1.0}));
    EXPECT_FALSE((ValueRangeFloat{0.0, 1.0} == ValueRangeFloat{0.0, 1.01}));
    EXPECT_TRUE((ValueRect{1, 2, 3, 4} == ValueRect{1, 2, 3, 4}));
    EXPECT_FALSE((ValueRect{1, 2, 3, 4} == ValueRect{1, 2, 3, 5}));
    EXPECT_FALSE((ValuePoint{1, 2} == ValuePoint{2, 1}));
    EXPECT_FALSE((ValueArea{1, 2} == ValueArea{1, 3}));
    EXPECT_FALSE((ValueRange{1, 2} == ValueRange{0, 2}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE((ValueColorFloat{nan, 0, 0, 0} == ValueColorFloat{nan, 0, 0, 0}));
    EXPECT_TRUE((ValueColorFloat{1, 0, 0, 0} == ValueColorFloat{1, 0, 0, 0}));
}

// While m_present is false the text is empty, even with min and max set. Once it is true, the text
// uses the bare numbers "(1, 9)" rather than the "(Int) : " form.
TEST(PropertyRange, TextOnlyWhenPresent)
{
    PropertyRange range;
    range.m_min = PropertyValue(1);
    range.m_max = PropertyValue(9);
    EXPECT_EQ(range.ToString(), "");
    range.m_present = true;
    EXPECT_EQ(range.ToString(), "(1, 9)");
}

// After the two-space indent, every heading is padded to the 18 characters of "Refresh Required:
// ". Range is empty because m_present was left false. ValueList shows only a count, written "1
// entry" in the singular and "N entries" otherwise.
TEST(PropertySpecification, TextListsEveryMemberWithPaddedHeadings)
{
    PropertySpecification specification;
    specification.m_id = 42;
    specification.m_value = PropertyValue(5);
    specification.m_name = "ISO";
    specification.m_group = "Exposure";
    specification.m_enabled = true;
    specification.m_unit = "u";
    specification.m_description = "d";
    specification.m_default = PropertyValue(1);
    specification.m_valueList.push_back(PropertyValue(5));

    EXPECT_EQ(specification.ToString(),
              "PropertySpecification:"
              "\n  ID:               42"
              "\n  Name/String:      ISO"
              "\n  Value:            (Int) : 5"
              "\n  Group:            Exposure"
              "\n  Read Only:        False"
              "\n  Description:      d"
              "\n  Enabled:          True"
              "\n  User Level:       0"
              "\n  Select Only:      False"
              "\n  DisplayAsHex:     False"
              "\n  Refresh Required: False"
              "\n  Unit:             u"
              "\n  Display Index:    0"
              "\n  Default:          (Int) : 1"
              "\n  Range:            "
              "\n  ValueList:        1 entry");

    specification.m_valueList.clear();
    const std::string empty = specification.ToString();
    // rfind('\n') locates the last heading, so only the ValueList line is compared, here with zero
    // entries.
    EXPECT_EQ(empty.substr(empty.rfind('\n')), "\n  ValueList:        0 entries");
}
