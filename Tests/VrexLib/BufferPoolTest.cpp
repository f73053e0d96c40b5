// The buffer pool: sizing in allocation multiples, growth and reuse, waiting for a returned buffer,
// counted handles, allocation failures, and buffers that outlive their pool.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonTestAssertionDeath.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalModuleError.h"
#include "VrexBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Quon {
namespace Test {
namespace {

const std::uint32_t MiB = 0x100000;

// A heap allocator that records every allocation and can fail a number of them.
class RecordingAllocator : public Vrex::IAllocator<unsigned char> {
public:
    unsigned char* Allocate(std::uint32_t count) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failuresLeft > 0) {
            --m_failuresLeft;
            ++m_failed;
            throw std::bad_alloc();
        }
        m_sizes.push_back(count);
        return new unsigned char[count];
    }
    void Free(unsigned char* pointer) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_frees;
        delete[] pointer;
    }

    void FailNext(int count)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failuresLeft = count;
    }
    std::vector<std::uint32_t> Sizes()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_sizes;
    }
    int Frees()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_frees;
    }
    int Failed()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed;
    }

private:
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_sizes;
    int m_frees = 0;
    int m_failed = 0;
    int m_failuresLeft = 0;
};

class BufferPoolTest : public testing::Test {
protected:
    std::unique_ptr<BufferPool> MakePool(std::uint32_t count, std::uint32_t multiple = 0)
    {
        return std::make_unique<BufferPool>(m_allocator, count, multiple, L"Vrex ch4 ");
    }

    // True when the pool hands out a buffer without waiting (a set stop event ends any wait).
    static BufferPtr TakeIfFree(BufferPool& pool, std::uint64_t size)
    {
        Platform::EventCondition_Win stop;
        stop.Set();
        return pool.GetBuffer(size, {&stop});
    }

    std::shared_ptr<RecordingAllocator> m_allocator = std::make_shared<RecordingAllocator>();
    LogCapture m_log;
};

