// Setting a property and waiting for the camera's answer: PropertyTransaction.

#include "SdkWithFakeTransport.h"

#include "QuonCameraSdk/PropertyTransaction.h"
#include "QuonCameraSdk/SdkException.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quon::CameraSdk;

namespace {

constexpr unsigned int kMode = 0x300;
constexpr unsigned int kWidth = 0x301;
constexpr unsigned int kHeight = 0x302;

using Clock = std::chrono::steady_clock;

// An int32 property with no name or value list, which is all the waits need.
PropertySpecification IntegerProperty(unsigned int id, int value)
{
    PropertySpecification property;
    property.m_id = id;
    property.m_value = PropertyValue(value);
    return property;
}

// The test handed to AndWaitFor and AndWaitForAll.
bool IsAtLeast100(const PropertySpecification& specification)
{
    return specification.m_value.m_integer >= 100;
}

} // namespace

// Gives the fake three int properties, mode, width and height, each starting at 0.
class Transactions : public SdkWithFakeTransport {
protected:
    void SetUp() override
    {
        SdkWithFakeTransport::SetUp();
        Fake().SetProperties({IntegerProperty(kMode, 0), IntegerProperty(kWidth, 0), IntegerProperty(kHeight, 0)});
        m_camera = OpenCamera();
        m_id = IdOf(m_camera);
    }

    void TearDown() override
    {
        // The threads started by the write hook must end before the fake is reset. A std::thread
        // still joinable when it is destroyed would call std::terminate.
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        SdkWithFakeTransport::TearDown();
    }

    // The camera's answer to a write of the mode: the given specification changes, one after
    // the other, from a thread of the camera's.
    void AnswerModeWith(std::vector<std::pair<unsigned int, int>> changes)
    {
        // The hook runs on every write but answers only writes of the mode. Each answer runs on a
        // thread of its own, so the changes arrive while the transaction is waiting.
        Fake().SetWriteHook([this, changes](const FakeCameraTransport::PropertyWrite& write) {
            if (write.m_propertyId != kMode) {
                return;
            }
            m_threads.emplace_back([this, changes] {
                for (const auto& change : changes) {
                    Fake().ChangeSpecification(m_id, change.first, PropertyValue(change.second));
                }
            });
        });
    }

    // True when the first recorded write is the mode.
    bool ModeWasWritten() { return !Fake().Writes().empty() && Fake().Writes()[0].m_propertyId == kMode; }

    Camera m_camera;
    std::uint32_t m_id = 0;
    std::vector<std::thread> m_threads;
};

TEST_F(Transactions, AndWaitForReturnsOnceTheCameraChangedTheSpecification)
{
    AnswerModeWith({{kMode, 1}});
    const PropertyValue value(1);
    // The 10000 ms only bounds a failing run; the change arrives long before.
    m_camera.BeginSetProperty(kMode, value).AndWaitFor(kMode, 10000);
    EXPECT_TRUE(ModeWasWritten());
}

TEST_F(Transactions, AndWaitForTimesOutAfterTheValueWasSetWhenNothingChanges)
{
    const PropertyValue value(1);
    const auto start = Clock::now();
    EXPECT_THROW(m_camera.BeginSetProperty(kMode, value).AndWaitFor(kMode, 100), NotificationTimeoutExc);
    // The time-out counts from the write. The value was still set, so a time-out does not undo it.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(ModeWasWritten());
}

TEST_F(Transactions, TheTestIsAppliedToTheSpecificationAfterEachChange)
{
    AnswerModeWith({{kWidth, 50}, {kWidth, 120}});
    const PropertyValue value(1);
    // The first change (50) fails the test and the second (120) passes, so the wait has to go on
    // after a change that fails.
    m_camera.BeginSetProperty(kMode, value).AndWaitFor(kWidth, IsAtLeast100, false, 10000);
    EXPECT_EQ(m_camera.GetProperty(kWidth).m_integer, 120);
}

