// Strings, vectors and the object factory through which texts and lists cross the core, and
// the ownership of the texts in the core's structs.

#include "CameraSpecification.h"
#include "CorePropertySpecification.h"
#include "CorePropertyValue.h"
#include "DefaultFactory.h"
#include "String.h"
#include "Vector.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace Quon::CameraSdkC;

namespace {

// Makes real strings and counts how often each one comes back; a second return is recorded,
// not executed.
class CountingFactory : public ObjectFactory {
public:
    ~CountingFactory() override = default;

    IString* CreateString() override { return new String(this); }

    IString* MakeString(const std::string& text)
    {
        IString* string = CreateString();
        string->Set(text.data(), static_cast<std::uint32_t>(text.size()));
        m_released[string] = 0;
        return string;
    }

    bool DestroyString(IString* string) override
    {
        if (++m_released[string] == 1) {
            delete string;
        }
        return true;
    }

    IVector<PropertyValue>* CreatePropertyValueVector() override { return new Vector<PropertyValue>(); }
    void DestroyFactory() override {}

    // How often the string came back so far.
    int Releases(IString* string) const { return m_released.at(string); }

    // Every string made came back exactly once.
    void ExpectEachReleasedOnce() const
    {
        for (const auto& entry : m_released) {
            EXPECT_EQ(entry.second, 1) << "string released " << entry.second << " times";
        }
    }

private:
    std::map<IString*, int> m_released;
};

} // namespace

TEST(String, SetReplacesOrEmpties)
{
    String text;
    EXPECT_TRUE(text.Set("hello world", 5));
    EXPECT_STREQ(text.Text(), "hello");
    EXPECT_EQ(text.Length(), 5u);
    EXPECT_FALSE(text.Set("abc", 0));
    EXPECT_STREQ(text.Text(), "");
    text.Set("x", 1);
    EXPECT_FALSE(text.Set(nullptr, 3));
    EXPECT_EQ(text.Length(), 0u);
}

TEST(String, ReleaseOfAStackStringDoesNothing)
{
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
    for (const std::int32_t index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ids.at(index), nullptr);
        EXPECT_FALSE(ids.get(index, out));
    }
    ASSERT_NE(ids.at(1), nullptr);
    EXPECT_EQ(*ids.at(1), 9u);
    EXPECT_TRUE(ids.get(0, out));
    EXPECT_EQ(out, 7u);
    ids.release_elements();
    EXPECT_EQ(ids.size(), 2u);
    ids.clear();
    EXPECT_EQ(ids.size(), 0u);
}

TEST(Vector, TakesOverTheTextsOfPushedValuesAndReleasesEachOnce)
{
    CountingFactory factory;
    {
        Vector<PropertyValue> values;
        {
            PropertyValue value;
            value.m_type = Quon::CameraSdk::PropertyType::String;
            value.m_text = factory.MakeString("text");
            value.m_label = factory.MakeString("label");
            ASSERT_TRUE(values.push_back(value));
            // The local value goes here; the vector's copy must still hold live texts.
        }
        PropertyValue copy;
        ASSERT_TRUE(values.get(0, copy));
        EXPECT_STREQ(copy.m_text->Text(), "text");
        EXPECT_STREQ(values.at(0)->m_label->Text(), "label");
    }
    factory.ExpectEachReleasedOnce();
}

TEST(Vector, ReleasesCameraRecordsWhenItGoes)
{
    CountingFactory factory;
    {
        Vector<CameraSpecification> cameras;
        CameraSpecification camera;
        camera.m_name = factory.MakeString("cam");
        camera.m_serialNumber = factory.MakeString("AB123456");
        camera.m_ipAddress = factory.MakeString("");
        cameras.push_back(camera);
    }
    factory.ExpectEachReleasedOnce();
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
        specification.m_owned = false;
        specification.m_name = name;
        specification.m_value.m_text = valueText;
        specification.m_default.m_label = defaultLabel;
    }
    // The texts still belong to their owner, which releases them once.
    for (IString* text : {valueText, defaultLabel, name}) {
        EXPECT_EQ(factory.Releases(text), 0);
        text->Release();
    }
    factory.ExpectEachReleasedOnce();
}

TEST(CorePropertyValue, MovedValueReleasesOnceCopiesNever)
{
    CountingFactory factory;
    {
        PropertyValue original;
        original.m_text = factory.MakeString("t");
        PropertyValue copy(original);
        PropertyValue moved(std::move(original));
        PropertyValue assigned;
        assigned = copy;
    }
    factory.ExpectEachReleasedOnce();
}

TEST(DefaultFactory, ReportsStringsNotGivenBackWhenDestroyed)
{
    auto* factory = new DefaultFactory();
    IString* first = factory->CreateString();
    IString* second = factory->CreateString();
    IString* returned = factory->CreateString();
    first->Set("first", 5);
    second->Set("second", 6);
    returned->Release();

    testing::internal::CaptureStdout();
    factory->DestroyFactory();
    // One whole line for each, in the order the factory keeps them (by address), not of creation.
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.empty() ? '\0' : text.back(), '\n');
    std::istringstream output(text);
    std::multiset<std::string> lines;
    for (std::string line; std::getline(output, line);)
        lines.insert(line);
    EXPECT_EQ(lines, (std::multiset<std::string>{"DefaultFactory: Undeleted string: \"first\"",
                                                 "DefaultFactory: Undeleted string: \"second\""}));

    // They stay allocated, and releasing them later must not reach the destroyed factory.
    first->Release();
    second->Release();
    delete first;
    delete second;
}

TEST(DefaultFactory, DestroysOnlyStringsItHandedOutAndEachOnce)
{
    auto* factory = new DefaultFactory();
    IString* string = factory->CreateString();
    EXPECT_TRUE(factory->DestroyString(nullptr));
    EXPECT_TRUE(factory->DestroyString(string));
    EXPECT_FALSE(factory->DestroyString(string));
    String foreign;
    EXPECT_FALSE(factory->DestroyString(&foreign));

    IVector<PropertyValue>* values = factory->CreatePropertyValueVector();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->size(), 0u);
    delete values;

    testing::internal::CaptureStdout();
    factory->DestroyFactory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
