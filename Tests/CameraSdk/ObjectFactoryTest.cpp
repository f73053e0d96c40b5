// Strings, vectors and the object factory through which texts and lists cross the core, and
// the ownership of the texts in the core's structs.

#include "CameraSpecification.h"
#include "CorePropertySpecification.h"
#include "CorePropertyValue.h"
#include "DefaultFactory.h"
#include "String.h"
#include "TypesConversion.h"
#include "Vector.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Quon::CameraSdkC;

namespace {

// Makes real strings and counts how often each one comes back. The strings stay allocated until
// the factory goes, so a second return is counted rather than a crash, and no string's address
// is reused by another.
class CountingFactory : public ObjectFactory {
public:
    ~CountingFactory() override = default;

    // The factory keeps each String in m_made, so the pointer stays valid after any number of
    // releases. The String is given this factory, and releasing it reaches DestroyString here, as
    // OneThatOwnsNothing shows. Its count starts at 0.
    IString* CreateString() override
    {
        m_made.push_back(std::make_unique<String>(this));
        m_released[m_made.back().get()] = 0;
        return m_made.back().get();
    }

    IString* MakeString(const std::string& text)
    {
        IString* string = CreateString();
        // The length is passed explicitly, so the text needs no terminating null. An empty text
        // still makes and counts a string.
        string->Set(text.data(), static_cast<std::uint32_t>(text.size()));
        return string;
    }

    // map::at throws std::out_of_range for a string this factory did not make. Nothing is freed
    // here, only counted.
    bool DestroyString(IString* string) override
    {
        ++m_released.at(string);
        return true;
    }

    IVector<PropertyValue>* CreatePropertyValueVector() override { return new Vector<PropertyValue>(); }
    void DestroyFactory() override {}

    // How often the string came back so far.
    int Releases(IString* string) const { return m_released.at(string); }
    // Copies of a text are made through the factory of the original, so this count includes every
    // copy.
    std::size_t Made() const { return m_released.size(); }

    // Every string made, copies included, came back exactly once.
    void ExpectEachReleasedOnce() const
    {
        for (const auto& entry : m_released) {
            EXPECT_EQ(entry.second, 1) << "string released " << entry.second << " times";
        }
    }

private:
    std::vector<std::unique_ptr<String>> m_made;
    std::map<IString*, int> m_released;
};

// Each call makes two strings, one for the text and one for the label.
PropertyValue TextValue(CountingFactory& factory, const std::string& text, const std::string& label)
{
    PropertyValue value;
    value.m_type = Quon::CameraSdk::PropertyType::String;
    value.m_text = factory.MakeString(text);
    value.m_label = factory.MakeString(label);
    return value;
}

} // namespace

TEST(String, SetReplacesOrEmpties)
{
    String text;
    // Only the given length is copied: 5 of "hello world" gives "hello".
    EXPECT_TRUE(text.Set("hello world", 5));
    EXPECT_STREQ(text.Text(), "hello");
    EXPECT_EQ(text.Length(), 5u);
    // A zero length, or a null text with a non-zero length, returns false and leaves the string
    // empty. This holds even after "x" was set.
    EXPECT_FALSE(text.Set("abc", 0));
    EXPECT_STREQ(text.Text(), "");
    text.Set("x", 1);
    EXPECT_FALSE(text.Set(nullptr, 3));
    EXPECT_EQ(text.Length(), 0u);
}

TEST(String, ReleaseOfAStackStringDoesNothing)
{
    // A String made without a factory ignores Release and keeps its text.
    String onStack;
    onStack.Set("kept", 4);
    onStack.Release();
    EXPECT_STREQ(onStack.Text(), "kept");
}

