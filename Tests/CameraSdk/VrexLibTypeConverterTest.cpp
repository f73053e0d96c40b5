// The conversion between the camera protocol's typed values and the core's value records: every
// protocol type in both directions, values a camera got wrong, the string types, round trips,
// and the simulated camera's own properties as an independent check of the byte layouts.

#include "CoreError.h"
#include "CorePropertyValue.h"
#include "IString.h"
#include "ObjectFactory.h"
#include "String.h"
#include "Vector.h"
#include "VrexLibTypeConverter.h"

#include "DefaultProperties.h"
#include "SimulatedProperty.h"

#include "LogCapture.h"
#include "TypedValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

using namespace Quon::CameraSdkC;
using Quon::CameraSdk::LogMessageLevel;
using Quon::CameraSdk::PropertyType;
using Quon::Vrex::Value;
using Quon::Vrex::DeviceControl::ValueEntry;
using namespace VrexLibTypeConverter;

namespace {

// Makes real strings, knows which are still out, and can be told to make no more. A string that
// comes back twice, or one it never made, fails the test.
class TrackingFactory : public ObjectFactory {
public:
    // Frees every string still out, so a test that leaks does not leak memory; the fixture's
    // TearDown has already checked the count by the time this runs, because the fixture member
    // outlives TearDown.
    ~TrackingFactory() override
    {
        for (IString* string : m_out) {
            delete string;
        }
    }

    // A limit of 0 refuses, a negative limit never counts down, and a positive one counts down per
    // string; with AllowStrings(1) the first call makes a string and drops the limit to 0, so the
    // second returns null.
    IString* CreateString() override
    {
        if (m_stringsLeft == 0) {
            return nullptr;
        }
        if (m_stringsLeft > 0) {
            --m_stringsLeft;
        }
        IString* string = new String(this);
        m_out.insert(string);
        return string;
    }

    // erase finds nothing both for a string returned a second time and for one this factory never
    // made; either records a non-fatal failure and leaves the string alone.
    bool DestroyString(IString* string) override
    {
        if (m_out.erase(string) == 0) {
            ADD_FAILURE() << "A string came back that is not out";
            return false;
        }
        delete string;
        return true;
    }

    // Vectors are not tracked; only strings take part in the leak check.
    IVector<PropertyValue>* CreatePropertyValueVector() override { return new Vector<PropertyValue>(); }
    // Does nothing, since the fixture owns the factory as a member and destroys it itself.
    void DestroyFactory() override {}

    // The next `count` strings are made, later ones are not; -1 makes them all.
    void AllowStrings(int count) { m_stringsLeft = count; }
    // Strings made and not yet returned through DestroyString.
    std::size_t Outstanding() const { return m_out.size(); }

private:
    // Each string made and not yet returned; a set, so a second return of the same pointer finds
    // nothing.
    std::set<IString*> m_out;
    // -1 means no limit; see AllowStrings.
    int m_stringsLeft = -1;
};

// Captures log output so tests can look for lines by text and level.
class VrexLibTypeConverterTest : public LogCapture {
protected:
    // The check comes before the base TearDown so that it still runs inside the test and its
    // failure is reported against it.
    void TearDown() override
    {
        // Every record of a test has gone by now; each of its texts must have come back.
        EXPECT_EQ(m_factory.Outstanding(), 0u);
        LogCapture::TearDown();
    }

    // A record that holds two texts of the factory, to show that a conversion into it releases them.
    PropertyValue Occupied()
    {
        // Both texts come from m_factory, so a conversion that drops them without returning them
        // leaves Outstanding above zero and fails TearDown.
        PropertyValue value = Typed<PropertyValue>(PropertyType::String);
        value.m_text = m_factory.CreateString();
        value.m_text->Set("old", 3);
        value.m_label = m_factory.CreateString();
        value.m_label->Set("old label", 9);
        return value;
    }

    // True when any captured line containing the text was logged at exactly this level; the same
    // text at another level does not count.
    bool Logged(const std::string& text, LogMessageLevel level)
    {
        for (const Line& line : LinesWith(text)) {
            if (line.second == level) {
                return true;
            }
        }
        return false;
    }

    // Shared by every conversion of a test; destroyed only after TearDown has counted its strings.
    TrackingFactory m_factory;
};

// Concatenates the object representation of each element in the machine's byte order, so
// Bytes<std::int16_t>({-120}) gives two bytes and Bytes<float>({2.0f, 1.0f, 1.5f}) gives twelve.
template <typename T>
std::vector<std::uint8_t> Bytes(std::initializer_list<T> elements)
{
    std::vector<std::uint8_t> bytes;
    for (const T element : elements) {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&element);
        bytes.insert(bytes.end(), raw, raw + sizeof element);
    }
    return bytes;
}

// The text followed by zero bytes up to `size`, or the text alone when size is 0.
std::vector<std::uint8_t> TextBytes(const std::string& text, std::size_t size = 0)
{
    // A size smaller than the text keeps the whole text with no zero after it: TextBytes("Lab", 4)
    // gives L, a, b, 0, while TextBytes("Lab", 2) gives L, a, b.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(size > text.size() ? size : text.size(), 0);
    return bytes;
}

