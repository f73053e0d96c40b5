#include "QuonPlatformSyncTuning.h"
#include "QuonPlatformSync_Win.h"
#include "QuonTestAssertionDeath.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalLogFileMsgReceiver.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalLogMsgManager.h"
#include "QuonUniversalSourceLocation.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Quon::Universal;
using Quon::Test::LogCapture;

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Holds whoever passes it while it is closed, and tells when someone is held.
class Gate {
public:
    void Close()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void Open()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = !m_open;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    void WaitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    bool m_held = false;
};

// A log handler whose comparison waits at a gate. The manager compares handlers under its lock,
// so a comparison held at the gate holds that lock.
class GatedHandler : public LogMsgManager::LogHandler::Interface {
public:
    using Interface = LogMsgManager::LogHandler::Interface;

    explicit GatedHandler(Gate& gate) : m_gate(gate) {}
    void Invoke(EnumLogMsgType, const wchar_t*) override {}
    bool IsEmpty() const override { return false; }
    bool IsEqual(const Interface& other) const override
    {
        m_gate.Pass();
        const auto* gated = dynamic_cast<const GatedHandler*>(&other);
        return gated != nullptr && &gated->m_gate == &m_gate;
    }
    Interface* Clone() const override { return new GatedHandler(m_gate); }

private:
    Gate& m_gate;
};

struct SilentHandler {
    void OnLine(EnumLogMsgType, const wchar_t*) {}
};

} // namespace

TEST(LogMsg, LinesCarryTimeThreadIdPrefixAndKind)
{
    LogCapture log;
    LogMessage(L"plain %d", 1);
    LogInfo(L"info");
    LogWarning(L"Mutex abandoned by a terminated thread!");
    LogError(L"bad %ls", L"thing");
    const auto lines = log.Lines();
    ASSERT_EQ(4u, lines.size());
    const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \(\d+ *\) \| )");
    const std::pair<EnumLogMsgType, std::string> expected[] = {
        {kLogMessage, "plain 1\n"},
        {kLogInfo, "info\n"},
        {kLogWarning, "Warning: Mutex abandoned by a terminated thread!\n"},
        {kLogError, "Error: bad thing\n"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string text = Narrow(lines[i].text);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(text, match, head)) << text;
        EXPECT_EQ(expected[i].first, lines[i].type);
        EXPECT_EQ(expected[i].second, match.suffix().str());
    }
    // The id column is left-aligned in five characters: "(7    ) | ".
    EXPECT_TRUE(std::regex_search(Narrow(lines[0].text), std::regex(R"(\((\d{5,}|\d+ +)\) \| )")));
}

TEST(LogMsg, AHandlerAddedTwiceHoldsOneEntry)
{
    LogCapture log;
    LogMsgManager::AddHandler(log.Handler());
    LogInfo(L"once");
    EXPECT_EQ(1u, log.Count(L"once"));
    LogMsgManager::RemoveHandler(log.Handler());
    LogInfo(L"gone");
    EXPECT_EQ(0u, log.Count(L"gone"));
}

namespace {

// Removes itself from inside its first call, and posts a nested line while it does.
struct SelfRemovingHandler {
    int calls = 0;
    void OnLine(EnumLogMsgType, const wchar_t*)
    {
        if (++calls == 1) {
            LogMsgManager::RemoveHandler(Handler());
            LogInfo(L"nested");
        }
    }
    LogMsgManager::LogHandler Handler() { return {this, &SelfRemovingHandler::OnLine}; }
};

struct ThrowingHandler {
    void OnLine(EnumLogMsgType, const wchar_t*) { throw std::runtime_error("handler failed"); }
};

} // namespace

TEST(LogMsg, HandlerRemovedFromInsideAPostGetsNoFurtherLines)
{
    LogCapture log;
    SelfRemovingHandler selfRemoving;
    LogMsgManager::AddHandler(selfRemoving.Handler());
    LogInfo(L"first");
    LogInfo(L"second");
    EXPECT_EQ(1, selfRemoving.calls);
    // The nested post and the later one still reach the other handler.
    EXPECT_EQ(1u, log.Count(L"nested"));
    EXPECT_EQ(1u, log.Count(L"second"));
}

TEST(LogMsg, ThrowingHandlerDoesNotStopTheOthers)
{
    ThrowingHandler throwing;
    const LogMsgManager::LogHandler throwingHandler(&throwing, &ThrowingHandler::OnLine);
    LogMsgManager::AddHandler(throwingHandler);
    LogCapture log;
    EXPECT_NO_THROW(LogInfo(L"still delivered"));
    EXPECT_EQ(1u, log.Count(L"still delivered"));
    LogMsgManager::RemoveHandler(throwingHandler);
}