TEST(VectorSimple, RefusesIndicesOutsideTheElements)
{
    VectorSimple<unsigned> ids;
    ASSERT_TRUE(ids.reserve(4));
    ids.push_back(7);
    ids.push_back(9);
    unsigned out = 0;
    // Space for 4 is reserved but only 2 elements exist, so index 2 is refused like -1 and 1000.
    for (const std::int32_t index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ids.at(index), nullptr);
        EXPECT_FALSE(ids.get(index, out));
    }
    ASSERT_NE(ids.at(1), nullptr);
    EXPECT_EQ(*ids.at(1), 9u);
    EXPECT_TRUE(ids.get(0, out));
    EXPECT_EQ(out, 7u);
    // For plain numbers release_elements leaves the size at 2. For Vector<PropertyValue> it
    // empties the vector.
    ids.release_elements();
    EXPECT_EQ(ids.size(), 2u);
    ids.clear();
    EXPECT_EQ(ids.size(), 0u);
}

TEST(Vector, HoldsCopiesOfTheTextsOfWhatIsPushedAndHandsOutCopies)
{
    CountingFactory factory;
    {
        Vector<PropertyValue> values;
        {
            PropertyValue value = TextValue(factory, "text", "label");
            // The copy constructor gives the copy new texts, so value and copy each release their
            // own.
            const PropertyValue copy = value;
            ASSERT_TRUE(values.push_back(value));
            ASSERT_TRUE(values.push_back(copy));
            ASSERT_TRUE(values.push_back(value));
            // The vector's texts are its own, not the pushed value's nor each other's.
            for (std::int32_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                EXPECT_NE(values.at(i)->m_text, value.m_text);
                EXPECT_NE(values.at(i)->m_label, copy.m_label);
            }
            EXPECT_NE(values.at(0)->m_text, values.at(2)->m_text);
            // value and copy go here and release their own texts.
        }
        PropertyValue out;
        // get hands out yet another copy with its own texts, which outlive release_elements below.
        ASSERT_TRUE(values.get(1, out));
        EXPECT_NE(out.m_text, values.at(1)->m_text);
        for (const PropertyValue* element : {values.at(0), values.at(1), values.at(2), &out}) {
            EXPECT_STREQ(element->m_text->Text(), "text");
            EXPECT_STREQ(element->m_label->Text(), "label");
        }
        values.release_elements();
        EXPECT_EQ(values.size(), 0u);
        EXPECT_STREQ(out.m_label->Text(), "label");
    }
    // Twelve strings in all: 2 for value, 2 for copy, 6 for the three pushed elements and 2 for
    // out.
    EXPECT_EQ(factory.Made(), 2u * 6u);
    factory.ExpectEachReleasedOnce();
}

TEST(Vector, CameraRecordsFollowTheSameRule)
{
    CountingFactory factory;
    {
        Vector<CameraSpecification> cameras;
        CameraSpecification camera;
        camera.m_name = factory.MakeString("cam");
        camera.m_serialNumber = factory.MakeString("AB123456");
        // An empty text still counts as a made string that must be released.
        camera.m_ipAddress = factory.MakeString("");
        ASSERT_TRUE(cameras.push_back(camera));
        ASSERT_TRUE(cameras.push_back(camera));
        CameraSpecification out;
        ASSERT_TRUE(cameras.get(0, out));
        // clear releases only the vector's own copies. camera and out keep theirs.
        cameras.clear();
        EXPECT_STREQ(camera.m_serialNumber->Text(), "AB123456");
        EXPECT_STREQ(out.m_name->Text(), "cam");
        EXPECT_NE(out.m_name, camera.m_name);
    }
    // Three texts per record, times four records (camera, two pushed copies, out), makes 12.
    EXPECT_EQ(factory.Made(), 3u * 4u);
    factory.ExpectEachReleasedOnce();
}