// An empty byte list leaves the value with no data at all, which is how the tests build a type
// that arrives without bytes.
Value MakeValue(std::uint32_t type, const std::vector<std::uint8_t>& bytes)
{
    Value value(type);
    if (!bytes.empty()) {
        value.SetData(bytes.data(), bytes.size());
    }
    return value;
}

// Copies exactly GetSize bytes, so values can be compared as plain byte vectors.
std::vector<std::uint8_t> BytesOf(const Value& value)
{
    return std::vector<std::uint8_t>(value.GetData(), value.GetData() + value.GetSize());
}

std::string TextOf(const IString* text)
{
    return text && text->Text() ? std::string(text->Text(), text->Length()) : std::string("<none>");
}

// Sets only the integer field of a record of the given type.
PropertyValue Integer(PropertyType type, std::int64_t number)
{
    PropertyValue value = Typed<PropertyValue>(type);
    value.m_integer = number;
    return value;
}

// Sets only the double field of a Double record.
PropertyValue Floating(double number)
{
    PropertyValue value = Typed<PropertyValue>(PropertyType::Double);
    value.m_double = number;
    return value;
}

using Quon::CameraSdk::ValueArea;
using Quon::CameraSdk::ValueAreaFloat;
using Quon::CameraSdk::ValueColorFloat;
using Quon::CameraSdk::ValuePoint;
using Quon::CameraSdk::ValueRange;
using Quon::CameraSdk::ValueRangeFloat;
using Quon::CameraSdk::ValueRect;

// Sets one field of a record of the given type through a pointer to member, so each helper below
// fills a single field.
template <typename Field>
PropertyValue With(PropertyType type, Field PropertyValue::*member, Field field)
{
    PropertyValue value = Typed<PropertyValue>(type);
    value.*member = field;
    return value;
}

PropertyValue Point(std::int32_t x, std::int32_t y)
{
    return With(PropertyType::Point, &PropertyValue::m_point, ValuePoint{x, y});
}

PropertyValue Area(std::uint32_t width, std::uint32_t height)
{
    return With(PropertyType::Area, &PropertyValue::m_area, ValueArea{width, height});
}

PropertyValue AreaFloat(double width, double height)
{
    return With(PropertyType::AreaFloat, &PropertyValue::m_areaFloat, ValueAreaFloat{width, height});
}

PropertyValue Rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    return With(PropertyType::Rect, &PropertyValue::m_rect, ValueRect{x, y, width, height});
}

// The type is a parameter because both Color and ColorArgb records carry their channels in
// m_color.
PropertyValue Colour(PropertyType type, const ValueColorFloat& colour)
{
    return With(type, &PropertyValue::m_color, colour);
}

PropertyValue Range(std::int64_t minimum, std::int64_t maximum)
{
    return With(PropertyType::Range, &PropertyValue::m_range, ValueRange{minimum, maximum});
}

PropertyValue RangeFloat(double minimum, double maximum)
{
    return With(PropertyType::RangeFloat, &PropertyValue::m_rangeFloat, ValueRangeFloat{minimum, maximum});
}

// One protocol value as a camera sends it and the core record it reads as. `m_text` is the text
// of a string record (null for other types); `m_exact` marks the values that writing the record
// back for a property of the same type reproduces byte for byte.
struct ReadCase {
    // Case name, shown through SCOPED_TRACE when a row fails.
    const char* m_name;
    // Protocol type code the value is built with.
    std::uint32_t m_type;
    // Payload exactly as the camera sends it.
    std::vector<std::uint8_t> m_bytes;
    // Record the value must read as; for string rows only its type is compared.
    PropertyValue m_expected;
    const char* m_text;
    bool m_exact;
};

