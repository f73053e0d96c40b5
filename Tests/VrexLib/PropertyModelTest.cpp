// The property model: how the camera's property list, descriptors and states are applied, when a
// property becomes complete and visible, which notifications and requests that raises, and the
// rules of a property write (with the expiry of an answer held back), and the memory budget of
// its records. The owner is a recorder, so every notification and request the model asks for is
// seen in order.

#include "MessageTestSupport.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalModuleError.h"
#include "VrexDeviceControlMessages.h"
#include "VrexPropertyModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

namespace DC = Vrex::DeviceControl;
using Ids = std::vector<std::uint32_t>;
using Lines = std::vector<std::wstring>;

// Records each callback the model makes on its owner as one string in events, in call order, so a
// test can compare a whole sequence at once. Written values and scheduled expiries are kept apart
// from that sequence.
class RecordingOwner : public DC::PropertyModelOwnerInterface {
public:
    // "added 1,2", "removed 3", "descriptor 4", "state 5"; "desc 1", "state? 1", "set 1".
    std::vector<std::string> events;
    // Each value handed to SendSetPropValue, in the same order as the "set" entries in events.
    std::vector<Vrex::Value> values;
    // Counts calls only and adds nothing to events, so event sequences are the same whether or not
    // an expiry was scheduled. Tests zero it before the step they measure.
    std::size_t expiriesScheduled = 0;

    // Builds "kind id,id,...": kind removed with ids {3,1,2} gives "removed 3,1,2". The first id
    // follows a space and the later ones follow commas.
    void RaisePropertyNotification(DC::EnumPropertyNotify kind, const Ids& ids) override
    {
        // Indexed by the kind's numeric value, so the expected strings such as "added 1" hold only
        // while added, removed, descriptor and state are 1 to 4.
        static const char* const names[] = {"", "added", "removed", "descriptor", "state"};
        std::string event = names[kind];
        for (std::size_t i = 0; i < ids.size(); ++i)
            event += (i == 0 ? " " : ",") + std::to_string(ids[i]);
        events.push_back(event);
    }
    // "desc" marks a request for a descriptor, kept apart from the "descriptor" notification.
    void SendGetPropDesc(std::uint32_t id) override { events.push_back("desc " + std::to_string(id)); }
    // The question mark sets a request for a state apart from the "state" notification raised when
    // a state changes.
    void SendGetPropState(std::uint32_t id) override { events.push_back("state? " + std::to_string(id)); }
    void SendSetPropValue(std::uint32_t id, const Vrex::Value& value) override
    {
        events.push_back("set " + std::to_string(id));
        values.push_back(value);
    }
    // Expiry is driven by the tests calling ExpireHeldAnswers with a time of their choosing, so
    // only the fact of scheduling is recorded.
    void ScheduleAnswerExpiry() override { ++expiriesScheduled; }
    // Tests expect this after the "added" notifications of a description, and only once per
    // description.
    void PropertiesDescribed() override { events.push_back("described"); }
};

// Wraps a 4-byte unsigned number, taken from the local copy's bytes, in a value of the given type.
// The tests compare values made this way with held ones by equality.
Vrex::Value Int32(std::uint32_t type, std::uint32_t value)
{
    return Vrex::Value(type, &value, sizeof(value));
}

// A descriptor without a name gets "P" and its id, so id 3 is "P3". Log lines end with that name
// in brackets, as "[P1]".
DC::PropertyDescriptor Descriptor(std::uint32_t id, std::uint32_t type, const std::string& name = "")
{
    DC::PropertyDescriptor descriptor;
    descriptor.id = id;
    descriptor.type = type;
    // The stored name comes back through GetPropertyName and Name(), and in the bracket at the end
    // of the log lines.
    descriptor.texts[DC::kText_Name] = name.empty() ? "P" + std::to_string(id) : name;
    return descriptor;
}

// The value has the state's own type, so a state made here never carries a value of another type.
DC::PropertyState State(std::uint32_t id, std::uint32_t type, std::uint32_t value = 0, std::uint32_t flags = 0)
{
    DC::PropertyState state;
    state.id = id;
    state.type = type;
    state.flags = flags;
    state.value.value = Int32(type, value);
    return state;
}

// The text is only filled in for value-list entries in these tests, such as "ten" for 10.
DC::PropertyAttribute Attribute(std::uint32_t kind, std::uint32_t type, std::uint32_t value, const std::string& text = "")
{
    DC::PropertyAttribute attribute;
    attribute.kind = kind;
    attribute.value.value = Int32(type, value);
    attribute.value.text = text;
    return attribute;
}

// A descriptor of type 5 offering `count` values: 12 bytes each on the wire, an attribute and a
// value-list entry each once parsed.
DC::PropertyDescriptor ListDescriptor(std::uint32_t id, std::uint32_t count, const std::string& name = "")
{
    DC::PropertyDescriptor descriptor = Descriptor(id, 5, name);
    for (std::uint32_t i = 0; i < count; ++i)
        descriptor.attributes.push_back(Attribute(DC::kAttribute_ValueListEntry, 5, i));
    return descriptor;
}

// Each test gets one model whose owner is the recorder, under the model's default memory limits.
// Log lines are captured for Log and LinesWith.
class PropertyModelTest : public ::testing::Test {
protected:
    // Lists `ids`, takes the list as answered, and completes each with type 5 and value 0.
    void Complete(const Ids& ids, std::uint32_t flags = 0)
    {
        // The model asks the owner for a descriptor and a state of each newly listed id.
        m_model.ApplyPropertyList(ids);
        // Takes the list as answered. Without this, FindMissing keeps returning true even with
        // every property complete.
        m_model.SetPropertyListRequested(false);
        for (const std::uint32_t id : ids) {
            m_model.ApplyDescriptor(Descriptor(id, 5));
            m_model.ApplyState(State(id, 5, 0, flags));
        }
        // Clearing the events and the log leaves only what the test itself causes.
        m_owner.events.clear();
        m_log.Clear();
    }

    // Seeded with 999, so the result shows that FindMissing emptied the vector before filling it.
    // With nothing missing it comes back empty, not as {999}.
    Ids Missing()
    {
        Ids missing{999};
        m_model.FindMissing(&missing);
        return missing;
    }

    // A wait with a zero timeout only polls whether the event is set.
    bool AllDescribed() { return Platform::Wait(&m_model.GetAllDescriptorsEvent(), 0); }