TEST(Vector, AListOfPropertiesWithTextsCopiedFromAnotherList)
{
    // The strings are made and deleted by the library's own factory: a text released twice
    // or read after its release shows under the address sanitizer.
    auto* factory = new DefaultFactory();
    const auto makeString = [factory](const std::string& text) {
        IString* string = factory->CreateString();
        string->Set(text.data(), static_cast<std::uint32_t>(text.size()));
        return string;
    };
    std::vector<std::unique_ptr<PropertySpecification>> properties;
    {
        // One list of choices that several properties share, each taking its own copy.
        std::unique_ptr<IVector<PropertyValue>> choices(factory->CreatePropertyValueVector());
        for (int i = 0; i < 3; ++i) {
            PropertyValue choice;
            choice.m_type = Quon::CameraSdk::PropertyType::Enum;
            choice.m_integer = i;
            choice.m_label = makeString("choice " + std::to_string(i));
            ASSERT_TRUE(choices->push_back(choice));
        }
        for (std::uint32_t id = 1; id <= 4; ++id) {
            auto property = std::make_unique<PropertySpecification>();
            property->m_id = id;
            property->m_name = makeString("property " + std::to_string(id));
            property->m_group = makeString("{1}Exposure\\{2}Metering");
            property->m_valueList = factory->CreatePropertyValueVector();
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(choices->size()); ++i) {
                ASSERT_TRUE(property->m_valueList->push_back(*choices->at(i)));
            }
            // id % 3 picks the choice: ids 1 to 4 get choices 1, 2, 0 and 1. m_default then copies
            // m_value by assignment.
            ASSERT_TRUE(choices->get(static_cast<std::int32_t>(id % 3), property->m_value));
            property->m_default = property->m_value;
            properties.push_back(std::move(property));
        }
        // The shared list goes first, with its texts.
    }
    for (const auto& property : properties) {
        // The conversion runs after the shared list is gone, so each property's texts must be its
        // own.
        const Quon::CameraSdk::PropertySpecification converted = TypesConversion(*property);
        EXPECT_EQ(converted.m_name, "property " + std::to_string(converted.m_id));
        EXPECT_EQ(converted.m_value.m_label, "choice " + std::to_string(converted.m_id % 3));
        EXPECT_EQ(converted.m_default.m_label, converted.m_value.m_label);
        ASSERT_EQ(converted.m_valueList.size(), 3u);
        EXPECT_EQ(converted.m_valueList[2].m_label, "choice 2");
    }
    // Destroying each specification releases its texts, its value, its default and its value list.
    properties.clear();
    // Every text came back to the factory exactly once: nothing is left to report.
    testing::internal::CaptureStdout();
    // DestroyFactory prints one line per string not given back, so empty output means all came
    // back.
    factory->DestroyFactory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CorePropertySpecification, ReleasesEveryTextAndItsValueListOnce)
{
    CountingFactory factory;
    {
        PropertySpecification specification;
        specification.m_name = factory.MakeString("name");
        specification.m_group = factory.MakeString("group");
        specification.m_unit = factory.MakeString("unit");
        specification.m_description = factory.MakeString("description");
        specification.m_value.m_text = factory.MakeString("value");
        specification.m_default.m_label = factory.MakeString("default");
        specification.m_valueList = factory.CreatePropertyValueVector();
        PropertyValue entry;
        entry.m_label = factory.MakeString("entry");
        // push_back stores a copy with its own text, and entry releases the original when it goes.
        // ExpectEachReleasedOnce checks both.
        specification.m_valueList->push_back(entry);
    }
    factory.ExpectEachReleasedOnce();
}

TEST(CorePropertySpecification, OneThatOwnsNothingReleasesNothingAlsoThroughItsValues)
{
    CountingFactory factory;
    IString* valueText = factory.MakeString("value");
    IString* defaultLabel = factory.MakeString("default");
    IString* name = factory.MakeString("name");
    {
        PropertySpecification specification;
        // With m_owned false the destructor releases no text, including those inside m_value and
        // m_default.
        specification.m_owned = false;
        specification.m_name = name;
        specification.m_value.m_text = valueText;
        specification.m_default.m_label = defaultLabel;
    }
    // The texts still belong to their owner, which releases them once.
    for (IString* text : {valueText, defaultLabel, name}) {
        EXPECT_EQ(factory.Releases(text), 0);
        // Release on a text made by the factory reaches its DestroyString, so the count goes from
        // 0 to 1.
        text->Release();
    }
    factory.ExpectEachReleasedOnce();
}