std::vector<ReadCase> ReadCases()
{
    std::vector<ReadCase> cases;
    // Rows that omit the text are non-string rows, which ExpectConvertedAs compares field by
    // field.
    auto add = [&cases](const char* name, std::uint32_t type, std::vector<std::uint8_t> bytes, PropertyValue expected,
                        bool exact, const char* text = nullptr) {
        cases.push_back(ReadCase{name, type, std::move(bytes), std::move(expected), text, exact});
    };
    // One byte holding -2 reads as -2, not 254, in an Int32 record.
    add("int8 sign-extended", 1, Bytes<std::int8_t>({-2}), Integer(PropertyType::Int32, -2), true);
    add("uint8", 2, Bytes<std::uint8_t>({0xFF}), Integer(PropertyType::UInt32, 255), true);
    add("int16 sign-extended", 3, Bytes<std::int16_t>({-120}), Integer(PropertyType::Int32, -120), true);
    add("uint16", 4, Bytes<std::uint16_t>({0xFFFF}), Integer(PropertyType::UInt32, 65535), true);
    add("int32", 5, Bytes<std::int32_t>({-15000}), Integer(PropertyType::Int32, -15000), true);
    // Four bytes of all ones read as 4294967295, not -1.
    add("uint32 zero-extended", 6, Bytes<std::uint32_t>({0xFFFFFFFFu}), Integer(PropertyType::UInt32, 0xFFFFFFFFLL),
        true);
    add("int64", 7, Bytes<std::int64_t>({-123456789012LL}), Integer(PropertyType::Int64, -123456789012LL), true);
    // The top bit is set, so the Int64 field holds the same 64 bits as a negative number.
    add("uint64 keeps its bits", 8, Bytes<std::uint64_t>({0xFF000000000000A5ULL}),
        Integer(PropertyType::UInt64, static_cast<std::int64_t>(0xFF000000000000A5ULL)), true);
    // The expected value is 5.6f widened rather than 5.6, since a float cannot hold 5.6 exactly.
    add("float widened", 9, Bytes<float>({5.6f}), Floating(static_cast<double>(5.6f)), true);
    add("double", 10, Bytes<double>({1.0 / 125}), Floating(1.0 / 125), true);
    add("enum zero-extended", 11, Bytes<std::uint32_t>({0xFFFFFFFEu}), Integer(PropertyType::Enum, 0xFFFFFFFELL),
        true);
    // Twelve bytes arrive for an 8-byte integer field; the first two words 7 and 1 read together
    // as 0x100000007, and writing back sends only four bytes, so the row is not exact.
    add("enum longer than the integer: its first 8 bytes", 11, Bytes<std::uint32_t>({7, 1, 9}),
        Integer(PropertyType::Enum, 0x100000007LL), false);
    add("bool", 12, Bytes<std::uint8_t>({1}), Integer(PropertyType::Bool, 1), true);
    add("bool false", 12, Bytes<std::uint8_t>({0}), Integer(PropertyType::Bool, 0), true);
    add("time32 zero-extended", 13, Bytes<std::uint32_t>({0xFFFFFFF0u}), Integer(PropertyType::Time, 0xFFFFFFF0LL),
        true);
    add("time64", 14, Bytes<std::uint64_t>({1700000000123456789ULL}),
        Integer(PropertyType::Time, 1700000000123456789LL), true);
    // Not exact, because writing back adds a zero byte after the text.
    add("string of any length, unterminated", 20, TextBytes("Ostrad Lab"), Typed<PropertyValue>(PropertyType::String),
        false, "Ostrad Lab");
    add("string of any length, terminated", 20, TextBytes("Lab", 4), Typed<PropertyValue>(PropertyType::String), true,
        "Lab");
    // No bytes at all read as an empty text; writing back sends one zero byte.
    add("string of any length, empty", 20, {}, Typed<PropertyValue>(PropertyType::String), false, "");
    // The text stops at the embedded zero, so writing back sends four bytes, not seven.
    add("string ends at its first zero", 20, TextBytes(std::string("abc\0def", 7)),
        Typed<PropertyValue>(PropertyType::String), false, "abc");
    add("string32", 21, TextBytes("Prime 50/1.8", 32), Typed<PropertyValue>(PropertyType::String), true,
        "Prime 50/1.8");
    // All 32 bytes are text with no terminator; writing it back would need a 33rd byte and is
    // refused, so the row is not exact.
    add("string32 filled without terminator", 21, TextBytes(std::string(32, 'x')),
        Typed<PropertyValue>(PropertyType::String), false, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    add("string80", 22, TextBytes("(c) Ostrad Lab", 80), Typed<PropertyValue>(PropertyType::String), true,
        "(c) Ostrad Lab");
    add("string256", 23, TextBytes("calibration run", 256), Typed<PropertyValue>(PropertyType::String), true,
        "calibration run");
    add("point", 30, Bytes<std::int32_t>({1024, -768}), Point(1024, -768), true);
    add("area", 34, Bytes<std::uint32_t>({6000, 4000}), Area(6000, 4000), true);
    add("area of floats", 36, Bytes<float>({35.5f, 23.25f}), AreaFloat(35.5, 23.25), true);
    add("rect in order", 38, Bytes<std::int32_t>({-1, 2, 6000, 4000}), Rect(-1, 2, 6000, 4000), true);
    // Three floats carry red, green and blue; the record's first channel is alpha and reads as
    // 1.0, as the expected label "[a=1 r=2 g=1 b=1.5]" shows.
    add("rgb of floats, opaque", 53, Bytes<float>({2.0f, 1.0f, 1.5f}),
        Colour(PropertyType::ColorArgb, ValueColorFloat{1.0, 2.0, 1.0, 1.5}), true);
    add("range sign-extended", 70, Bytes<std::int32_t>({-3, 3}), Range(-3, 3), true);
    // Unsigned 32-bit ends read into the 64-bit range without becoming negative.
    add("range zero-extended", 71, Bytes<std::uint32_t>({0xFFFFFFFDu, 6400}), Range(0xFFFFFFFDLL, 6400), true);
    add("range of floats", 72, Bytes<float>({0.5f, 10.0f}), RangeFloat(0.5, 10.0), true);
    add("range of doubles", 73, Bytes<double>({24.0, 70.0}), RangeFloat(24.0, 70.0), true);
    return cases;
}

// The ASSERT ends only this helper on a type mismatch, so the field checks below never run against
// a record of the wrong type.
void ExpectConvertedAs(const PropertyValue& actual, const ReadCase& expected)
{
    ASSERT_EQ(actual.m_type, expected.m_expected.m_type);
    // String rows compare only the text; other rows must have no text at all.
    if (expected.m_text) {
        EXPECT_EQ(TextOf(actual.m_text), expected.m_text);
    } else {
        EXPECT_TRUE(AreEqual(actual, expected.m_expected));
        EXPECT_EQ(actual.m_text, nullptr);
    }
}

} // namespace

