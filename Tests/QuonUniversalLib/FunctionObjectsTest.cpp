/*
 * Tests the function holders. A FunctionPtr binds an object to a member function, or wraps a plain
 * function object, and Invoke calls it. Two holders compare equal only when class, object and
 * member all match. Copying or assigning gives the holder its own function object, so the copy
 * outlives its source. Invoking an empty binding or holder fails an assertion and aborts the
 * process.
 */
#include "QuonTestAssertionDeath.h"
#include "QuonUniversalFunPtr_Template.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Quon::Universal;

namespace {

// It has two members with the same signature, so equality can be checked member against member.
struct Counter {
    int total = 0;
    void Add(int value) { total += value; }
    void Subtract(int value) { total -= value; }
};

// It has the same member name as Counter but is another class, so equality must also compare the
// class.
struct OtherCounter {
    int total = 0;
    void Add(int value) { total += value; }
};

using IntHandler = FunctionPtr1<void, int>;

// For the arguments 2 and 3 this gives 2 * (2 + 3) = 10.
int Twice(int a, int b)
{
    return 2 * (a + b);
}

} // namespace

TEST(FunctionObjects, HolderCallsTheBoundMemberAndCountsAsSet)
{
    Counter counter;
    const IntHandler handler(&counter, &Counter::Add);
    ASSERT_TRUE(handler != nullptr);
    handler.Invoke(5);
    handler.Invoke(2);
    EXPECT_EQ(7, counter.total);

    const PointerFunctionObject2<int, int, int> plain(&Twice);
    const FunctionPtr2<int, int, int> plainHolder(plain);
    EXPECT_EQ(10, plainHolder.Invoke(2, 3));
}

TEST(FunctionObjects, NullObjectOrMemberGivesAnEmptyHolder)
{
    Counter counter;
    // A null object and a null member each leave the holder empty, so it equals nullptr and a
    // default holder.
    const IntHandler noObject(static_cast<Counter*>(nullptr), &Counter::Add);
    const IntHandler noMember(&counter, static_cast<void (Counter::*)(int)>(nullptr));
    const IntHandler none;
    for (const IntHandler* holder : {&noObject, &noMember, &none}) {
        EXPECT_TRUE(*holder == nullptr);
        EXPECT_EQ(nullptr, holder->Get());
        EXPECT_TRUE(*holder == none);
    }
}

TEST(FunctionObjects, EqualityNeedsTheSameClassObjectAndMember)
{
    Counter first;
    Counter second;
    OtherCounter other;
    const IntHandler firstAdd(&first, &Counter::Add);

    struct Case {
        IntHandler candidate;
        bool equal;
    };
    // Each case is compared in both directions, to check that equality is symmetric.
    const Case cases[] = {
        {IntHandler(&first, &Counter::Add), true},
        {IntHandler(&second, &Counter::Add), false},
        {IntHandler(&first, &Counter::Subtract), false},
        {IntHandler(&other, &OtherCounter::Add), false},
        {IntHandler(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, firstAdd == c.candidate);
        EXPECT_EQ(c.equal, c.candidate == firstAdd);
    }
    EXPECT_TRUE(firstAdd == firstAdd);
}

TEST(FunctionObjects, CloneOutlivesItsSourceHolder)
{
    Counter counter;
    auto source = std::make_unique<IntHandler>(&counter, &Counter::Add);
    IntHandler copy;
    copy = *source;
    const IntHandler assignedFromEmpty = IntHandler();
    EXPECT_TRUE(copy == *source);
    // Different Get() pointers show the copy holds its own function object, which is why it still
    // works after source is reset.
    EXPECT_NE(source->Get(), copy.Get());
    source.reset();
    copy.Invoke(3);
    EXPECT_EQ(3, counter.total);

    // Assigning a holder to itself must not release the target before copying it.
    copy = copy; // assigning a holder to itself keeps its object
    copy.Invoke(1);
    EXPECT_EQ(4, counter.total);

    copy = assignedFromEmpty;
    EXPECT_TRUE(copy == nullptr);
}

TEST(FunctionObjectsDeathTest, InvokingAnEmptyBindingEndsTheProcess)
{
    // The threadsafe style re-runs the test binary for each death check, instead of forking a
    // process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Quon::Test::LogToStandardError log;
    MemberFunctionObject1<Counter, void, int> binding(nullptr, &Counter::Add);
    // A binding built with a null object asserts only when Invoke is called. An empty holder
    // asserts on its missing function object instead.
    EXPECT_EXIT(binding.Invoke(1), Quon::Test::EndedByAbort, "Assertion failed: m_pObject != NULL");
    const IntHandler empty;
    EXPECT_EXIT(empty.Invoke(1), Quon::Test::EndedByAbort, "Assertion failed: m_pFunObj != NULL");
}
