// Core values and specifications: equality, conversion to the exported records, and the
// rewriting of group labels.

#include "CorePropertySpecification.h"
#include "CorePropertyValue.h"
#include "DefaultFactory.h"
#include "String.h"
#include "TypesConversion.h"
#include "Vector.h"

#include "TypedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Quon::CameraSdkC;
using Quon::CameraSdk::PropertyType;


TEST(CorePropertyValue, EqualityByType)
{
    String abc;
    abc.Set("abc", 3);
    String ab;
    ab.Set("ab", 2);
    String abcAgain;
    abcAgain.Set("abc", 3);

    auto integer = [](PropertyType type, std::int64_t number) {
        PropertyValue value = Typed<PropertyValue>(type);
        value.m_integer = number;
        return value;
    };
    auto text = [](IString* string) {
        PropertyValue value = Typed<PropertyValue>(PropertyType::String);
        value.m_text = string;
        return value;
    };
    PropertyValue areaA = Typed<PropertyValue>(PropertyType::AreaFloat);
    areaA.m_areaFloat = {1.0, 2.0};
    PropertyValue areaB = areaA;
    areaB.m_areaFloat.m_width = 1.0005;
    PropertyValue nanColour = Typed<PropertyValue>(PropertyType::ColorArgb);
    nanColour.m_color.m_red = std::numeric_limits<double>::quiet_NaN();

    const struct {
        const char* m_name;
        PropertyValue m_a;
        PropertyValue m_b;
        bool m_equal;
    } table[] = {
        {"same int", integer(PropertyType::Int32, 5), integer(PropertyType::Int32, 5), true},
        {"different int", integer(PropertyType::Int32, 5), integer(PropertyType::Int32, 6), false},
        {"different types", integer(PropertyType::Int32, 5), integer(PropertyType::Int64, 5), false},
        {"same time", integer(PropertyType::Time, 99), integer(PropertyType::Time, 99), true},
        {"different time", integer(PropertyType::Time, 99), integer(PropertyType::Time, 98), false},
        {"same text", text(&abc), text(&abcAgain), true},
        {"prefix text", text(&abc), text(&ab), false},
        {"missing text equals empty", text(nullptr), text(nullptr), true},
        {"area within tolerance", areaA, areaB, true},
        {"NaN colour", nanColour, nanColour, false},
        {"undefined type", Typed<PropertyValue>(PropertyType::Undefined), Typed<PropertyValue>(PropertyType::Undefined), false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        EXPECT_EQ(AreEqual(row.m_a, row.m_b), row.m_equal);
    }
}

TEST(TypesConversion, CopiesThePayloadOfTheTypeAndBothTexts)
{
    String label;
    label.Set("Large", 5);
    PropertyValue value = Typed<PropertyValue>(PropertyType::Rect);
    value.m_rect = {1, 2, 3, 4};
    value.m_integer = 77; // not the payload of a rectangle
    value.m_label = &label;
    const Quon::CameraSdk::PropertyValue converted = TypesConversion(value);
    EXPECT_EQ(converted.m_type, PropertyType::Rect);
    EXPECT_TRUE((converted.m_rect == Quon::CameraSdk::ValueRect{1, 2, 3, 4}));
    EXPECT_EQ(converted.m_integer, 0);
    EXPECT_EQ(converted.m_label, "Large");
    EXPECT_EQ(converted.m_text, "");
}

TEST(TypesConversion, SpecificationWithValueList)
{
    String name;
    name.Set("WhiteBalance", 12);
    PropertySpecification specification;
    specification.m_owned = false; // the texts here live on the stack
    specification.m_id = 7;
    specification.m_name = &name;
    specification.m_readOnly = true;
    specification.m_userLevel = 2;
    specification.m_rangePresent = true;
    specification.m_min = Typed<PropertyValue>(PropertyType::Int32);
    specification.m_max = Typed<PropertyValue>(PropertyType::Int32);
    specification.m_max.m_integer = 10;
    Vector<PropertyValue> list;
    for (int i = 0; i < 3; ++i) {
        PropertyValue entry = Typed<PropertyValue>(PropertyType::Enum);
        entry.m_integer = i;
        list.push_back(entry);
    }
    specification.m_valueList = &list;

    const Quon::CameraSdk::PropertySpecification converted = TypesConversion(specification);
    EXPECT_EQ(converted.m_id, 7u);
    EXPECT_EQ(converted.m_name, "WhiteBalance");
    EXPECT_TRUE(converted.m_readOnly);
    EXPECT_EQ(converted.m_userLevel, 2u);
    EXPECT_TRUE(converted.m_range.m_present);
    EXPECT_EQ(converted.m_range.m_max.m_integer, 10);
    ASSERT_EQ(converted.m_valueList.size(), 3u);
    EXPECT_EQ(converted.m_valueList[2].m_integer, 2);
}

TEST(GroupLabel, RewritesIndexedGroupsAndLeavesOthers)
{
    const struct {
        const char* m_group;
        const char* m_expected;
    } table[] = {
        {"{2}Exposure\\{5}Metering", "Exposure::Metering"},
        {"{10}White Balance\\{3}Custom Mode", "White Balance::Custom Mode"},
        {"Exposure", "Exposure"},
        {"{2}Exposure", "{2}Exposure"},
        {"{x}Exposure\\{5}Metering", "{x}Exposure\\{5}Metering"},
    };
    auto* factory = new DefaultFactory();
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_group);
        PropertySpecification specification;
        specification.m_group = factory->CreateString();
        specification.m_group->Set(row.m_group, static_cast<std::uint32_t>(std::string(row.m_group).size()));
        ProcessGroupLabel(specification, *factory);
        EXPECT_STREQ(specification.m_group->Text(), row.m_expected);
    }
    // Every old and new group text went back to the factory.
    testing::internal::CaptureStdout();
    factory->DestroyFactory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