TEST(LogMsg, ThreadsPostAtTheSameTimeWhileHandlersComeAndGo)
{
    LogCapture log;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogInfo(L"poster %d line %d", t, i);
        });
    }
    for (int i = 0; i < 50; ++i) {
        LogCapture passing;
        LogInfo(L"churn");
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(800u, log.Count(L"poster "));
    EXPECT_EQ(50u, log.Count(L"churn"));
}

namespace {

// Blocks inside its call until released; with `nestFirst`, only after a post of its own from
// inside the call has come back through it.
struct BlockingHandler {
    bool nestFirst = false;
    Quon::Platform::EventCondition_Win entered;
    Quon::Platform::EventCondition_Win release;
    void OnLine(EnumLogMsgType, const wchar_t* text)
    {
        if (std::wstring(text).find(L"nested") != std::wstring::npos)
            return;
        if (nestFirst)
            LogInfo(L"nested");
        entered.Set();
        Quon::Platform::Wait(&release, Quon::Platform::kInfiniteTimeout);
    }
    LogMsgManager::LogHandler Handler() { return {this, &BlockingHandler::OnLine}; }
};

} // namespace

TEST(LogMsg, RemoveHandlerReturnsOnlyWhenCallsOnOtherThreadsHaveReturned)
{
    // The ended inner call of a nested post must not count as the end of the outer one.
    for (const bool nestFirst : {false, true}) {
        SCOPED_TRACE(nestFirst ? "after a nested post" : "plain call");
        BlockingHandler blocking;
        blocking.nestFirst = nestFirst;
        LogMsgManager::AddHandler(blocking.Handler());
        std::thread poster([] { LogInfo(L"held up"); });
        ASSERT_TRUE(Quon::Platform::Wait(&blocking.entered, 20000));

        Quon::Platform::EventCondition_Win removed;
        std::thread remover([&] {
            LogMsgManager::RemoveHandler(blocking.Handler());
            removed.Set();
        });
        EXPECT_FALSE(Quon::Platform::Wait(&removed, 100));
        blocking.release.Set();
        EXPECT_TRUE(Quon::Platform::Wait(&removed, 20000));
        remover.join();
        poster.join();
    }
}

namespace {

// Two threads meet inside it, then each removes it from there.
struct MeetingHandler {
    std::atomic<int> arrived{0};
    std::atomic<int> calls{0};
    Quon::Platform::EventCondition_Win bothInside;
    void OnLine(EnumLogMsgType, const wchar_t*)
    {
        ++calls;
        if (++arrived == 2)
            bothInside.Set();
        Quon::Platform::Wait(&bothInside, 20000);
        LogMsgManager::RemoveHandler(Handler());
    }
    LogMsgManager::LogHandler Handler() { return {this, &MeetingHandler::OnLine}; }
};

} // namespace

TEST(LogMsg, ThreadsRemovingAHandlerFromInsideItDoNotWaitForEachOther)
{
    LogCapture log;
    MeetingHandler meeting;
    LogMsgManager::AddHandler(meeting.Handler());
    std::thread first([] { LogInfo(L"meet"); });
    std::thread second([] { LogInfo(L"meet"); });
    first.join();
    second.join();
    EXPECT_EQ(2, meeting.calls.load());
    LogInfo(L"after");
    EXPECT_EQ(2, meeting.calls.load());
    EXPECT_EQ(1u, log.Count(L"after"));
}

TEST(LogMsg, RemovingTheLastHandlerEndsTheManager)
{
    SelfRemovingHandler stale;
    stale.calls = 1; // would count any line it gets
    {
        LogCapture first;
        LogMsgManager::AddHandler(stale.Handler());
        LogMsgManager::RemoveHandler(stale.Handler());
    }
    // Posts without any handler are dropped; a new handler starts with an empty list.
    LogInfo(L"dropped");
    LogCapture second;
    LogInfo(L"seen");
    EXPECT_EQ(1, stale.calls);
    ASSERT_EQ(1u, second.Lines().size());
    EXPECT_EQ(1u, second.Count(L"seen"));
}