TEST_F(Transactions, ChangesThatNeverPassTheTestDoNotExtendTheTimeOut)
{
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // Far longer than the wait: with a time-out per wait, changes every few milliseconds
        // would keep it waiting until they stop.
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!stop && Clock::now() < end) {
            Fake().ChangeSpecification(m_id, kWidth, PropertyValue(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const PropertyValue value(1);
    const auto start = Clock::now();
    // The 200 ms is one deadline for the whole wait, and the 5 ms changes keep coming all the
    // while.
    EXPECT_THROW(m_camera.BeginSetProperty(kMode, value).AndWaitFor(kWidth, IsAtLeast100, false, 200),
                 NotificationTimeoutExc);
    const auto elapsed = Clock::now() - start;
    stop = true;
    changer.join();
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
    // Finishing well before the changer's 20 s end shows that changes which fail the test do not
    // restart the deadline.
    EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(Transactions, AndWaitForAllCountsEachPropertyOnce)
{
    const PropertyValue value(1);
    // Two changes of the width are not the width and the height.
    AnswerModeWith({{kWidth, 1}, {kWidth, 2}});
    // nullptr means any change counts. Two changes of the width still leave the height unchanged,
    // so the wait times out.
    EXPECT_THROW(m_camera.BeginSetProperty(kMode, value).AndWaitForAll({kWidth, kHeight}, nullptr, false, 300),
                 NotificationTimeoutExc);

    AnswerModeWith({{kWidth, 3}, {kWidth, 4}, {kHeight, 5}});
    m_camera.BeginSetProperty(kMode, value).AndWaitForAll({kWidth, kHeight}, nullptr, false, 10000);

    // A property named twice is still one property, satisfied by one change.
    AnswerModeWith({{kHeight, 6}});
    m_camera.BeginSetProperty(kMode, value).AndWaitForAll({kHeight, kHeight}, nullptr, false, 10000);
}

TEST_F(Transactions, APropertyThatPassesAlreadyNeedsNoChangeWhenAskedToSkipIt)
{
    // The width is already 100 before the write. With skipping on, only the height needs a change.
    Fake().ChangeSpecification(m_id, kWidth, PropertyValue(100));
    AnswerModeWith({{kHeight, 100}});
    const PropertyValue value(1);
    m_camera.BeginSetProperty(kMode, value).AndWaitForAll({kWidth, kHeight}, IsAtLeast100, true, 10000);

    // All of them passing already: the value is set and nothing is waited for.
    Fake().SetWriteHook(nullptr);
    // No hook now, so nothing changes after the write. Both already pass, so the call returns
    // without waiting, and each of the two transactions wrote once.
    m_camera.BeginSetProperty(kMode, value).AndWaitForAll({kWidth, kHeight}, IsAtLeast100, true, 10000);
    EXPECT_EQ(Fake().Writes().size(), 2u);
}

TEST_F(Transactions, AnEmptyListIsRefusedBeforeAnythingIsSet)
{
    const PropertyValue value(1);
    try {
        m_camera.BeginSetProperty(kMode, value).AndWaitForAll({}, nullptr, false, 100);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "List of property ids to wait for cannot be empty!");
    }
    // The empty list is refused before the value is written.
    EXPECT_TRUE(Fake().Writes().empty());
}

TEST_F(Transactions, ClosingTheCameraEndsAWaitWithoutTimeOut)
{
    const PropertyValue value(1);
    std::atomic<bool> written{false};
    // The hook only marks the write, so Close below comes after the value was set.
    Fake().SetWriteHook([&written](const FakeCameraTransport::PropertyWrite&) { written = true; });
    std::future<void> waiting = std::async(std::launch::async, [&] {
        m_camera.BeginSetProperty(kMode, value).AndWaitFor(kMode, 0);
    });
    while (!written) {
        std::this_thread::yield();
    }
    // The wait may have begun or be about to begin: either way it ends.
    m_camera.Close();
    try {
        waiting.get();
        ADD_FAILURE() << "the wait ended without the camera's close";
    } catch (const CameraNotOpenExc& error) {
        // A wait with 0 passed as its time-out ends with CameraNotOpenExc when the camera closes.
        EXPECT_STREQ(error.what(), "The camera is not open");
    }
}