    // Only lines of channel "Vrex ch2", which start with their level letter such as "E" or "W".
    Lines Log() { return LinesWith(m_log, L"Vrex ch2"); }

    LogCapture m_log;
    // Members are built in declaration order, so the owner exists before m_model takes it.
    RecordingOwner m_owner;
    DC::PropertyModel m_model{m_owner};
};

TEST_F(PropertyModelTest, ListDropsUndefinedAndDuplicateIdsAndAsksForWhatIsMissing)
{
    struct Case {
        Ids list;
        Ids applied;
        Lines warnings;
    };
    // In {5, 0, 7, 5, 5}, the zero is dropped with a single warning, and the two later 5s give one
    // warning. The applied list is {5, 7}.
    const Case cases[] = {
        {{5, 0, 7, 5, 5},
         {5, 7},
         {L"W Vrex ch2 ignoring undefined ids in property list.",
          L"W Vrex ch2 ignoring duplicate id (5) in property list."}},
        // One warning per duplicated id, in the order of the ids' first places.
        {{7, 5, 5, 7, 0, 0}, {7, 5},
         {L"W Vrex ch2 ignoring undefined ids in property list.",
          L"W Vrex ch2 ignoring duplicate id (7) in property list.",
          L"W Vrex ch2 ignoring duplicate id (5) in property list."}},
        {{3}, {3}, {}},
    };
    // A fresh owner and model for each case keep the requests of one case out of the next. The
    // shared log is cleared instead.
    for (const Case& c : cases) {
        RecordingOwner owner;
        DC::PropertyModel model(owner);
        m_log.Clear();
        model.ApplyPropertyList(c.list);
        EXPECT_EQ(c.warnings, LinesWith(m_log, L"Vrex ch2 ignoring"));
        Ids missing;
        // Nothing listed is complete yet, so FindMissing reports true and names every applied id
        // in list order.
        EXPECT_TRUE(model.FindMissing(&missing));
        EXPECT_EQ(c.applied, missing);
        // Each applied id costs exactly a descriptor request and then a state request, in list
        // order. A list raises no notification by itself.
        std::vector<std::string> requests;
        for (const std::uint32_t id : c.applied) {
            requests.push_back("desc " + std::to_string(id));
            requests.push_back("state? " + std::to_string(id));
        }
        EXPECT_EQ(requests, owner.events);
    }
}

TEST_F(PropertyModelTest, PropertyIsVisibleAndAnnouncedOnceDescriptorAndStateAgree)
{
    // Both arrival orders must give the same result, so each gets its own model.
    for (const bool stateFirst : {true, false}) {
        SCOPED_TRACE(stateFirst ? "state first" : "descriptor first");
        RecordingOwner owner;
        DC::PropertyModel model(owner);
        model.ApplyPropertyList({1});
        model.SetPropertyListRequested(false);
        // Drops the list's own requests, so the checks below see only what the half reply raised.
        owner.events.clear();
        if (stateFirst)
            model.ApplyState(State(1, 5, 42));
        else
            model.ApplyDescriptor(Descriptor(1, 5, "Gain"));

        // With only half of a property, every query treats the id as unknown: type 0, no name, and
        // no "added".
        DC::Property property;
        EXPECT_FALSE(model.GetProperty(1, property));
        EXPECT_EQ(0u, model.GetPropertyType(1));
        EXPECT_FALSE(model.IsPropertyKnown(1));
        EXPECT_TRUE(model.GetPropertyIds().empty());
        EXPECT_TRUE(model.GetPropertyList().empty());
        EXPECT_TRUE(owner.events.empty());

        // The second half raises exactly one "added 1" and makes every query agree.
        if (stateFirst)
            model.ApplyDescriptor(Descriptor(1, 5, "Gain"));
        else
            model.ApplyState(State(1, 5, 42));
        EXPECT_EQ(std::vector<std::string>{"added 1"}, owner.events);
        ASSERT_TRUE(model.GetProperty(1, property));
        EXPECT_EQ(5u, property.type);
        EXPECT_EQ(Int32(5, 42), property.state.value.value);
        EXPECT_EQ("Gain", property.descriptor.Name());
        EXPECT_EQ(5u, model.GetPropertyType(1));
        EXPECT_EQ(Ids{1}, model.GetPropertyIds());
        EXPECT_EQ("Gain", model.GetPropertyName(1));
        // The list is taken and its only property is complete, so the all-descriptors event is
        // set.
        EXPECT_TRUE(Platform::Wait(&model.GetAllDescriptorsEvent(), 0));
    }
}

TEST_F(PropertyModelTest, SomethingIsMissingUntilEveryListedPropertyIsCompleteAndTheListHasCome)
{
    // Nothing listed yet: missing, with no id to name.
    EXPECT_TRUE(m_model.FindMissing(nullptr));
    // Missing but nameless: the seeded 999 is gone and no id takes its place.
    EXPECT_TRUE(Missing().empty());
    EXPECT_FALSE(AllDescribed());

    m_model.ApplyPropertyList({1, 2});
    m_model.ApplyDescriptor(Descriptor(1, 5));
    m_model.ApplyState(State(1, 5));
    // Property 1 is complete; 2 is listed but has no replies yet.
    EXPECT_EQ(Ids{2}, Missing());
    m_model.ApplyDescriptor(Descriptor(2, 5));
    m_model.ApplyState(State(2, 5));
    // Every property complete, but the list asked for has not been taken as answered.
    EXPECT_TRUE(m_model.FindMissing(nullptr));
    EXPECT_TRUE(Missing().empty());
    EXPECT_FALSE(AllDescribed());

    m_model.SetPropertyListRequested(false);
    // Nothing is missing only once the list is taken and each listed property is complete.
    EXPECT_FALSE(m_model.FindMissing(nullptr));
    m_model.ApplyDescriptor(Descriptor(2, 5, "again")); // a change updates nothing missing
    // A longer list makes the new id missing and unsets the all-descriptors event until it is
    // complete.
    m_model.ApplyPropertyList({1, 2, 3});
    EXPECT_EQ(Ids{3}, Missing());
    EXPECT_FALSE(AllDescribed());
    m_model.ApplyDescriptor(Descriptor(3, 5));
    m_model.ApplyState(State(3, 5));
    EXPECT_TRUE(AllDescribed());

    // Clear returns the model to its new state, with no properties and the list awaited again.
    m_model.Clear();
    EXPECT_FALSE(AllDescribed());
    EXPECT_TRUE(m_model.GetPropertyIds().empty());
    EXPECT_TRUE(m_model.FindMissing(nullptr));
}