TEST(CorePropertyValue, CopiesOwnCopiesOfTheTextsMovesTakeThemAlong)
{
    CountingFactory factory;
    {
        PropertyValue original = TextValue(factory, "t", "l");
        IString* const originalText = original.m_text;
        PropertyValue copy(original);
        EXPECT_NE(copy.m_text, originalText);
        EXPECT_STREQ(copy.m_text->Text(), "t");
        EXPECT_STREQ(copy.m_label->Text(), "l");

        PropertyValue assigned = TextValue(factory, "replaced", "replaced");
        // Assignment releases the two "replaced" texts once and takes fresh copies of copy's
        // texts.
        assigned = copy;
        EXPECT_STREQ(assigned.m_text->Text(), "t");
        // Self-assignment must keep the texts intact rather than release them before copying.
        assigned = assigned;
        EXPECT_STREQ(assigned.m_label->Text(), "l");

        // A move hands over the same pointers and leaves the source with null texts, so nothing is
        // released twice.
        PropertyValue moved(std::move(original));
        EXPECT_EQ(moved.m_text, originalText);
        EXPECT_EQ(original.m_text, nullptr);
        // Move assignment releases copy's own texts before taking moved's.
        copy = std::move(moved);
        EXPECT_EQ(copy.m_text, originalText);
    }
    factory.ExpectEachReleasedOnce();
}

TEST(CorePropertyValue, TextsThatNoFactoryMadeAreSharedByCopies)
{
    // Texts built on the stack for one call are never released, so copies need not own them.
    String onStack;
    onStack.Set("kept", 4);
    {
        PropertyValue value;
        // onStack has no factory, so a copy of value keeps the same pointer instead of making a
        // new string.
        value.m_text = &onStack;
        const PropertyValue copy = value;
        EXPECT_EQ(copy.m_text, &onStack);
    }
    EXPECT_STREQ(onStack.Text(), "kept");
}

TEST(DefaultFactory, ReportsStringsNotGivenBackWhenDestroyed)
{
    auto* factory = new DefaultFactory();
    IString* first = factory->CreateString();
    IString* second = factory->CreateString();
    IString* returned = factory->CreateString();
    first->Set("first", 5);
    second->Set("second", 6);
    // A string given back is not reported, so only first and second appear.
    returned->Release();

    testing::internal::CaptureStdout();
    factory->DestroyFactory();
    // One line per string, in no particular order.
    const std::string output = testing::internal::GetCapturedStdout();
    // Each reported line, the last one included, ends with a newline.
    EXPECT_TRUE(!output.empty() && output.back() == '\n') << output;
    std::istringstream reader(output);
    std::multiset<std::string> lines;
    for (std::string line; std::getline(reader, line);) {
        lines.insert(line);
    }
    EXPECT_EQ(lines, (std::multiset<std::string>{"DefaultFactory: Undeleted string: \"first\"",
                                                 "DefaultFactory: Undeleted string: \"second\""}));

    // They stay allocated, and releasing them later must not reach the destroyed factory.
    first->Release();
    second->Release();
    // With the factory gone, the strings are freed with plain delete.
    delete first;
    delete second;
}

TEST(DefaultFactory, DestroysOnlyStringsItHandedOutAndEachOnce)
{
    auto* factory = new DefaultFactory();
    IString* string = factory->CreateString();
    // A null string is accepted and returns true. A string given back twice, or one this factory
    // never made, returns false.
    EXPECT_TRUE(factory->DestroyString(nullptr));
    EXPECT_TRUE(factory->DestroyString(string));
    EXPECT_FALSE(factory->DestroyString(string));
    String foreign;
    EXPECT_FALSE(factory->DestroyString(&foreign));

    IVector<PropertyValue>* values = factory->CreatePropertyValueVector();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->size(), 0u);
    // The vector from CreatePropertyValueVector belongs to the caller, which frees it with delete.
    delete values;

    testing::internal::CaptureStdout();
    factory->DestroyFactory();
    // The one string was given back, so destruction reports nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