// A default record is used, so the result must not carry a label; FromVrexValue gets no
// presentation text to make one from.
TEST_F(VrexLibTypeConverterTest, ReadsEveryProtocolTypeThatHasAnSdkType)
{
    for (const ReadCase& row : ReadCases()) {
        SCOPED_TRACE(row.m_name);
        PropertyValue converted;
        ASSERT_EQ(FromVrexValue(MakeValue(row.m_type, row.m_bytes), converted, m_factory), 0);
        ExpectConvertedAs(converted, row);
        EXPECT_EQ(converted.m_label, nullptr);
    }
}

// Each refused type also fails to convert a default-constructed entry, and the record is left
// emptied rather than holding the old texts.
TEST_F(VrexLibTypeConverterTest, TypesWithoutSdkCounterpartAreRefused)
{
    // 37, 54, 58 and 59 are written for properties of those types but never read.
    for (const std::uint32_t type : {0u, 15u, 31u, 37u, 54u, 58u, 59u, 74u, 1000u}) {
        SCOPED_TRACE(type);
        // The record starts with two texts so the test also shows they are released on refusal;
        // TearDown would otherwise count them.
        PropertyValue converted = Occupied();
        // 32 bytes are given, enough for any of these types, so the refusal cannot come from
        // shortness.
        EXPECT_EQ(FromVrexValue(MakeValue(type, Bytes<double>({1.0, 2.0, 3.0, 4.0})), converted, m_factory), -21);
        EXPECT_EQ(converted.m_type, PropertyType::Undefined);
        EXPECT_EQ(converted.m_text, nullptr);
        EXPECT_EQ(converted.m_label, nullptr);
        EXPECT_STREQ(GetLastErrorText(), "Cannot convert Vrex subsystem property value type");
        EXPECT_TRUE(Logged("VrexLibTypeConverter: Unhandled source-type: " + std::to_string(type) + "\n",
                           LogMessageLevel::Warning));
        EXPECT_TRUE(Logged("VrexLibTypeConverter::FromVrexValue", LogMessageLevel::Warning));
    }
}

// Value(type) carries no data at all; refusal must come with the code -21 and leave the record
// emptied.
TEST_F(VrexLibTypeConverterTest, ValueShorterThanItsTypeIsRefusedNotRead)
{
    // A camera may name a type and send no bytes for it; nothing past the value may be read.
    for (const std::uint32_t type : {1u, 5u, 10u, 12u, 21u, 23u, 38u, 53u, 73u}) {
        SCOPED_TRACE(type);
        PropertyValue converted = Occupied();
        EXPECT_EQ(FromVrexValue(Value(type), converted, m_factory), -21);
        EXPECT_EQ(converted.m_type, PropertyType::Undefined);
        EXPECT_EQ(converted.m_text, nullptr);
        EXPECT_STREQ(GetLastErrorText(), "Vrex subsystem property value is too short for its type");
        EXPECT_EQ(GetLastErrorCode(), -21);
    }
}

// With no strings allowed, a fixed-size string value cannot get its text and fails with -5.
TEST_F(VrexLibTypeConverterTest, FactoryWithoutStringsFailsWithoutLeavingAnyBehind)
{
    PropertyValue converted;
    m_factory.AllowStrings(0);
    EXPECT_EQ(FromVrexValue(MakeValue(21, TextBytes("lens", 32)), converted, m_factory), -5);
    EXPECT_EQ(converted.m_type, PropertyType::Undefined);

    // The text is made, the label is not.
    m_factory.AllowStrings(1);
    // The display text "Lens" asks for a label after the value's text is made, so the second
    // string is the one refused.
    ValueEntry entry{MakeValue(21, TextBytes("lens", 32)), "Lens", 0};
    EXPECT_EQ(FromVrexValueEntry(entry, converted, false, m_factory), -5);
    EXPECT_EQ(converted.m_type, PropertyType::Undefined);
    EXPECT_EQ(converted.m_text, nullptr);
    // The text made before the failure has been returned to the factory, not left attached or
    // lost.
    EXPECT_EQ(m_factory.Outstanding(), 0u);
}

