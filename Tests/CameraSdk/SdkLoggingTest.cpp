// The client's logging handler: level mapping, length limit, the PG-13 switch, and replacing
// the handler while library threads log.

#include "LogCapture.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalLogMsgManager.h"
#include "QuonUniversalSourceLocation.h"
#include "SdkLog.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

using Quon::CameraSdk::LogMessageLevel;
using Quon::CameraSdkC::Log;

using SdkLogging = LogCapture;

// Each row logs a tag that carries its own level, so LinesWith picks out only that row's output.
// Core levels 1 to 5 reach the handler, with 3 and 4 both arriving as Information, while 0, 6 and
// -1 produce no line at all.
TEST_F(SdkLogging, CoreLevelsMapToClientLevels)
{
    const struct {
        int m_coreLevel;
        bool m_passed;
        LogMessageLevel m_clientLevel;
    } table[] = {
        {0, false, {}},
        {1, true, LogMessageLevel::Error},
        {2, true, LogMessageLevel::Warning},
        {3, true, LogMessageLevel::Information},
        {4, true, LogMessageLevel::Information},
        {5, true, LogMessageLevel::Detail},
        {6, false, {}},
        {-1, false, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_coreLevel);
        const std::string tag = "level " + std::to_string(row.m_coreLevel) + "!";
        Log(row.m_coreLevel, "%s", tag.c_str());
        const auto lines = LinesWith(tag);
        // ASSERT rather than EXPECT, so lines[0] is never read when the count is wrong, for
        // example when a dropped level was let through or a passed level was dropped.
        ASSERT_EQ(lines.size(), row.m_passed ? 1u : 0u);
        if (row.m_passed) {
            EXPECT_EQ(lines[0].first, tag);
            EXPECT_EQ(lines[0].second, row.m_clientLevel);
        }
    }
}

// 5000 characters go in, but the handler receives exactly one line holding only the first 4095 of
// them. The rest is dropped, not carried over into a second line.
TEST_F(SdkLogging, LongLinesAreCutAt4095Characters)
{
    const std::string longText(5000, 'x');
    Log(1, "%s", longText.c_str());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, longText.substr(0, 4095));
}

// Level 6 is dropped until EnablePG13(true) is called. Enabling emits its own announcement at
// Information, after which level 6 lines arrive as Detail. EnablePG13(false) makes level 6
// disappear again.
TEST_F(SdkLogging, PG13LetsTheMostDetailedLinesThroughAsDetail)
{
    Log(6, "hidden detail");
    EXPECT_TRUE(LinesWith("hidden detail").empty());

    Quon::CameraSdk::EnablePG13(true);
    const auto announcement = LinesWith("Enabling Rated PG-13 log content - Parental Discretion Iz Advised!");
    ASSERT_EQ(announcement.size(), 1u);
    EXPECT_EQ(announcement[0].second, LogMessageLevel::Information);

    Log(6, "shown detail");
    const auto shown = LinesWith("shown detail");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, LogMessageLevel::Detail);

    Quon::CameraSdk::EnablePG13(false);
    Log(6, "hidden again");
    EXPECT_TRUE(LinesWith("hidden again").empty());
}

// Messages posted through the base library's LogMsgManager reach the handler only while PG13 is
// on. The table checks the client level each message kind maps to, and the prefix that internal
// errors and assertions gain.
TEST_F(SdkLogging, PG13RoutesTheLowerLayersLogByKind)
{
    using namespace Quon::Universal;
    LogWarning(L"before the switch");
    EXPECT_TRUE(LinesWith("before the switch").empty());

    // The first row's wide text holds non-ASCII letters, so it checks the conversion to UTF-8 byte
    // for byte, not only the routing.
    Quon::CameraSdk::EnablePG13(true);
    // The base library's texts are wide; the handler receives them in UTF-8.
    const struct {
        EnumLogMsgType m_type;
        const wchar_t* m_text;
        const char* m_expectedStart;
        const char* m_expectedText;
        LogMessageLevel m_level;
    } table[] = {
        {kLogMessage, L"routed \u00e9t\u00e9", "", "routed \xC3\xA9t\xC3\xA9", LogMessageLevel::Detail},
        {kLogInfo, L"routed information", "", "routed information", LogMessageLevel::Information},
        {kLogWarning, L"routed warning", "", "routed warning", LogMessageLevel::Warning},
        {kLogError, L"routed error", "", "routed error", LogMessageLevel::Error},
        {kLogInternalError, L"routed internal", "INTERNAL ERROR: ", "routed internal", LogMessageLevel::Error},
        {kLogAssertion, L"routed assertion", "ASSERT FAILED: ", "routed assertion", LogMessageLevel::Error},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.m_expectedText);
        LogMsgManager::PostMessage(row.m_type, row.m_text);
        const auto lines = LinesWith(row.m_expectedText);
        ASSERT_EQ(lines.size(), 1u);
        // rfind(prefix, 0) returns 0 only when the line starts with the prefix. For the rows whose
        // prefix is empty it is always 0, so those rows in effect check only the text and the
        // level.
        EXPECT_EQ(lines[0].first.rfind(row.m_expectedStart, 0), 0u) << lines[0].first;
        EXPECT_EQ(lines[0].second, row.m_level);
    }
    // A value outside the kinds in the table is posted. Its text is not passed on; the handler
    // instead receives a fixed Warning naming the unsupported kind.
    LogMsgManager::PostMessage(static_cast<EnumLogMsgType>(64), L"odd kind");
    const auto unsupported = LinesWith("PG-13 rated log content received unsupported LogMsgType!");
    ASSERT_EQ(unsupported.size(), 1u);
    EXPECT_EQ(unsupported[0].second, LogMessageLevel::Warning);

    Quon::CameraSdk::EnablePG13(false);
    LogWarning(L"after the switch");
    EXPECT_TRUE(LinesWith("after the switch").empty());
}