TEST_F(BufferPoolTest, RequestsAreRoundedUpToWholeAllocationMultiples)
{
    struct Case {
        std::uint32_t multiple;
        std::uint64_t request;
        std::uint32_t allocated;
    };
    const Case cases[] = {
        {0, 5000000, 8 * MiB},         // the default multiple is 4 MiB
        {0, 4 * MiB, 4 * MiB},         // an exact multiple is not rounded further
        {0, 4 * MiB + 1, 8 * MiB},
        {0, 0, 4 * MiB},               // an empty object still gets one multiple
        {0, 1, 4 * MiB},
        {0x1FFFFF, 1, 2 * MiB},        // the multiple itself is rounded up to a whole MiB
        {0x100001, 3 * MiB, 4 * MiB},
        {3 * MiB, 7 * MiB, 9 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multiple " << c.multiple << ", request " << c.request);
        m_allocator = std::make_shared<RecordingAllocator>();
        const auto pool = MakePool(1, c.multiple);
        const BufferPtr buffer = TakeIfFree(*pool, c.request);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(std::vector<std::uint32_t>{c.allocated}, m_allocator->Sizes());
        // The whole allocation is usable.
        std::memset(buffer.GetData(), 0x5A, c.allocated);
    }
    EXPECT_EQ(2u, m_log.Count(L"Vrex ch4 allocating buffer of 8 MB."));
}

TEST_F(BufferPoolTest, AFreeBufferGrowsForALargerRequestAndIsReusedForSmallerOnes)
{
    const auto pool = MakePool(1);
    const unsigned char* first = TakeIfFree(*pool, 5000000).GetData();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 returning buffer to pool."));

    EXPECT_TRUE(TakeIfFree(*pool, 10000000));
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 reallocating buffer from 8 to 12 MB."));
    EXPECT_EQ(1, m_allocator->Frees());

    // Smaller requests take the 12 MiB buffer as it is.
    EXPECT_TRUE(TakeIfFree(*pool, 0));
    EXPECT_TRUE(TakeIfFree(*pool, 12 * MiB));
    EXPECT_EQ((std::vector<std::uint32_t>{8 * MiB, 12 * MiB}), m_allocator->Sizes());
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 getting buffer from pool (size=8 MB)."));
    EXPECT_EQ(3u, m_log.Count(L"Vrex ch4 getting buffer from pool (size=12 MB)."));
}

TEST_F(BufferPoolTest, GetBufferWaitsForAReturnedBufferOrTheCallersStop)
{
    const auto pool = MakePool(2);
    BufferPtr first = TakeIfFree(*pool, 1);
    BufferPtr second = TakeIfFree(*pool, 1);
    ASSERT_TRUE(first && second);
    ASSERT_NE(first.GetData(), second.GetData());
    unsigned char* const released = second.GetData();

    Platform::EventCondition_Win stop;
    auto waiting = std::async(std::launch::async, [&] { return pool->GetBuffer(1, {&stop}); });
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 no buffer currently available. Waiting."));
    second.Reset();
    const BufferPtr taken = waiting.get();
    EXPECT_EQ(released, taken.GetData());

    // Both in use again: only the stop ends the wait, with an empty handle.
    m_log.Clear();
    auto stopped = std::async(std::launch::async, [&] { return pool->GetBuffer(1, {&stop}); });
    ASSERT_TRUE(m_log.WaitFor(L"Waiting."));
    stop.Set();
    EXPECT_FALSE(stopped.get());
    EXPECT_EQ(2u, m_allocator->Sizes().size());
}

TEST_F(BufferPoolTest, ABufferReturnsOnlyWhenItsLastHandleGoes)
{
    const auto pool = MakePool(1);
    auto original = std::make_unique<BufferPtr>(TakeIfFree(*pool, 1));
    auto copy = std::make_unique<BufferPtr>(*original);
    BufferPtr assigned(*pool);
    assigned = *copy;
    BufferPtr moved(std::move(*copy));
    EXPECT_FALSE(*copy);
    EXPECT_EQ(original->GetData(), moved.GetData());

    original.reset();
    copy.reset();
    assigned.Reset();
    EXPECT_EQ(0u, m_log.Count(L"returning buffer to pool."));
    EXPECT_FALSE(TakeIfFree(*pool, 1));
    // Retain and Release on a handle count like another handle.
    moved.Retain();
    BufferPtr empty;
    empty = std::move(moved);
    empty.Release();
    EXPECT_EQ(0u, m_log.Count(L"returning buffer to pool."));
    empty = BufferPtr();
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 returning buffer to pool."));
    EXPECT_TRUE(TakeIfFree(*pool, 1));
}

TEST_F(BufferPoolTest, UnknownPointersAreRefusedAndAFreeBufferIsNotReleasedTwice)
{
    const auto pool = MakePool(1);
    unsigned char* data = TakeIfFree(*pool, 1).GetData();
    ASSERT_NE(nullptr, data);
    unsigned char other = 0;
    for (const bool retain : {true, false}) {
        try {
            retain ? pool->RetainBuffer(&other) : pool->ReleaseBuffer(&other);
            ADD_FAILURE() << "no error for an unknown pointer";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(0x650001u, error.GetCode());
            EXPECT_STREQ(L"Vrex ch4 buffer not present in pool.", error.GetContext().GetString());
        }
    }
    EXPECT_THROW(BufferPtr(*pool, &other), Universal::ModuleError);

    pool->ReleaseBuffer(data);
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 ReleaseBuffer() called on non-retained buffer."));
    pool->RetainBuffer(nullptr);
    pool->ReleaseBuffer(nullptr);
    // The buffer is still free exactly once.
    BufferPtr taken = TakeIfFree(*pool, 1);
    EXPECT_EQ(data, taken.GetData());
    EXPECT_FALSE(TakeIfFree(*pool, 1));
}

TEST_F(BufferPoolTest, FailedAllocationsAreLoggedTheOtherBuffersTriedAndRetriedUntilStopped)
{
    // One failure: the next free buffer serves the request.
    {
        const auto pool = MakePool(2);
        m_allocator->FailNext(1);
        EXPECT_TRUE(TakeIfFree(*pool, 1));
        EXPECT_EQ(1u, m_log.Count(L"Ignoring error from std::new."));
    }
    // Every buffer fails once: the pool tries again a second later.
    {
        const auto pool = MakePool(1);
        m_allocator->FailNext(1);
        m_log.Clear();
        EXPECT_TRUE(pool->GetBuffer(1, {}));
        EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 failed to allocate buffer."));
    }
    // Failing for good: only the caller's stop ends the retries.
    {
        const auto pool = MakePool(1);
        m_allocator->FailNext(1000000);
        m_log.Clear();
        Platform::EventCondition_Win stop;
        auto waiting = std::async(std::launch::async, [&] { return pool->GetBuffer(1, {&stop}); });
        ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 failed to allocate buffer."));
        stop.Set();
        EXPECT_FALSE(waiting.get());
    }
}

TEST_F(BufferPoolTest, ARequestNoBufferCanHoldIsRefusedAtOnce)
{
    const auto pool = MakePool(2);
    EXPECT_EQ(0xFFC00000u, pool->GetMaxBufferSize());
    // No stop object: a refusal that waited would hang here.
    EXPECT_FALSE(pool->GetBuffer(0xFFC00001u, {}));
    EXPECT_FALSE(pool->GetBuffer(std::uint64_t(1) << 40, {}));
    EXPECT_EQ(2u, m_log.Count(L"is larger than the pool can hold."));
    EXPECT_TRUE(m_allocator->Sizes().empty());
}

TEST_F(BufferPoolTest, ABufferHeldPastItsPoolStaysValidAndIsFreedByItsLastRelease)
{
    std::weak_ptr<RecordingAllocator> allocator = m_allocator;
    auto pool = MakePool(2);
    auto kept = std::make_unique<BufferPtr>(TakeIfFree(*pool, 1));
    {
        const BufferPtr unused = TakeIfFree(*pool, 1);
    }
    auto copy = std::make_unique<BufferPtr>(*kept);
    // The test gives up its share: the buffers' state keeps the allocator alive.
    m_allocator.reset();

    pool.reset();
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 freeing buffer pool while in use."));
    ASSERT_FALSE(allocator.expired());
    EXPECT_EQ(1, allocator.lock()->Frees());

    std::memset(kept->GetData(), 0xA5, 4 * MiB);
    copy->Retain();
    copy->Release();
    *copy = BufferPtr();
    EXPECT_EQ(0xA5, kept->GetData()[4 * MiB - 1]);
    EXPECT_EQ(1, allocator.lock()->Frees());
    kept->Reset();
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 freeing buffer released after its pool was destroyed."));
    EXPECT_EQ(2, allocator.lock()->Frees());
    // The last handle takes the state and the allocator with it.
    kept.reset();
    EXPECT_FALSE(allocator.expired());
    copy.reset();
    EXPECT_TRUE(allocator.expired());
}

TEST(BufferPoolDeathTest, AnAllocationMultipleOfOneMiBOrLessIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LogToStandardError log;
    for (const std::uint32_t multiple : {MiB, 0x80000u, 1u}) {
        EXPECT_EXIT(BufferPool(std::make_shared<Vrex::Allocator>(), 2, multiple, nullptr), EndedByAbort,
                    "Assertion failed: m_allocMultiple > 1 \\* MB");
    }
    EXPECT_EXIT(BufferPool(std::make_shared<Vrex::Allocator>(), 0, 0, nullptr), EndedByAbort,
                "Assertion failed: bufferCount > 0");
}

} // namespace
} // namespace Test
} // namespace Quon