// The camera's display text becomes the label whenever it is there; otherwise compound types get a
// generated label and scalars and strings get an empty one.
TEST_F(VrexLibTypeConverterTest, PresentationTextIsTheCamerasOrMadeFromTheValue)
{
    const struct {
        const char* m_name;
        std::uint32_t m_type;
        std::vector<std::uint8_t> m_bytes;
        std::string m_displayText;
        const char* m_label;
    } table[] = {
        {"display text wins", 9, Bytes<float>({5.6f}), "f/5.6", "f/5.6"},
        {"display text of a point", 30, Bytes<std::int32_t>({1, 2}), "centre", "centre"},
        {"point", 30, Bytes<std::int32_t>({1024, -768}), "", "[x=1024 y=-768]"},
        {"area, height first", 34, Bytes<std::uint32_t>({6000, 4000}), "", "[h=4000 w=6000]"},
        {"area of floats, height first", 36, Bytes<float>({35.5f, 23.25f}), "", "[h=23.25 w=35.5]"},
        {"rect", 38, Bytes<std::int32_t>({10, 20, 600, 400}), "", "[x=10 y=20 h=400 w=600]"},
        {"rgb", 53, Bytes<float>({2.0f, 1.0f, 1.5f}), "", "[a=1 r=2 g=1 b=1.5]"},
        {"range", 70, Bytes<std::int32_t>({-3, 3}), "", "[min=-3 max=3]"},
        {"range of floats", 72, Bytes<float>({0.5f, 10.0f}), "", "[min=0.5 max=10]"},
        {"integer: no text", 5, Bytes<std::int32_t>({42}), "", ""},
        {"enum: no text", 11, Bytes<std::uint32_t>({2}), "", ""},
        {"bool: no text", 12, Bytes<std::uint8_t>({1}), "", ""},
        {"time: no text", 14, Bytes<std::uint64_t>({99}), "", ""},
        {"string: no text", 23, TextBytes("comment", 256), "", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        PropertyValue converted = Occupied();
        // Each row starts from an occupied record, so the old label and text must be replaced
        // without leaking.
        const ValueEntry entry{MakeValue(row.m_type, row.m_bytes), row.m_displayText, 0x10};
        ASSERT_EQ(FromVrexValueEntry(entry, converted, false, m_factory), 0);
        EXPECT_EQ(TextOf(converted.m_label), row.m_label);
    }
    // No row may log that a presentation string is missing, including those with an empty display
    // text.
    EXPECT_TRUE(LinesWith("No presentation string").empty());
}

// An entry with no value is accepted only when the caller marks it as a default, and then leaves
// an undefined record with both texts released.
TEST_F(VrexLibTypeConverterTest, EntryWithoutValueIsAMissingDefaultOnly)
{
    const ValueEntry none;
    PropertyValue converted = Occupied();
    EXPECT_EQ(FromVrexValueEntry(none, converted, true, m_factory), 0);
    EXPECT_EQ(converted.m_type, PropertyType::Undefined);
    EXPECT_EQ(converted.m_text, nullptr);
    EXPECT_EQ(converted.m_label, nullptr);

    // The same empty entry, not marked as a default, is refused with -21.
    EXPECT_EQ(FromVrexValueEntry(none, converted, false, m_factory), -21);

    // A default that is there converts like any value.
    const ValueEntry eight{MakeValue(9, Bytes<float>({8.0f})), "f/8", 0x0800};
    ASSERT_EQ(FromVrexValueEntry(eight, converted, true, m_factory), 0);
    EXPECT_EQ(converted.m_type, PropertyType::Double);
    EXPECT_EQ(converted.m_double, 8.0);
    EXPECT_EQ(TextOf(converted.m_label), "f/8");
}

// The range counts as present only when both ends exist and convert; a missing end is not an
// error, an unreadable one is.
TEST_F(VrexLibTypeConverterTest, RangeIsPresentOnlyWithBothEnds)
{
    const ValueEntry none;
    const ValueEntry low{MakeValue(9, Bytes<float>({1.4f})), "f/1.4", 0};
    const ValueEntry high{MakeValue(9, Bytes<float>({22.0f})), "", 0};
    const ValueEntry unreadable{MakeValue(54, Bytes<double>({1.0, 2.0, 3.0})), "", 0};

    bool present = false;
    PropertyValue minimum;
    PropertyValue maximum;
    ASSERT_EQ(FromVrexRange(low, high, present, minimum, maximum, m_factory), 0);
    EXPECT_TRUE(present);
    // The minimum is the widened float, not 1.4 exactly.
    EXPECT_EQ(minimum.m_double, static_cast<double>(1.4f));
    EXPECT_EQ(TextOf(minimum.m_label), "f/1.4");
    EXPECT_EQ(maximum.m_double, 22.0);
    // An empty display text on a float gives an empty label, since scalars get no generated text.
    EXPECT_EQ(TextOf(maximum.m_label), "");

    const struct {
        const char* m_name;
        const ValueEntry& m_minimum;
        const ValueEntry& m_maximum;
        int m_code;
    } incomplete[] = {
        {"minimum only", low, none, 0},
        {"maximum only", none, high, 0},
        {"neither", none, none, 0},
        {"maximum unreadable", low, unreadable, -21},
        {"minimum unreadable", unreadable, high, -21},
    };
    for (const auto& row : incomplete) {
        SCOPED_TRACE(row.m_name);
        // present is set before each call so the test proves the conversion clears it rather than
        // leaving it untouched.
        present = true;
        EXPECT_EQ(FromVrexRange(row.m_minimum, row.m_maximum, present, minimum, maximum, m_factory), row.m_code);
        EXPECT_FALSE(present);
    }
}

namespace {

// The core record written for a property of a protocol type, and the value the camera receives.
struct WriteCase {
    // Names the case and, in the refusal table, is also the expected error text.
    const char* m_name;
    // Record to write.
    PropertyValue m_source;
    // Protocol type of the property the value is written for.
    std::uint32_t m_propertyType;
    // Protocol type the written value must have.
    std::uint32_t m_type;
    // Exact payload the camera must receive.
    std::vector<std::uint8_t> m_bytes;
};

// What the property model demands of a value before it sends it: exactly one element, or any
// length for the types that have no element size.
void ExpectOneElement(const Value& value)
{
    // Element size 0 marks the variable-length types, which may have any size.
    const std::uint64_t elementSize = Value::GetElementSize(value.GetType());
    if (elementSize != 0) {
        EXPECT_EQ(value.GetSize(), elementSize);
    }
}

} // namespace

// Each row writes a record for a property of a protocol type and checks the type, the exact
// payload, and that it is one element long.
TEST_F(VrexLibTypeConverterTest, WritesEachSdkTypeInTheLayoutOfThePropertysType)
{
    const ValueColorFloat colour{0.5, 2.0, 1.0, 1.5};
    // Bool 7 is sent as the single byte 1; UInt64 -1 is sent as all ones; the colour's first
    // channel, alpha 0.5, is dropped for the rgb layouts and sent first for the argb ones.
    const WriteCase table[] = {
        {"bool 7 is one byte 1", Integer(PropertyType::Bool, 7), 12, 12, Bytes<std::uint8_t>({1})},
        {"bool 0", Integer(PropertyType::Bool, 0), 12, 12, Bytes<std::uint8_t>({0})},
        {"int to int8", Integer(PropertyType::Int32, -2), 1, 1, Bytes<std::int8_t>({-2})},
        {"int to int16", Integer(PropertyType::Int32, -120), 3, 3, Bytes<std::int16_t>({-120})},
        {"int to int32", Integer(PropertyType::Int32, -15000), 5, 5, Bytes<std::int32_t>({-15000})},
        {"uint to uint8", Integer(PropertyType::UInt32, 255), 2, 2, Bytes<std::uint8_t>({255})},
        {"uint to uint16", Integer(PropertyType::UInt32, 400), 4, 4, Bytes<std::uint16_t>({400})},
        {"uint to uint32", Integer(PropertyType::UInt32, 0xFFFFFFFFLL), 6, 6, Bytes<std::uint32_t>({0xFFFFFFFFu})},
        {"int64", Integer(PropertyType::Int64, -123456789012LL), 7, 7, Bytes<std::int64_t>({-123456789012LL})},
        {"uint64", Integer(PropertyType::UInt64, -1), 8, 8, Bytes<std::uint64_t>({~0ULL})},
        {"time to time32", Integer(PropertyType::Time, 1700000000), 13, 13, Bytes<std::uint32_t>({1700000000u})},
        {"time to time64", Integer(PropertyType::Time, 1700000000123456789LL), 14, 14,
         Bytes<std::int64_t>({1700000000123456789LL})},
        {"double to float", Floating(5.6), 9, 9, Bytes<float>({5.6f})},
        {"double to double", Floating(1.0 / 125), 10, 10, Bytes<double>({1.0 / 125})},
        {"enum", Integer(PropertyType::Enum, 3), 11, 11, Bytes<std::uint32_t>({3})},
        {"point", Point(1024, -768), 30, 30, Bytes<std::int32_t>({1024, -768})},
        {"area: width, height", Area(6000, 4000), 34, 34, Bytes<std::uint32_t>({6000, 4000})},
        {"area of floats", AreaFloat(35.9, 23.9), 36, 36, Bytes<float>({35.9f, 23.9f})},
        {"area of doubles", AreaFloat(35.9, 23.9), 37, 37, Bytes<double>({35.9, 23.9})},
        {"rect in order", Rect(-1, 2, 600, 400), 38, 38, Bytes<std::int32_t>({-1, 2, 600, 400})},
        {"argb to rgb of floats", Colour(PropertyType::ColorArgb, colour), 53, 53, Bytes<float>({2.0f, 1.0f, 1.5f})},
        {"rgb to rgb of floats", Colour(PropertyType::Color, colour), 53, 53, Bytes<float>({2.0f, 1.0f, 1.5f})},
        {"argb to rgb of doubles", Colour(PropertyType::ColorArgb, colour), 54, 54, Bytes<double>({2.0, 1.0, 1.5})},
        {"argb to argb of floats", Colour(PropertyType::ColorArgb, colour), 58, 58,
         Bytes<float>({0.5f, 2.0f, 1.0f, 1.5f})},
        {"argb to argb of doubles", Colour(PropertyType::ColorArgb, colour), 59, 59,
         Bytes<double>({0.5, 2.0, 1.0, 1.5})},
        {"range to int32 range", Range(-3, 3), 70, 70, Bytes<std::int32_t>({-3, 3})},
        {"range to uint32 range: low 32 bits", Range(0x1000000064LL, 6400), 71, 71, Bytes<std::uint32_t>({100, 6400})},
        {"range of floats", RangeFloat(0.5, 10.0), 72, 72, Bytes<float>({0.5f, 10.0f})},
        {"range of doubles", RangeFloat(24.0, 70.0), 73, 73, Bytes<double>({24.0, 70.0})},
    };
    for (const WriteCase& row : table) {
        SCOPED_TRACE(row.m_name);
        Value written;
        ASSERT_EQ(ToVrexValue(row.m_source, written, row.m_propertyType), 0);
        EXPECT_EQ(written.GetType(), row.m_type);
        EXPECT_EQ(BytesOf(written), row.m_bytes);
        ExpectOneElement(written);
    }
}

// Variable-length strings are sent as the text plus one zero; fixed ones are padded with zeros to
// 32, 80 or 256 bytes; a property that is not of a string type gets the 256-byte layout.
TEST_F(VrexLibTypeConverterTest, StringsTravelInThePropertysOwnStringType)
{
    const std::string lens = "Prime 50/1.8";
    const struct {
        const char* m_name;
        std::string m_text;
        std::uint32_t m_propertyType;
        std::uint32_t m_type;
        std::vector<std::uint8_t> m_bytes;
    } table[] = {
        {"any length: the text and its zero", lens, 20, 20, TextBytes(lens, lens.size() + 1)},
        {"any length, empty", "", 20, 20, TextBytes("", 1)},
        {"any length, 255 bytes", std::string(255, 'a'), 20, 20, TextBytes(std::string(255, 'a'), 256)},
        {"32 bytes", lens, 21, 21, TextBytes(lens, 32)},
        {"32 bytes, full", std::string(31, 'b'), 21, 21, TextBytes(std::string(31, 'b'), 32)},
        {"80 bytes", lens, 22, 22, TextBytes(lens, 80)},
        {"80 bytes, full", std::string(79, 'c'), 22, 22, TextBytes(std::string(79, 'c'), 80)},
        {"256 bytes", lens, 23, 23, TextBytes(lens, 256)},
        {"256 bytes, full", std::string(255, 'd'), 23, 23, TextBytes(std::string(255, 'd'), 256)},
        {"property of no string type: 256 bytes", lens, 5, 23, TextBytes(lens, 256)},
        {"property of unknown type: 256 bytes", lens, 0, 23, TextBytes(lens, 256)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        // This string is not from m_factory, so it takes no part in the leak count and must not be
        // returned to it.
        String text;
        text.Set(row.m_text.data(), static_cast<std::uint32_t>(row.m_text.size()));
        PropertyValue source = Typed<PropertyValue>(PropertyType::String);
        source.m_text = &text;
        Value written;
        ASSERT_EQ(ToVrexValue(source, written, row.m_propertyType), 0);
        EXPECT_EQ(written.GetType(), row.m_type);
        EXPECT_EQ(BytesOf(written), row.m_bytes);
        ExpectOneElement(written);
    }
}

// Each fixed type allows its size minus one byte for the terminator; the variable type and
// non-string properties share the 255-byte limit.
TEST_F(VrexLibTypeConverterTest, TextLongerThanThePropertysStringTypeIsRefused)
{
    const struct {
        std::uint32_t m_propertyType;
        std::size_t m_length;
        const char* m_error;
        const char* m_log;
    } table[] = {
        {23, 256, "Strings longer than 255 bytes are not supported",
         "Vrex strings cannot be longer than 255 bytes (not counting termination character)"},
        {20, 256, "Strings longer than 255 bytes are not supported",
         "Vrex strings cannot be longer than 255 bytes (not counting termination character)"},
        {6, 1000, "Strings longer than 255 bytes are not supported",
         "Vrex strings cannot be longer than 255 bytes (not counting termination character)"},
        {22, 80, "Strings longer than 79 bytes are not supported",
         "Vrex strings cannot be longer than 79 bytes (not counting termination character)"},
        {21, 32, "Strings longer than 31 bytes are not supported",
         "Vrex strings cannot be longer than 31 bytes (not counting termination character)"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_propertyType);
        const std::string longText(row.m_length, 'x');
        String text;
        text.Set(longText.data(), static_cast<std::uint32_t>(longText.size()));
        PropertyValue source = Typed<PropertyValue>(PropertyType::String);
        source.m_text = &text;
        // The target already holds a value so the test can show a refused write leaves it
        // untouched.
        Value written(23, TextBytes("kept", 256).data(), 256);
        EXPECT_EQ(ToVrexValue(source, written, row.m_propertyType), -25);
        EXPECT_STREQ(GetLastErrorText(), row.m_error);
        EXPECT_TRUE(Logged(row.m_log, LogMessageLevel::Error));
        EXPECT_EQ(BytesOf(written), TextBytes("kept", 256));
    }
}

// A string record with no text is sent as an empty value of the property's string type, or of the
// 256-byte type for a non-string property, and logs an error.
TEST_F(VrexLibTypeConverterTest, MissingTextIsSentWithoutBytes)
{
    const PropertyValue source = Typed<PropertyValue>(PropertyType::String);
    for (const std::uint32_t propertyType : {21u, 7u}) {
        SCOPED_TRACE(propertyType);
        // The target's old type and bytes must be replaced, not kept.
        Value written(5, Bytes<std::int32_t>({1}).data(), 4);
        ASSERT_EQ(ToVrexValue(source, written, propertyType), 0);
        EXPECT_EQ(written.GetType(), propertyType == 21u ? 21u : 23u);
        EXPECT_EQ(written.GetSize(), 0u);
    }
    EXPECT_TRUE(Logged("SetProperty got unexpected nullptr when setting string value\n", LogMessageLevel::Error));
}

// A record whose layout the property's type cannot carry is refused with -6, the error text naming
// the record kind, and the target left as it was.
TEST_F(VrexLibTypeConverterTest, LayoutThePropertysTypeCannotCarryIsRefused)
{
    const WriteCase table[] = {
        {"SetPropertyValue: Unsupported AreaFloat type", AreaFloat(1.0, 2.0), 34, 0, {}},
        {"SetPropertyValue: Unsupported color type",
         Colour(PropertyType::ColorArgb, ValueColorFloat{1.0, 1.0, 1.0, 1.0}), 6, 0, {}},
        {"SetPropertyValue: Unsupported range type", Range(1, 2), 72, 0, {}},
        {"SetPropertyValue: Unsupported rangeFloat type", RangeFloat(1.0, 2.0), 70, 0, {}},
        // Wider than the record's 8-byte field: nothing past it may be sent.
        {"SetPropertyValue: Unsupported integer type", Integer(PropertyType::Int32, 5), 23, 0, {}},
        {"SetPropertyValue: Unsupported float type", Floating(1.5), 38, 0, {}},
        // A 64-bit integer cannot become a narrower one.
        {"SetPropertyValue: Unsupported integer type", Integer(PropertyType::Int64, 5), 5, 0, {}},
    };
    for (const WriteCase& row : table) {
        SCOPED_TRACE(row.m_name);
        Value written(5, Bytes<std::int32_t>({77}).data(), 4);
        EXPECT_EQ(ToVrexValue(row.m_source, written, row.m_propertyType), -6);
        EXPECT_STREQ(GetLastErrorText(), row.m_name);
        // Type and bytes must equal the preset value exactly.
        EXPECT_EQ(written, Value(5, Bytes<std::int32_t>({77}).data(), 4));
    }

    // SDK types without a protocol counterpart.
    for (const std::uint32_t type : {0u, 10u, 14u, 15u, 17u, 22u}) {
        SCOPED_TRACE(type);
        Value written;
        EXPECT_EQ(ToVrexValue(Typed<PropertyValue>(static_cast<PropertyType>(type)), written, 5), -21);
        EXPECT_STREQ(GetLastErrorText(), "");
        EXPECT_TRUE(Logged("VrexLibTypeConverter::ToVrexValue", LogMessageLevel::Warning));
    }
}

// Only rows marked exact are checked: each reads its value and writes it back for a property of
// the type it came in.
TEST_F(VrexLibTypeConverterTest, ReadingAndWritingBackIsExact)
{
    for (const ReadCase& row : ReadCases()) {
        if (!row.m_exact) {
            continue;
        }
        SCOPED_TRACE(row.m_name);
        const Value original = MakeValue(row.m_type, row.m_bytes);
        PropertyValue converted;
        ASSERT_EQ(FromVrexValue(original, converted, m_factory), 0);
        Value written;
        // The property type passed is the value's own type, so the write chooses the same layout
        // the read came from.
        ASSERT_EQ(ToVrexValue(converted, written, row.m_type), 0);
        EXPECT_EQ(written, original);
    }
}

// The simulator's byte layouts are built independently of these tables, so they cross-check the
// read and write layouts.
TEST_F(VrexLibTypeConverterTest, SimulatedCamerasPropertiesConvertBothWays)
{
    // The simulator lays out its values on its own; each of its properties must read, present its
    // entries, and come back in the simulator's own bytes (a variable-size string with the zero
    // that the library puts after it).
    for (const Quon::Simulator::SimulatedProperty& property : Quon::Simulator::DefaultProperties()) {
        SCOPED_TRACE(property.texts[Quon::Simulator::kText_Name]);
        const Quon::Simulator::TypedValue& camera = property.value.value;
        PropertyValue converted;
        ASSERT_EQ(FromVrexValue(MakeValue(camera.type, camera.bytes), converted, m_factory), 0);
        Value written;
        ASSERT_EQ(ToVrexValue(converted, written, camera.type), 0);
        EXPECT_EQ(written.GetType(), camera.type);
        // Strings of the variable type gain the zero the write adds; every other type must come
        // back byte for byte.
        std::vector<std::uint8_t> expected = camera.bytes;
        if (camera.type == Quon::Simulator::kValueType_String) {
            expected.push_back(0);
        }
        EXPECT_EQ(BytesOf(written), expected);

        for (const Quon::Simulator::PropertyAttribute& attribute : property.attributes) {
            const ValueEntry entry{MakeValue(attribute.entry.value.type, attribute.entry.value.bytes),
                                   attribute.entry.text, 0};
            PropertyValue presented;
            // Only attributes of the default kind are converted as defaults; every attribute must
            // read as the same record type as the property's value.
            ASSERT_EQ(FromVrexValueEntry(entry, presented, attribute.kind == Quon::Simulator::kAttribute_Default,
                                         m_factory),
                      0);
            EXPECT_EQ(presented.m_type, converted.m_type);
            // An attribute without text is not checked, since the label then depends on the
            // value's type.
            if (!attribute.entry.text.empty()) {
                EXPECT_EQ(TextOf(presented.m_label), attribute.entry.text);
            }
        }
    }
}

// Levels 10 and 20 keep their number, 0 becomes 5, and any other level becomes 0 with an error
// log.
TEST_F(VrexLibTypeConverterTest, UserLevels)
{
    const struct {
        std::uint32_t m_vrex;
        std::uint32_t m_sdk;
    } table[] = {{0, 5}, {10, 10}, {20, 20}, {11, 0}, {5, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_vrex);
        EXPECT_EQ(FromVrexUserLevel(row.m_vrex), row.m_sdk);
    }
    EXPECT_TRUE(Logged("Un-supported Vrex UserLevel (11) for property", LogMessageLevel::Error));
    // 0xFFFFFFFF is logged as -1, so the level is printed as a signed number.
    EXPECT_TRUE(Logged("Un-supported Vrex UserLevel (-1) for property", LogMessageLevel::Error));
    // Levels that map log nothing, so no line names them.
    EXPECT_TRUE(LinesWith("UserLevel (0)").empty());
    EXPECT_TRUE(LinesWith("UserLevel (10)").empty());
    EXPECT_TRUE(LinesWith("UserLevel (20)").empty());
}