// LogInternalError goes through the same routing as a posted kInternalError. The line starts with
// "INTERNAL ERROR: " and still contains the base library's own "Internal Error: " wording around
// the text.
TEST_F(SdkLogging, PG13ShowsAnInternalErrorOfTheBaseLibraryAsError)
{
    Quon::CameraSdk::EnablePG13(true);
    Quon::Universal::LogInternalError(L"buffer too small", QUON_SOURCE_LOCATION);
    const auto lines = LinesWith("buffer too small");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first.rfind("INTERNAL ERROR: ", 0), 0u);
    EXPECT_NE(lines[0].first.find("Internal Error: buffer too small"), std::string::npos);
    EXPECT_EQ(lines[0].second, LogMessageLevel::Error);
}

// A plain TEST without the capture fixture, so the handler installed here is the only one. Each
// Set replaces the previous handler: "one" reaches only the first, "two" only the second, and
// after Clear "three" reaches neither.
TEST(SdkLoggingHandler, NoCallReachesAClearedOrReplacedHandler)
{
    std::atomic<int> firstCalls{0};
    std::atomic<int> secondCalls{0};
    Quon::CameraSdk::SetSdkLoggingHandler([&](const char*, LogMessageLevel) { ++firstCalls; });
    Log(1, "one");
    Quon::CameraSdk::SetSdkLoggingHandler([&](const char*, LogMessageLevel) { ++secondCalls; });
    Log(1, "two");
    Quon::CameraSdk::ClearSdkLoggingHandler();
    Log(1, "three");
    EXPECT_EQ(firstCalls.load(), 1);
    EXPECT_EQ(secondCalls.load(), 1);
}

TEST(SdkLoggingHandler, ClearWaitsForACallRunningOnAnotherThread)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> clearReturned{false};
    std::atomic<bool> clearReturnedWhileRunning{false};
    // The handler signals entered, then blocks on released, so that Clear is started while a call
    // is still in progress.
    Quon::CameraSdk::SetSdkLoggingHandler([&](const char*, LogMessageLevel) {
        entered.set_value();
        released.wait();
        // This is recorded just before the handler returns. A true value would mean Clear had
        // already returned while this call was still running.
        clearReturnedWhileRunning = clearReturned.load();
    });
    std::thread logging([] { Log(1, "from a library thread"); });
    // Clear must only be started once the library thread is inside the handler; otherwise the test
    // would prove nothing about waiting.
    entered.get_future().wait();

    std::promise<void> clearStarted;
    std::thread clearing([&] {
        clearStarted.set_value();
        Quon::CameraSdk::ClearSdkLoggingHandler();
        clearReturned = true;
    });
    // clearStarted only shows that the clearing thread is about to call Clear, not that Clear is
    // already blocked; the sleep below covers that gap.
    clearStarted.get_future().wait();
    // Gives a faulty Clear the chance to return early; a correct one cannot.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(clearReturned.load());
    release.set_value();
    // The logging thread is joined first, because the clearing thread can only finish after the
    // handler has returned.
    logging.join();
    clearing.join();
    EXPECT_FALSE(clearReturnedWhileRunning.load());
    EXPECT_TRUE(clearReturned.load());
}

// The handler clears itself from inside its own call. That Clear must not wait for the very call
// it is running in. The exception thrown afterwards must not leave Log. The second Log finds no
// handler, so calls stays at 1.
TEST(SdkLoggingHandler, AHandlerMayClearItselfAndThrowWithoutHarm)
{
    int calls = 0;
    Quon::CameraSdk::SetSdkLoggingHandler([&](const char*, LogMessageLevel) {
        ++calls;
        Quon::CameraSdk::ClearSdkLoggingHandler();
        throw std::runtime_error("handler failure");
    });
    EXPECT_NO_THROW(Log(1, "first"));
    Log(1, "second");
    EXPECT_EQ(calls, 1);
}