TEST_F(PropertyModelTest, PropertyCompleteBeforeItsListIsAllDescribedOnceTheListIsTaken)
{
    // The camera's answers overtook its list: nothing is missing once the list is taken, and the
    // event says so, so that a wait for it ends.
    m_model.ApplyDescriptor(Descriptor(1, 5));
    m_model.ApplyState(State(1, 5));
    // The list names a property that is already complete, yet the event stays unset while the list
    // is still awaited.
    m_model.ApplyPropertyList({1});
    EXPECT_FALSE(AllDescribed());
    m_model.SetPropertyListRequested(false);
    EXPECT_FALSE(m_model.FindMissing(nullptr));
    EXPECT_TRUE(AllDescribed());

    // Asking for the list again leaves the model missing it until it has come.
    m_model.SetPropertyListRequested(true);
    // The event follows the awaited list as well as the properties, so it is unset again at once.
    EXPECT_FALSE(AllDescribed());
}

TEST_F(PropertyModelTest, ADescriptionIsDoneOnceNothingIsMissingOrItsDeadlinePassesAndAClearUndoesIt)
{
    // ReadDescribed runs the callback only when the model is described. The {999} result marks a
    // read that did not happen.
    const auto read = [&]() {
        Ids ids{999};
        const bool described = m_model.ReadDescribed([&] { ids = m_model.GetPropertyIds(); });
        return described ? ids : Ids{999};
    };
    // What the owner heard besides the requests for descriptors and states.
    const auto heard = [&]() {
        std::vector<std::string> heard;
        for (const std::string& event : m_owner.events) {
            // rfind with start 0 tests whether the event starts with the prefix.
            if (event.rfind("desc ", 0) != 0 && event.rfind("state? ", 0) != 0)
                heard.push_back(event);
        }
        return heard;
    };
    // Nothing is described without a description begun, even with nothing missing.
    m_model.ApplyPropertyList({1});
    m_model.SetPropertyListRequested(false);
    m_model.ApplyDescriptor(Descriptor(1, 5));
    m_model.ApplyState(State(1, 5));
    // Nothing is missing, but without BeginDescription the model is not described and reads
    // nothing.
    EXPECT_FALSE(m_model.IsDescribed());
    EXPECT_EQ(Ids{999}, read());

    struct Case {
        const char* name;
        bool answerTwo; // 2 completes; otherwise its deadline ends the description
    };
    // The description ends either by completion or by its deadline, and both paths must give the
    // same notification order.
    for (const Case& c : {Case{"every property complete", true}, Case{"the deadline passed", false}}) {
        SCOPED_TRACE(c.name);
        m_model.Clear();
        m_owner.events.clear();
        // Sets the deadline at 1000 on the scale that ExpireDescription is given.
        m_model.BeginDescription(1000);
        m_model.ApplyPropertyList({1, 2});
        m_model.SetPropertyListRequested(false);
        m_model.ApplyDescriptor(Descriptor(1, 5));
        m_model.ApplyState(State(1, 5));
        m_model.ApplyDescriptor(Descriptor(2, 5));
        // Half filled: not read, and the deadline still ahead.
        EXPECT_EQ(Ids{999}, read());
        // One unit before the deadline, ExpireDescription returns the deadline still ahead and
        // ends nothing.
        EXPECT_EQ(1000u, m_model.ExpireDescription(999));
        if (c.answerTwo)
            m_model.ApplyState(State(2, 5));
        else
            EXPECT_EQ(0u, m_model.ExpireDescription(1000));
        EXPECT_TRUE(m_model.IsDescribed());
        // After the deadline only the complete property 1 is read, and the incomplete 2 is left
        // out.
        EXPECT_EQ(c.answerTwo ? (Ids{1, 2}) : Ids{1}, read());
        // The owner hears of it once, after the added of the description.
        const std::vector<std::string> expected =
            c.answerTwo ? std::vector<std::string>{"added 1", "added 2", "described"}
                        : std::vector<std::string>{"added 1", "described"};
        EXPECT_EQ(expected, heard());
        // A later expiry finds no deadline and raises no second "described".
        EXPECT_EQ(0u, m_model.ExpireDescription(5000));
        EXPECT_EQ(expected, heard());
    }
    // An emptied model is not read, and keeps no deadline of the description before.
    m_model.Clear();
    // After Clear the model is neither described nor keeps the old deadline.
    EXPECT_EQ(Ids{999}, read());
    EXPECT_EQ(0u, m_model.ExpireDescription(5000));
    EXPECT_FALSE(m_model.IsDescribed());
}

TEST_F(PropertyModelTest, TypeMismatchBetweenDescriptorAndStateKeepsThePropertyIncomplete)
{
    m_model.ApplyPropertyList({1});
    m_model.SetPropertyListRequested(false);
    // The descriptor says type 9 and the state says 5; the error line gives the state's type
    // first, as (5!=9).
    m_model.ApplyDescriptor(Descriptor(1, 9));
    m_model.ApplyState(State(1, 5));
    EXPECT_EQ(Lines{L"E Vrex ch2 property (id=1) state/descriptor type mismatch (5!=9)."}, Log());
    EXPECT_FALSE(m_model.IsPropertyKnown(1));
    // The property stays missing and invisible. The mismatch sends no new requests, so only the
    // list's two remain.
    EXPECT_EQ(Ids{1}, Missing());
    EXPECT_EQ(2u, m_owner.events.size()); // the list's own requests only
}

TEST_F(PropertyModelTest, NewListReordersRemovesAndInserts)
{
    Complete({1, 2, 3});
    // Reordering complete properties changes GetPropertyIds and raises nothing.
    m_model.ApplyPropertyList({3, 1, 2});
    EXPECT_EQ((Ids{3, 1, 2}), m_model.GetPropertyIds());
    EXPECT_TRUE(m_owner.events.empty());

    // 4 is new (inserted where it is listed), 1 goes.
    m_model.ApplyPropertyList({2, 4, 3});
    // The removal is announced before the requests for the new id.
    EXPECT_EQ((std::vector<std::string>{"removed 1", "desc 4", "state? 4"}), m_owner.events);
    // 4 is left out of the ids until it is complete.
    EXPECT_EQ((Ids{2, 3}), m_model.GetPropertyIds());
    m_model.ApplyDescriptor(Descriptor(4, 5));
    m_model.ApplyState(State(4, 5));
    // Once complete, 4 takes its listed place between 2 and 3 rather than going to the end.
    EXPECT_EQ((Ids{2, 4, 3}), m_model.GetPropertyIds());
}

