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
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

using namespace Quon::CameraSdkC;
using Quon::CameraSdk::PropertyType;


// AreEqual compares the type first, so the same 5 as Int32 and as Int64 is unequal. Texts compare
// by content and length ("ab" versus "abc" is unequal), and two null texts are equal. Float areas
// use a tolerance. A NaN colour is unequal even to itself, and Undefined values are never equal.
TEST(CorePropertyValue, EqualityByType)
{
    // Set takes a pointer and a length, so each text holds exactly 3 or 2 characters.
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
    // The copy's width moves by 0.0005, which is inside the tolerance that the table row expects
    // to pass.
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

// Only the member matching m_type is converted. The stray m_integer of 77 arrives as 0 because a
// Rect's payload is m_rect. The label becomes a std::string, and the null m_text becomes "".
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
    // Both bounds are typed Int32, with max at 10. m_rangePresent is carried into
    // m_range.m_present together with the bounds.
    specification.m_min = Typed<PropertyValue>(PropertyType::Int32);
    specification.m_max = Typed<PropertyValue>(PropertyType::Int32);
    specification.m_max.m_integer = 10;
    Vector<PropertyValue> list;
    for (int i = 0; i < 3; ++i) {
        PropertyValue entry = Typed<PropertyValue>(PropertyType::Enum);
        entry.m_integer = i;
        list.push_back(entry);
    }
    // m_valueList points at a local Vector. The conversion copies its three entries into the
    // exported list, in order, so entry 2 keeps integer 2.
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

namespace {

// The group text after the rewriting, with the old and new texts made by a DefaultFactory;
// records a failure when a text did not go back to the factory.
std::string RewrittenGroup(const std::string& group)
{
    // The factory is created with new and released only through DestroyFactory. The inner block
    // ends the specification's life first, so any text it still holds is handed back before the
    // factory goes away.
    auto* factory = new DefaultFactory();
    std::string result;
    {
        PropertySpecification specification;
        specification.m_group = factory->CreateString();
        specification.m_group->Set(group.data(), static_cast<std::uint32_t>(group.size()));
        // ProcessGroupLabel may swap m_group for a new text made by the same factory, so the
        // result is read from m_group only after the call.
        ProcessGroupLabel(specification, *factory);
        // The text is copied by Text() and Length(), so embedded zero bytes survive into the
        // result.
        result.assign(specification.m_group->Text(), specification.m_group->Length());
    }
    testing::internal::CaptureStdout();
    factory->DestroyFactory();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return result;
}

// What the standard library's matcher makes of a group: the captures joined by "::", or the
// group itself without a match. Only for short texts: it recurses once per character.
std::string RewrittenByStandardMatcher(const std::string& group)
{
    // The pattern is "{digits}", a run of word characters or white space, a backslash, then
    // "{digits}" and a second such run; only the two runs are captured. regex_search takes the
    // leftmost match, e.g. "{2}Exposure\{5}Metering" gives "Exposure::Metering".
    static const std::regex pattern(R"(\{\d+\}([\w\s]+)\\\{\d+\}([\w\s]+))");
    std::smatch match;
    if (!std::regex_search(group, match, pattern)) {
        return group;
    }
    return match[1].str() + "::" + match[2].str();
}

// Runs the body on a thread whose stack is the given size, as a client's thread may be.
void RunOnStackOf(std::size_t stackBytes, const std::function<void()>& body)
{
#ifdef _WIN32
    struct Start {
        static DWORD WINAPI Run(LPVOID argument)
        {
            (*static_cast<const std::function<void()>*>(argument))();
            return 0;
        }
    };
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes stackBytes the reserved stack size. body is passed
    // by address, which stays valid because the thread is waited for before returning.
    HANDLE thread = CreateThread(nullptr, stackBytes, &Start::Run, const_cast<std::function<void()>*>(&body),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // An ASSERT failure returns from RunOnStackOf at once, so the body has not run.
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    struct Start {
        static void* Run(void* argument)
        {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        }
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // pthread_attr_setstacksize rejects sizes below the system minimum; the 1 MiB used by the
    // callers is above it.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &Start::Run, const_cast<std::function<void()>*>(&body));
    // The attributes are only needed while creating the thread, so they are destroyed before the
    // result is checked.
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(error, 0);
    pthread_join(thread, nullptr);
#endif
}

} // namespace

// Each row is first checked against std::regex, then against the rewriting. "{1}{2}A\{3}B" gives
// "A::B" because the match starts at "{2}". In "{1}A {2}B\{3}C" the run "A " stops at "{" before
// any backslash, so the match starts at "{2}" and gives "B::C".
TEST(GroupLabel, RewritesTheLabelsThatTheStandardMatcherRewrites)
{
    using namespace std::string_literals;
    const struct {
        std::string m_group;
        std::string m_expected;
    } table[] = {
        {"{2}Exposure\\{5}Metering", "Exposure::Metering"},
        {"{10}White Balance\\{3}Custom Mode", "White Balance::Custom Mode"},
        {"", ""},
        {"Exposure", "Exposure"},
        {"{2}Exposure", "{2}Exposure"},
        {"{x}Exposure\\{5}Metering", "{x}Exposure\\{5}Metering"},
        {"{}Exposure\\{5}Metering", "{}Exposure\\{5}Metering"},
        {"{1}\\{2}Metering", "{1}\\{2}Metering"},
        {"{1}Exposure\\{2}", "{1}Exposure\\{2}"},
        {"{1}Exposure\\\\{2}Metering", "{1}Exposure\\\\{2}Metering"},
        {"{1}Exposure/{2}Metering", "{1}Exposure/{2}Metering"},
        // The first place where the whole pattern fits counts, and each word run ends at the
        // first character that is neither a word character nor white space.
        {"Camera/{1}Exposure\\{2}Metering/Spot", "Exposure::Metering"},
        {"{1}A\\{2}B\\{3}C", "A::B"},
        {"{1}{2}A\\{3}B", "A::B"},
        {"{1}A {2}B\\{3}C", "B::C"},
        {"{1}A-B\\{2}C", "{1}A-B\\{2}C"},
        {"{1}A\\{2}B-C", "A::B"},
        {"{007}x_1\\{0}9", "x_1::9"},
        {"{1}\tA\n\\{2} B \r", "\tA\n:: B \r"},
        {"{1}A\\{2}B\0C"s, "A::B"},
        {"{1}A\0\\{2}B"s, "{1}A\0\\{2}B"s},
        // Bytes outside ASCII are no word characters.
        {"{1}Mesure\xc3\xa9\\{2}B", "{1}Mesure\xc3\xa9\\{2}B"},
        {"{1}\xc3\xa9t\xc3\xa9\\{2}B", "{1}\xc3\xa9t\xc3\xa9\\{2}B"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::PrintToString(row.m_group));
        // ASSERT, because a row that std::regex itself disagrees with makes the rest of the check
        // meaningless.
        ASSERT_EQ(RewrittenByStandardMatcher(row.m_group), row.m_expected) << "the table is wrong";
        EXPECT_EQ(RewrittenGroup(row.m_group), row.m_expected);
    }
}

TEST(GroupLabel, AgreesWithTheStandardMatcherOnShortLabels)
{
    // Labels of the rewritten form with a few characters replaced, inserted or removed, and
    // with something before and after them.
    const std::string alphabet = std::string("{}\\09aZ_ \t\n-/:\xc3\xa9") + '\0';
    // A fixed seed makes the same 3000 labels every run, so a failure can be reproduced.
    std::mt19937 random(20240611u);
    const auto pick = [&random](const std::string& from) { return from[random() % from.size()]; };
    // Returns between 0 and most characters picked from the given set.
    const auto text = [&](const std::string& from, std::size_t most) {
        std::string result;
        for (std::size_t n = random() % (most + 1); n > 0; --n) {
            result += pick(from);
        }
        return result;
    };
    const std::string word = "aZ_09 \t";
    const std::string digits = "0123456789";
    int rewritten = 0;
    for (int i = 0; i < 3000; ++i) {
        // The label has up to 3 characters from the alphabet, then "{", up to 2 digits, "}", up to
        // 4 word characters, "\{", and so on, then a suffix. A count of zero gives a near miss,
        // because the pattern needs at least one digit and at least one word character.
        std::string group = text(alphabet, 3) + "{" + text(digits, 2) + "}" + text(word, 4) + "\\{" +
                            text(digits, 2) + "}" + text(word, 4) + text(alphabet, 3);
        // Zero, one or two edits, each a replacement, an insertion or a removal at a random place.
        for (std::size_t edits = random() % 3; edits > 0 && !group.empty(); --edits) {
            const std::size_t at = random() % group.size();
            switch (random() % 3) {
            case 0: group[at] = pick(alphabet); break;
            case 1: group.insert(at, 1, pick(alphabet)); break;
            default: group.erase(at, 1); break;
            }
        }
        const std::string expected = RewrittenByStandardMatcher(group);
        // Counts the labels that the matcher changed, used for the spread check at the end.
        rewritten += expected != group ? 1 : 0;
        ASSERT_EQ(RewrittenGroup(group), expected) << testing::PrintToString(group);
    }
    // Both outcomes are well represented.
    EXPECT_GT(rewritten, 500);
    // These bounds guard the generator: with the fixed seed, both matched and unmatched labels are
    // well represented.
    EXPECT_LT(rewritten, 2500);
}

// The labels are 65535 characters long and are rewritten on a 1 MiB thread stack. std::regex
// recurses once per character, so it cannot be used here, and the expected results are written out
// by hand.
TEST(GroupLabel, LabelsOfTheLongestLengthOnASmallStack)
{
    const std::size_t kLongest = 65535;
    // prefix, then the fill character up to the longest length, then the suffix.
    const auto label = [kLongest](const std::string& prefix, char fill, const std::string& suffix) {
        // For example, prefix "{1}" and suffix "\{2}b" leave 65535 - 3 - 5 = 65527 fill
        // characters.
        return prefix + std::string(kLongest - prefix.size() - suffix.size(), fill) + suffix;
    };
    // The unit repeated up to the longest length, then the suffix; what is left over goes first
    // as characters that belong to no word.
    const auto repeated = [kLongest](const std::string& unit, const std::string& suffix) {
        // For unit "{1}a" with no suffix this gives 65535 % 4 = 3 dashes and 16383 units. With
        // suffix "\{2}b" it gives 65530 % 4 = 2 dashes, 16382 units, then the suffix, 65535
        // characters either way.
        std::string text((kLongest - suffix.size()) % unit.size(), '-');
        while (text.size() + suffix.size() < kLongest) {
            text += unit;
        }
        return text + suffix;
    };
    // "{1}\{2}b" has 8 characters, so longRun is 65527: the length of the single long run in the
    // first two rows.
    const std::size_t longRun = kLongest - std::string("{1}\\{2}b").size();
    const struct {
        const char* m_name;
        std::string m_group;
        std::string m_expected;
    } table[] = {
        {"long first word", label("{1}", 'a', "\\{2}b"), std::string(longRun, 'a') + "::b"},
        {"long second word", label("{1}a\\{2}", 'b', ""), "a::" + std::string(longRun, 'b')},
        {"long white space", label("{1}", ' ', "\\{2}\t"), std::string(longRun, ' ') + "::\t"},
        {"long index", label("{", '9', "}a\\{2}b"), "a::b"},
        {"long word without match", label("{1}", 'a', ""), label("{1}", 'a', "")},
        {"many near matches", repeated("{1}a", ""), repeated("{1}a", "")},
        {"many near matches then one", repeated("{1}a", "\\{2}b"), "a::b"},
        {"many backslashed pairs", repeated("{1}a\\", "{2}b"), "a::a"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_name);
        // Guards the helpers' arithmetic, so every row really is of the longest length.
        ASSERT_EQ(row.m_group.size(), kLongest);
        std::string rewritten;
        RunOnStackOf(1024 * 1024, [&] { rewritten = RewrittenGroup(row.m_group); });
        EXPECT_EQ(rewritten.size(), row.m_expected.size());
        // EXPECT_TRUE on == keeps a failure from printing two 64K-character strings. The size
        // comparison above gives a readable hint instead.
        EXPECT_TRUE(rewritten == row.m_expected);
    }
}