// The untimed lock's deadlock warning is a log line. Posted for a wait on the log manager's own
// lock it would wait for that lock again, nesting one more wait each warning interval, and every
// nested warning would come out once the lock is free. A stall on that lock warns of nothing.
TEST(LogMsg, AStallOnTheManagersOwnLockPostsNoDeadlockWarnings)
{
    Quon::Platform::Detail::SetDeadlockWarningMs(20);
    LogCapture log;
    Gate gate;
    const LogMsgManager::LogHandler gated{GatedHandler(gate)};
    LogMsgManager::AddHandler(gated);
    SilentHandler silent;
    const LogMsgManager::LogHandler other(&silent, &SilentHandler::OnLine);

    gate.Close();
    // Registering another handler compares it with the gated one under the manager's lock.
    std::thread registrar([&] { LogMsgManager::AddHandler(other); });
    gate.WaitUntilHolding();
    std::thread poster([] { LogInfo(L"posted behind the stall"); });
    // Several warning intervals.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate.Open();
    registrar.join();
    poster.join();
    Quon::Platform::Detail::SetDeadlockWarningMs(10000);

    EXPECT_EQ(1u, log.Count(L"posted behind the stall"));
    EXPECT_EQ(0u, log.Count(L"Deadlock?"));
    LogMsgManager::RemoveHandler(other);
    LogMsgManager::RemoveHandler(gated);
}

TEST(SourceLocation, TextShortensThePathToTwoFolders)
{
    struct Case {
        const wchar_t* file;
        std::uint32_t line;
        const wchar_t* function;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\c\\d.cpp", 12, L"", L"[ File=\"...\\b\\c\\d.cpp\" Line=12 ]"},
        {L"/src/lib/x/y.cpp", 0, L"", L"[ File=\"...\\lib/x/y.cpp\" ]"},
        {L"a\\b.cpp", 3, nullptr, L"[ File=\"a\\b.cpp\" Line=3 ]"},
        {L"", 7, L"Open", L"[ Function=Open ]"},
        {L"b\\c\\d.cpp", 1, L"Run", L"[ Function=Run File=\"b\\c\\d.cpp\" Line=1 ]"},
        {nullptr, 5, nullptr, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.text), SourceLocation(c.file, c.line, c.function).GetText().GetString());
}

TEST(LogMsgDeathTest, FailedAssertionShowsTheExpressionAndAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Quon::Test::LogToStandardError log;
    // "\s" spans the line break: a "." of GoogleTest's regular expressions on Windows does not.
    EXPECT_EXIT(QUON_ASSERT(1 + 1 == 3), Quon::Test::EndedByAbort,
                "Assertion failed: 1 \\+ 1 == 3 \\[ File=.*\\s.*Aborting the application");
}

TEST(LogFileMsgReceiver, WritesByteOrderMarkAndSkipsPlainMessagesUnlessVerbose)
{
    const ScratchFolder scratch;
    const std::wstring widePath = scratch.Path(L"log.txt");
    {
        LogFileMsgReceiver receiver(widePath.c_str(), true);
        ASSERT_TRUE(receiver.IsOpen());
        LogMessage(L"detail one");
        LogInfo(L"caf\u00E9");
        receiver.SetVerbose(true);
        LogMessage(L"detail two");
        receiver.Close();
        LogInfo(L"after close");
    }
    std::ifstream file(scratch.Folder() / "log.txt", std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    EXPECT_EQ(0u, text.find("\xEF\xBB\xBF"));
    EXPECT_EQ(std::string::npos, text.find("detail one"));
#ifdef _WIN32
    const std::string lineEnd = "\r\n";  // the file is written in text mode
#else
    const std::string lineEnd = "\n";
#endif
    EXPECT_NE(std::string::npos, text.find("caf\xC3\xA9" + lineEnd));
    EXPECT_NE(std::string::npos, text.find("detail two"));
    EXPECT_EQ(std::string::npos, text.find("after close"));
    EXPECT_EQ(1u, std::count(text.begin(), text.end(), '\xEF'));
}

TEST(LogFileMsgReceiver, FailureToOpenIsLoggedAndLeavesItClosed)
{
    LogCapture log;
    const LogFileMsgReceiver receiver(L"/nonexistent-folder/x/log.txt", true);
    EXPECT_FALSE(const_cast<LogFileMsgReceiver&>(receiver).IsOpen());
    EXPECT_EQ(1u, log.Count(L"Error: Failed to open file. - (2#"));
    EXPECT_EQ(1u, log.Count(L"Error: Ignoring unexpected exception from LogFileMsgReceiver::Open()."));
}