TEST_F(PropertyModelTest, RemovalAnnouncesOnlyCompletePropertiesInListOrder)
{
    Complete({1, 2, 3});
    m_model.ApplyPropertyList({1, 2, 3, 4}); // 4 stays incomplete
    // The reorder makes the removal order below follow this list, not the order of completion.
    m_model.ApplyPropertyList({3, 1, 2, 4});
    m_owner.events.clear();
    m_model.ApplyPropertyList({});
    // One notification names every complete property removed, in the last list's order. The
    // incomplete 4 is left out.
    EXPECT_EQ(std::vector<std::string>{"removed 3,1,2"}, m_owner.events);
    EXPECT_EQ("", m_model.GetPropertyName(4));
    // With every property gone, the empty list still leaves FindMissing true, though the list was
    // taken.
    EXPECT_TRUE(m_model.FindMissing(nullptr));
}

TEST_F(PropertyModelTest, DescriptorChangesAreAnnouncedWhenTheyMatter)
{
    Complete({1});
    DC::PropertyDescriptor descriptor = Descriptor(1, 5);
    // The held descriptor reports its id, 1, as its display index, so this one equals it.
    descriptor.displayIndex = 1;

    m_model.ApplyDescriptor(descriptor);
    EXPECT_TRUE(m_owner.events.empty()) << "the same descriptor";

    descriptor.displayIndex = 77;
    // A descriptor that differs only in display index is neither announced nor stored.
    m_model.ApplyDescriptor(descriptor);
    EXPECT_TRUE(m_owner.events.empty()) << "only the display index differs";
    DC::PropertyDescriptor held;
    ASSERT_TRUE(m_model.GetPropertyDescriptor(1, held));
    EXPECT_EQ(1u, held.displayIndex) << "the display index 0 stands for the id, and was not taken";

    // A changed text counts as a change that matters: it is announced once and stored.
    descriptor.texts[DC::kText_Unit] = "mm";
    m_model.ApplyDescriptor(descriptor);
    EXPECT_EQ(std::vector<std::string>{"descriptor 1"}, m_owner.events);
    ASSERT_TRUE(m_model.GetPropertyDescriptor(1, held));
    EXPECT_EQ("mm", held.texts[DC::kText_Unit]);

    // A descriptor whose type differs from the held type is refused with an error. The type stays
    // 5 and nothing is announced.
    m_model.ApplyDescriptor(Descriptor(1, 6));
    EXPECT_EQ(Lines{L"E Vrex ch2 property descriptor (id=1) type mismatch. [P1]"}, Log());
    EXPECT_EQ(5u, m_model.GetPropertyType(1));
    EXPECT_EQ(1u, m_owner.events.size());
}

TEST_F(PropertyModelTest, StateChangesAreAnnouncedWhenChangedOrPending)
{
    Complete({1});
    // A state equal to the held one raises nothing.
    m_model.ApplyState(State(1, 5));
    EXPECT_TRUE(m_owner.events.empty()) << "an equal state";

    m_model.ApplyState(State(1, 5, 9));
    EXPECT_EQ(std::vector<std::string>{"state 1"}, m_owner.events);

    // A successful write marks the property pending.
    ASSERT_TRUE(m_model.SetPropertyValue(1, Int32(5, 9)));
    m_owner.events.clear();
    // Because of the pending mark, even an unchanged state is announced once.
    m_model.ApplyState(State(1, 5, 9));
    EXPECT_EQ(std::vector<std::string>{"state 1"}, m_owner.events) << "equal, but the property was pending";
    m_model.ApplyState(State(1, 5, 9));
    EXPECT_EQ(1u, m_owner.events.size()) << "the pending mark is used up";

    // A state of another type is refused and logged, and the held state keeps type 5.
    m_model.ApplyState(State(1, 6, 9));
    EXPECT_EQ(Lines{L"E Vrex ch2 property state (id=1) type mismatch. [P1]"}, Log());
    DC::PropertyState held;
    ASSERT_TRUE(m_model.GetPropertyState(1, held));
    EXPECT_EQ(5u, held.type);
}

TEST_F(PropertyModelTest, StateAnsweringARequestFromBeforeTheNewestWriteIsNotItsChange)
{
    // The camera announces each value written and then answers the write's state request.
    Complete({1});
    // Write 1; its announcement below ends the wait for it.
    ASSERT_TRUE(m_model.SetPropertyValue(1, Int32(5, 1)));
    m_owner.events.clear();
    m_model.ApplyState(State(1, 5, 1));
    EXPECT_EQ(std::vector<std::string>{"state 1"}, m_owner.events) << "the announcement of 1";

    // The client writes 2 before the answer for 1 has come.
    ASSERT_TRUE(m_model.SetPropertyValue(1, Int32(5, 2)));
    m_owner.events.clear();
    // The answer to the earlier request still carries 1. It is neither announced nor taken as the
    // change of 2.
    m_model.ApplyState(State(1, 5, 1));
    EXPECT_TRUE(m_owner.events.empty()) << "the answer for 1 is not the change of 2";
    m_model.ApplyState(State(1, 5, 2));
    EXPECT_EQ(std::vector<std::string>{"state 1"}, m_owner.events) << "the announcement of 2";
    // Nothing is held after 2 arrived: the old answer was dropped, so even the latest expiry
    // returns 0 and raises nothing.
    EXPECT_EQ(0u, m_model.ExpireHeldAnswers(UINT64_MAX));
    EXPECT_EQ(1u, m_owner.events.size()) << "the answer for 1 held back is never the change of 2";
    DC::PropertyState held;
    ASSERT_TRUE(m_model.GetPropertyState(1, held));
    // The held state is the newest written value, 2, not the stale 1.
    EXPECT_EQ(Int32(5, 2), held.value.value);
    m_model.ApplyState(State(1, 5, 2));
    EXPECT_EQ(1u, m_owner.events.size()) << "the answer for 2 changes nothing";

    // The camera refuses 3: nothing announced, and the answer to the write's own request, though
    // unchanged, is its change.
    ASSERT_TRUE(m_model.SetPropertyValue(1, Int32(5, 3)));
    m_owner.events.clear();
    m_model.ApplyState(State(1, 5, 2));
    EXPECT_EQ(std::vector<std::string>{"state 1"}, m_owner.events);
    m_model.ApplyState(State(1, 5, 2));
    EXPECT_EQ(1u, m_owner.events.size()) << "the write no longer waits";
}

TEST_F(PropertyModelTest, RefusedOrClampedWriteOnACameraThatOnlyAnswersIsAnnouncedOnceItsRequestsExpire)
{
    // The camera announces no write and only answers the state request after each. The answer to
    // a write it takes equals the value written, so it cannot be told from an announcement and
    // leaves that request counted; the answer to the next write then seems to answer it.
    const struct {
        const char* what;
        std::uint32_t id;
        std::uint32_t answer;
    } cases[] = {{"refused", 1, 1}, {"clamped", 2, 3}};
    // Each case uses its own property, so the requests counted for one do not affect the other.
    Complete({1, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string changed = "state " + std::to_string(c.id);
        ASSERT_TRUE(m_model.SetPropertyValue(c.id, Int32(5, 1)));
        m_owner.events.clear();
        // The answer equals the value written, so the model cannot tell it from an announcement,
        // and one request stays counted.
        m_model.ApplyState(State(c.id, 5, 1));
        EXPECT_EQ(std::vector<std::string>{changed}, m_owner.events) << "the write of 1 taken";

        ASSERT_TRUE(m_model.SetPropertyValue(c.id, Int32(5, 2)));
        m_owner.events.clear();
        m_owner.expiriesScheduled = 0;
        // This answer might still answer the write of 1, so it is held back and an expiry is
        // scheduled for it.
        m_model.ApplyState(State(c.id, 5, c.answer));
        EXPECT_TRUE(m_owner.events.empty()) << "held back while it may answer the write of 1";
        EXPECT_EQ(1u, m_owner.expiriesScheduled);
        // With a time of 0 nothing expires. The call returns the held answer's expiry time, which
        // is never 0 here.
        const std::uint64_t expiry = m_model.ExpireHeldAnswers(0);
        ASSERT_NE(0u, expiry);
        // One unit before the expiry, the same time comes back and the answer stays held.
        EXPECT_EQ(expiry, m_model.ExpireHeldAnswers(expiry - 1));
        EXPECT_TRUE(m_owner.events.empty()) << "not yet expired";

        // At the expiry the held answer is released as the change of the write of 2, and 0 says
        // nothing is left held.
        EXPECT_EQ(0u, m_model.ExpireHeldAnswers(expiry)) << "nothing held any more";
        EXPECT_EQ(std::vector<std::string>{changed}, m_owner.events) << "the write of 2 answered";
        DC::PropertyState held;
        ASSERT_TRUE(m_model.GetPropertyState(c.id, held));
        // The held value is the camera's answer, not the value written.
        EXPECT_EQ(Int32(5, c.answer), held.value.value);
        // The released answer ended the wait, so an equal state now raises nothing.
        m_model.ApplyState(State(c.id, 5, c.answer));
        EXPECT_EQ(1u, m_owner.events.size()) << "the write no longer waits";
    }
}

// A model with a small memory budget whose properties 1 to 10 have their states, and descriptors
// of 200 values offered to them in order until one is refused.
class PropertyModelBudgetTest : public ::testing::Test {
protected:
    // A total of 200 KiB for all records and 64 KiB for any one descriptor, so a few 200-value
    // descriptors fill the total.
    static DC::PropertyMemoryLimits Limits()
    {
        DC::PropertyMemoryLimits limits;
        limits.total = 200 * 1024;
        limits.descriptor = 64 * 1024;
        return limits;
    }

    // States come first, so each descriptor that is taken completes its property. The held bytes
    // before and after each descriptor tell taken from refused.
    void SetUp() override
    {
        m_model.ApplyPropertyList(m_ids);
        m_model.SetPropertyListRequested(false);
        for (const std::uint32_t id : m_ids)
            m_model.ApplyState(State(id, 5));
        // The log is cleared after the states, so the refusal lines counted by the tests all come
        // from descriptors.
        m_log.Clear();
        for (const std::uint32_t id : m_ids) {
            const std::size_t before = m_model.GetHeldBytes();
            m_model.ApplyDescriptor(ListDescriptor(id, 200));
            const std::size_t after = m_model.GetHeldBytes();
            // Unchanged held bytes are taken as the descriptor having been refused.
            if (after == before) {
                m_refused.push_back(id);
            } else {
                m_taken.push_back(id);
                // Every descriptor is alike, so each one taken holds this same share.
                m_share = after - before;
            }
        }
        m_owner.events.clear();
    }

    LogCapture m_log;
    RecordingOwner m_owner;
    // Unlike the other fixture's model, this one runs under the small limits.
    DC::PropertyModel m_model{m_owner, Limits()};
    const Ids m_ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Ids m_taken;
    Ids m_refused;
    // What one of the descriptors holds.
    std::size_t m_share = 0;
};

TEST_F(PropertyModelBudgetTest, RecordsPastTheBudgetAreRefusedAndTheOtherPropertiesGoOn)
{
    ASSERT_FALSE(m_taken.empty());
    ASSERT_FALSE(m_refused.empty());
    // The refused ids are exactly the tail of the list after the taken ones, in order.
    EXPECT_EQ(Ids(m_ids.begin() + static_cast<std::ptrdiff_t>(m_taken.size()), m_ids.end()), m_refused)
        << "alike descriptors: once one is refused, every later one is";
    EXPECT_LE(m_model.GetHeldBytes(), Limits().total);
    // 5 × 200 × 12 = 12000 bytes; one parsed share must exceed this.
    EXPECT_GT(m_share, 5u * 200 * 12) << "parsed, a value offered takes several times its 12 bytes on the wire";
    const Lines refusals = LinesWith(m_log, L"refused");
    // Each refused descriptor gives exactly one "refused" line.
    ASSERT_EQ(m_refused.size(), refusals.size());
    EXPECT_EQ(0u, refusals[0].find(L"E Vrex ch2 property descriptor (id=" + std::to_wstring(m_refused[0]) +
                                   L") refused: the properties would take "))
        << refusals[0];
    // The refused stay incomplete and are reported missing; the others are there to use.
    EXPECT_EQ(m_taken, m_model.GetPropertyIds());
    Ids missing;
    m_model.FindMissing(&missing);
    EXPECT_EQ(m_refused, missing);
    // A full budget does not stop writes to properties already held: the set, its state request
    // and the announced change all follow.
    ASSERT_TRUE(m_model.SetPropertyValue(m_taken[0], Int32(5, 7)));
    m_model.ApplyState(State(m_taken[0], 5, 7));
    EXPECT_EQ((std::vector<std::string>{"set " + std::to_string(m_taken[0]), "state? " + std::to_string(m_taken[0]),
                                        "state " + std::to_string(m_taken[0])}),
              m_owner.events);

    // Memory stops growing: a long state and a descriptor for an id no list named are refused as
    // well, and leave what is held as it was.
    const std::size_t full = m_model.GetHeldBytes();
    // One value as long as the whole budget, 200 × 1024 = 204800 bytes, cannot fit however much is
    // free.
    const std::vector<std::uint8_t> longValue(Limits().total, 0x55);
    DC::PropertyState longState = State(m_taken[0], 5);
    longState.value.value = Vrex::Value(5, longValue.data(), longValue.size());
    m_log.Clear();
    m_model.ApplyState(longState);
    // Id 99 was never listed, so a refusal here also means no property is added for it.
    m_model.ApplyDescriptor(ListDescriptor(99, 200));
    const Lines more = LinesWith(m_log, L"refused");
    ASSERT_EQ(2u, more.size());
    EXPECT_EQ(0u, more[0].find(L"E Vrex ch2 property state (id=" + std::to_wstring(m_taken[0]) + L") refused: "))
        << more[0];
    EXPECT_EQ(0u, more[1].find(L"E Vrex ch2 property descriptor (id=99) refused: ")) << more[1];
    // Neither refused record changed the held total or the stored state value of 7.
    EXPECT_EQ(full, m_model.GetHeldBytes());
    DC::PropertyState held;
    ASSERT_TRUE(m_model.GetPropertyState(m_taken[0], held));
    EXPECT_EQ(Int32(5, 7), held.value.value);
    EXPECT_EQ("", m_model.GetPropertyName(99)) << "the refused reply added no property";
}

TEST_F(PropertyModelBudgetTest, SharesAreGivenBackByReplacedRemovedAndClearedRecords)
{
    ASSERT_GE(m_taken.size(), 2u);
    ASSERT_FALSE(m_refused.empty());
    const std::uint32_t refused = m_refused[0];
    // One descriptor past its own limit: 1000 values are 12 KB on the wire, more than 64 KiB parsed.
    m_log.Clear();
    // Refused on its own size against the 65536-byte descriptor limit, whatever the total holds.
    m_model.ApplyDescriptor(ListDescriptor(refused, 1000));
    const Lines refusals = LinesWith(m_log, L"refused");
    ASSERT_EQ(1u, refusals.size());
    EXPECT_EQ(0u, refusals[0].find(L"E Vrex ch2 property descriptor (id=" + std::to_wstring(refused) +
                                   L") refused: it takes "))
        << refusals[0];
    EXPECT_NE(std::wstring::npos, refusals[0].find(L" bytes, more than the 65536 a descriptor may take. [P"))
        << refusals[0];

    // A held descriptor replaced by a small one gives its share back, and the refused one fits.
    const std::size_t full = m_model.GetHeldBytes();
    m_model.ApplyDescriptor(Descriptor(m_taken[0], 5, "Small"));
    // The held total drops by exactly one share when the large descriptor is replaced.
    EXPECT_EQ(full - m_share, m_model.GetHeldBytes());
    // The freed share is enough for a descriptor of the refused property, and the total is back
    // where it was.
    m_model.ApplyDescriptor(ListDescriptor(refused, 200));
    EXPECT_EQ(full, m_model.GetHeldBytes());
    // The replacement is a change that matters; the newly fitted descriptor completes its
    // property, which is added.
    EXPECT_EQ((std::vector<std::string>{"descriptor " + std::to_string(m_taken[0]), "added " + std::to_string(refused)}),
              m_owner.events);

    // A list without them gives the shares of the properties it drops back; so does a reset.
    m_model.ApplyPropertyList({m_taken[1]});
    EXPECT_EQ(m_share, m_model.GetHeldBytes());
    // Clear gives everything back, down to 0.
    m_model.Clear();
    EXPECT_EQ(0u, m_model.GetHeldBytes());
}

// A state on the heap (a text of 4,000 bytes) replaced by another gives its share of the memory
// budget back: after four different texts the model holds what it held after the first.
TEST_F(PropertyModelTest, AReplacedStateGivesItsShareOfTheMemoryBudgetBack)
{
    const std::uint32_t kText = 20; // a text of any length
    // A 4000-byte text made of one letter; different letters give different values of equal
    // length.
    const auto textState = [&](char letter) {
        const std::string text(4000, letter);
        DC::PropertyState state = State(1, kText);
        state.value.value = Vrex::Value(kText, text.data(), text.size());
        return state;
    };
    m_model.ApplyPropertyList({1});
    m_model.ApplyDescriptor(Descriptor(1, kText));
    // Held bytes with the descriptor alone, before any state arrives.
    const std::size_t described = m_model.GetHeldBytes();
    m_model.ApplyState(textState('a'));
    const std::size_t once = m_model.GetHeldBytes();
    // The first text adds at least its 4000 bytes to the held total.
    EXPECT_GE(once, described + 4000) << "the text is counted";
    m_owner.events.clear();
    // Each new text differs from the last, so each is announced and replaces the held one.
    for (const char letter : {'b', 'c', 'd'})
        m_model.ApplyState(textState(letter));
    EXPECT_EQ((std::vector<std::string>{"state 1", "state 1", "state 1"}), m_owner.events) << "each one taken";
    // Equal-length replacements leave the total where the first text left it, so the replaced
    // texts are not still counted.
    EXPECT_EQ(once, m_model.GetHeldBytes());
    DC::PropertyState held;
    ASSERT_TRUE(m_model.GetPropertyState(1, held));
    EXPECT_EQ(textState('d').value.value, held.value.value);
}

TEST_F(PropertyModelTest, AttributesFillValueListDefaultRangeAndWordOnce)
{
    m_model.ApplyPropertyList({1});
    DC::PropertyDescriptor descriptor = Descriptor(1, 5, "Mode");
    // An attribute of kind 3 whose value carries flag 1, which is the not-valid mark.
    DC::PropertyAttribute notValidMinimum = Attribute(3, 5, 1);
    notValidMinimum.value.value.SetFlag(1);
    // Kinds here: 1 value list, 2 default, 3 minimum, 4 maximum, 5 word. Each warning names the
    // attribute's index and its kind as "type".
    descriptor.attributes = {
        Attribute(1, 5, 10, "ten"),   // 0 value list
        Attribute(1, 6, 11),          // 1 other type
        Attribute(2, 5, 20),          // 2 default
        Attribute(2, 5, 21),          // 3 default again
        notValidMinimum,              // 4 a minimum marked not valid leaves its slot open
        Attribute(3, 5, 30),          // 5 minimum
        Attribute(4, 5, 40),          // 6 maximum
        Attribute(5, 6, 0x42),        // 7 word
        Attribute(5, 6, 0x43),        // 8 word again
        Attribute(5, 5, 0x44),        // 9 word of another type
        Attribute(9, 5, 90),          // 10 unknown kind
        Attribute(1, 5, 12, "twelve"), // 11 value list
    };
    m_model.ApplyDescriptor(descriptor);
    m_model.ApplyState(State(1, 5));

    DC::PropertyDescriptor held;
    ASSERT_TRUE(m_model.GetPropertyDescriptor(1, held));
    // Only the two kind-1 entries of type 5 enter the value list, in order; the type-6 entry is
    // warned about.
    ASSERT_EQ(2u, held.valueList.size());
    EXPECT_EQ(Int32(5, 10), held.valueList[0].value);
    EXPECT_EQ("ten", held.valueList[0].text);
    EXPECT_EQ(Int32(5, 12), held.valueList[1].value);
    // The first default wins; the second is warned about.
    EXPECT_EQ(Int32(5, 20), held.defaultValue.value);
    // The not-valid minimum is skipped without a warning, so the later 30 fills the slot.
    EXPECT_EQ(Int32(5, 30), held.minimum.value);
    EXPECT_EQ(Int32(5, 40), held.maximum.value);
    // The word comes from the first kind-5 attribute, of type 6 here; the later type-6 and type-5
    // words are both warned about.
    EXPECT_EQ(0x42u, held.word);
    // The descriptor keeps every attribute as sent, including the ignored ones.
    EXPECT_EQ(descriptor.attributes, held.attributes);
    EXPECT_EQ((Lines{L"W Vrex ch2 property descriptor (id=1) ignoring attribute 1 (type=1). [Mode]",
                     L"W Vrex ch2 property descriptor (id=1) ignoring attribute 3 (type=2). [Mode]",
                     L"W Vrex ch2 property descriptor (id=1) ignoring attribute 8 (type=5). [Mode]",
                     L"W Vrex ch2 property descriptor (id=1) ignoring attribute 9 (type=5). [Mode]",
                     L"W Vrex ch2 property descriptor (id=1) ignoring attribute 10 (type=9). [Mode]"}),
              LinesWith(m_log, L"ignoring attribute"));
}

TEST_F(PropertyModelTest, BadRepliesAreDroppedAndOddFlagsKept)
{
    m_model.ApplyPropertyList({1});
    m_model.SetPropertyListRequested(false);
    m_owner.events.clear();
    m_log.Clear();
    // Ids 0 and 0xFFFFFFFF are refused, and so is type 0; none of these replies is stored.
    m_model.ApplyDescriptor(Descriptor(0, 5, "Zero"));
    m_model.ApplyDescriptor(Descriptor(0xFFFFFFFFu, 5, "All"));
    m_model.ApplyDescriptor(Descriptor(1, 0, "Untyped"));
    m_model.ApplyState(State(0, 5));
    m_model.ApplyState(State(0xFFFFFFFFu, 5));
    m_model.ApplyState(State(1, 0));
    // The state lines end in empty brackets, since the model holds no name for them.
    EXPECT_EQ((Lines{L"E Vrex ch2 property descriptor with invalid id = 0. [Zero]",
                     L"E Vrex ch2 property descriptor with invalid id = 4294967295. [All]",
                     L"E Vrex ch2 property descriptor (id=1) has undefined type. [Untyped]",
                     L"E Vrex ch2 property state with invalid id = 0. []",
                     L"E Vrex ch2 property state with invalid id = 4294967295. []",
                     L"E Vrex ch2 property state (id=1) has undefined type. []"}),
              Log());
    // Property 1 is still missing and unnamed after the bad replies.
    EXPECT_EQ(Ids{1}, Missing());
    EXPECT_EQ("", m_model.GetPropertyName(1));

    m_log.Clear();
    DC::PropertyDescriptor odd = Descriptor(1, 5, "Odd");
    // Flags and user level the model does not know are warned about, but the descriptor is taken.
    odd.flags = 0x19;
    odd.userLevel = 12;
    m_model.ApplyDescriptor(odd);
    // State flags 0x31 are warned about but kept; they include bit 0.
    m_model.ApplyState(State(1, 5, 3, 0x31));
    EXPECT_EQ((Lines{L"W Vrex ch2 property descriptor (id=1) has unknown flags (0x19). [Odd]",
                     L"W Vrex ch2 property descriptor (id=1) has unknown user level (12). [Odd]",
                     L"W Vrex ch2 property state (id=1) has unknown flags (0x31). [Odd]"}),
              Log());
    DC::Property property;
    ASSERT_TRUE(m_model.GetProperty(1, property));
    EXPECT_EQ(0x19u, property.descriptor.flags);
    EXPECT_EQ(12u, property.descriptor.userLevel);
    EXPECT_EQ(0x31u, property.state.flags);
    // State flag bit 0: the value is marked not valid.
    EXPECT_EQ(1u, property.state.value.value.GetFlag());
}

TEST_F(PropertyModelTest, RepliesForUnlistedIdsAddIncompletePropertiesAtTheEnd)
{
    Complete({1});
    EXPECT_TRUE(AllDescribed());
    // A descriptor for an id no list named adds an incomplete property, which unsets the event
    // again.
    m_model.ApplyDescriptor(Descriptor(8, 5));
    EXPECT_FALSE(AllDescribed());
    EXPECT_EQ(Ids{8}, Missing());
    // A state alone also adds one. The missing ids keep their order of arrival.
    m_model.ApplyState(State(9, 5));
    EXPECT_EQ((Ids{8, 9}), Missing());
    m_model.ApplyState(State(8, 5));
    // Once complete, 8 is announced and placed after the listed properties; 9 stays incomplete.
    EXPECT_EQ(std::vector<std::string>{"added 8"}, m_owner.events);
    EXPECT_EQ((Ids{1, 8}), m_model.GetPropertyIds());
}

TEST_F(PropertyModelTest, RepliesForUnlistedIdsAddNothingOnceTheLimitOfPropertiesIsReached)
{
    // One short of the property limit, which the log line gives as 10000.
    Ids listed(DC::kMaxPropertyCount - 1);
    for (std::uint32_t i = 0; i < listed.size(); ++i)
        listed[i] = i + 1;
    m_model.ApplyPropertyList(listed);
    // Unlisted, it is added as an incomplete property and takes the last place.
    m_model.ApplyState(State(0x80000000u, 5)); // the last one there is room for
    m_log.Clear();
    // Past the limit, neither a state nor a descriptor for a new id adds a property; both are
    // refused with an error.
    m_model.ApplyState(State(0x80000001u, 5));
    m_model.ApplyDescriptor(Descriptor(0x80000002u, 5));
    EXPECT_EQ((Lines{L"E Vrex ch2 property state (id=2147483649) refused: the camera has 10000 properties "
                     L"already. []",
                     L"E Vrex ch2 property descriptor (id=2147483650) refused: the camera has 10000 properties "
                     L"already. [P2147483650]"}),
              Log());
    std::vector<std::uint32_t> missing;
    m_model.FindMissing(&missing);
    // Every property counts as missing, and the unlisted one comes last.
    ASSERT_EQ(DC::kMaxPropertyCount, missing.size());
    EXPECT_EQ(0x80000000u, missing.back());
}

TEST_F(PropertyModelTest, SetPropertyValueRefusesWhatCannotBeWritten)
{
    Complete({1});
    m_model.ApplyPropertyList({1, 2, 3, 4});
    m_model.ApplyDescriptor(Descriptor(2, 5));
    // Flags 0x6 mark the property read-only and disabled; the warning below names only disabled.
    m_model.ApplyState(State(2, 5, 0, 0x6)); // read-only and disabled
    m_model.ApplyDescriptor(Descriptor(3, 5));
    m_model.ApplyState(State(3, 5, 0, 0x2)); // read-only
    m_owner.events.clear();
    m_log.Clear();

    Vrex::Value notValid = Int32(5, 1);
    notValid.SetFlag(1);
    struct Case {
        const char* name;
        std::uint32_t id;
        Vrex::Value value;
        const wchar_t* warning;
    };
    // The first four are refused without a log line; only read-only and disabled properties are
    // warned about.
    const Case cases[] = {
        {"a value marked not valid", 1, notValid, nullptr},
        {"a value of type 0", 1, Vrex::Value(0), nullptr},
        {"an unknown id", 7, Int32(5, 1), nullptr},
        {"an incomplete property", 4, Int32(5, 1), nullptr},
        {"read-only and disabled", 2, Int32(5, 1), L"W Vrex ch2 Ignoring attempt to set disabled property (id=2)"},
        {"read-only", 3, Int32(5, 1), L"W Vrex ch2 Ignoring attempt to set read-only property (id=3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        EXPECT_FALSE(m_model.SetPropertyValue(c.id, c.value));
        EXPECT_EQ(c.warning != nullptr ? Lines{c.warning} : Lines{}, Log());
    }
    // No refused write sent a request to the owner.
    EXPECT_TRUE(m_owner.events.empty());

    // An accepted write sends the value and then a state request, and returns true.
    EXPECT_TRUE(m_model.SetPropertyValue(1, Int32(5, 77)));
    EXPECT_EQ((std::vector<std::string>{"set 1", "state? 1"}), m_owner.events);
    EXPECT_EQ(std::vector<Vrex::Value>{Int32(5, 77)}, m_owner.values);
}

TEST_F(PropertyModelTest, SetPropertyValueOfWrongTypeOrSizeThrowsAndLeavesNothingPending)
{
    Complete({1});
    m_model.ApplyPropertyList({1, 2});
    // Type 20 takes a text of any length; the state carries an empty value.
    m_model.ApplyDescriptor(Descriptor(2, 20));
    DC::PropertyState anyLength;
    anyLength.id = 2;
    anyLength.type = 20;
    m_model.ApplyState(anyLength);
    m_owner.events.clear();

    // An 8-byte value, used below with type 6 to break a 4-byte size.
    const std::uint64_t eightBytes = 5;
    // 0x10000 bytes, more than a SetPropValue can carry.
    const std::vector<std::uint8_t> tooLarge(0x10000, 1);
    struct Case {
        const char* name;
        std::uint32_t id;
        Vrex::Value value;
        std::uint32_t code;
        const wchar_t* context;
    };
    // A type that differs from the property's, and a size the type or the message cannot take,
    // throw ModuleError with the codes and contexts listed.
    const Case cases[] = {
        {"type 6 on a property of type 5", 1, Int32(6, 1), 0x650002, L"Vrex device control set property."},
        {"8 bytes of a 4-byte type", 1, Vrex::Value(6, &eightBytes, 8), 0x650005, L"Vrex device control set property."},
        {"more than a SetPropValue carries", 2, Vrex::Value(20, tooLarge.data(), tooLarge.size()), 0x650005,
         L"Vrex value is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            m_model.SetPropertyValue(c.id, c.value);
            // Reached only when no error was thrown.
            ADD_FAILURE() << "no error";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(c.code, error.GetCode());
            EXPECT_STREQ(c.context, error.GetContext().GetString());
        }
    }
    // A thrown write sent nothing.
    EXPECT_TRUE(m_owner.events.empty());
    // Not pending: states equal to the held ones raise nothing.
    m_model.ApplyState(State(1, 5));
    m_model.ApplyState(anyLength);
    EXPECT_TRUE(m_owner.events.empty());
}

} // namespace
} // namespace Test
} // namespace Quon
