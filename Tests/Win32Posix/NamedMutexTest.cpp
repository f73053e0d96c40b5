// Named mutexes: shared by name inside the process and machine-wide across processes, including
// a holder process that dies.

#include "KernelTestThread.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;
#endif

namespace {

using Win32PosixTest::kLongWaitMs;
using Win32PosixTest::TestThread;

// Unique per test and process, so parallel runs do not meet.
std::wstring UniqueName(const wchar_t* what)
{
    return std::wstring(L"Win32PosixTest.") + what + L"." + std::to_wstring(GetCurrentThreadId()) + L"." +
#ifndef _WIN32
           std::to_wstring(getpid());
#else
           std::to_wstring(GetCurrentProcessId());
#endif
}

TEST(NamedMutexTest, SecondCreateOpensTheSameMutex)
{
    const std::wstring name = UniqueName(L"same");
    SetLastError(ERROR_INVALID_FUNCTION);
    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Initial ownership is ignored for an existing mutex: one level, taken through the first handle.
    EXPECT_EQ(TestThread([&]() -> unsigned { return WaitForSingleObject(second, 0); }).Join(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(second));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(TestThread([&]() -> unsigned {
                  const DWORD result = WaitForSingleObject(first, 0);
                  ReleaseMutex(first);
                  return result;
              }).Join(),
              WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(NamedMutexTest, ThreadsOfOneProcessExcludeEachOtherRecursively)
{
    const std::wstring name = UniqueName(L"threads");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    TestThread other([&]() -> unsigned {
        const DWORD result = WaitForSingleObject(mutex, kLongWaitMs);
        ReleaseMutex(mutex);
        return result;
    });
    EXPECT_EQ(WaitForSingleObject(other.Handle(), 50), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(other.Handle(), 50), WAIT_TIMEOUT) << "one level still held";
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(other.Join(), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

#ifndef _WIN32
// The other process is this test program started again with these variables set: it runs the
// role below before the tests and exits.
constexpr const char* kChildRole = "WIN32POSIX_NAMED_MUTEX_CHILD";
constexpr const char* kChildName = "WIN32POSIX_NAMED_MUTEX_NAME";
constexpr const char* kChildPipes = "WIN32POSIX_NAMED_MUTEX_PIPES";

// How often a "turns" child takes and releases the mutex.
constexpr int kTurnsPerChild = 500;

// Roles: "hold": take the mutex, report, then on command 'R' release it and exit, on 'D' exit
// holding it. "poll": report the result of a 0 ms wait (releasing what it got). "turns": wait
// for the command, then take and release the mutex kTurnsPerChild times and report whether every
// wait got it.
int RunChildRole(const std::string& role, const std::wstring& name, int commandFd, int reportFd)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr)
        return 2;
    if (role == "turns") {
        char command = 0;
        if (read(commandFd, &command, 1) != 1)
            return 3;
        char report = 'o';
        for (int turn = 0; turn < kTurnsPerChild && report == 'o'; ++turn) {
            const DWORD result = WaitForSingleObject(mutex, kLongWaitMs);
            if (result != WAIT_OBJECT_0) {
                report = result == WAIT_TIMEOUT ? 't' : 'x';
                break;
            }
            ReleaseMutex(mutex);
        }
        return write(reportFd, &report, 1) == 1 ? 0 : 3;
    }
    const DWORD result = WaitForSingleObject(mutex, role == "hold" ? kLongWaitMs : 0);
    const char report = result == WAIT_OBJECT_0 ? 'o' : result == WAIT_TIMEOUT ? 't' : 'x';
    if (role != "hold") {
        if (result == WAIT_OBJECT_0)
            ReleaseMutex(mutex);
        return write(reportFd, &report, 1) == 1 ? 0 : 3;
    }
    if (write(reportFd, &report, 1) != 1)
        return 3;
    char command = 0;
    if (read(commandFd, &command, 1) != 1)
        return 3;
    if (command == 'D')
        _exit(0);  // dies holding the mutex
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

const int g_childRoleRan = [] {
    const char* role = std::getenv(kChildRole);
    if (role == nullptr)
        return 0;
    int commandFd = -1;
    int reportFd = -1;
    std::sscanf(std::getenv(kChildPipes), "%d,%d", &commandFd, &reportFd);
    const std::string nameBytes = std::getenv(kChildName);
    _exit(RunChildRole(role, std::wstring(nameBytes.begin(), nameBytes.end()), commandFd, reportFd));
}();

// Another process running one role against the mutex `name` (ASCII).
class ChildProcess {
public:
    ChildProcess(const char* role, const std::wstring& name)
    {
        if (pipe(m_command) != 0 || pipe(m_report) != 0)
            return;
        std::vector<std::string> variables{std::string(kChildRole) + "=" + role,
                                           std::string(kChildName) + "=" + std::string(name.begin(), name.end()),
                                           std::string(kChildPipes) + "=" + std::to_string(m_command[0]) + "," +
                                               std::to_string(m_report[1])};
        std::vector<char*> environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            environment.push_back(*variable);
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char* arguments[] = {program, nullptr};
        if (posix_spawn(&m_pid, program, nullptr, nullptr, arguments, environment.data()) != 0)
            m_pid = -1;
        close(m_command[0]);
        close(m_report[1]);
    }
    ~ChildProcess()
    {
        close(m_command[1]);
        close(m_report[0]);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The child's report: 'o' got the mutex, 't' timed out, 'x' other; 0 when it sent none.
    char Report() const
    {
        char report = 0;
        return read(m_report[0], &report, 1) == 1 ? report : 0;
    }
    void Command(char command) const { ASSERT_EQ(write(m_command[1], &command, 1), 1); }
    // The child's exit status, or -1.
    int WaitForExit()
    {
        int status = 0;
        const pid_t pid = std::exchange(m_pid, -1);
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    void Kill() { kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = -1;
    int m_command[2] = {-1, -1};
    int m_report[2] = {-1, -1};
};

TEST(NamedMutexTest, OtherProcessCannotTakeAMutexThisProcessHolds)
{
    const std::wstring name = UniqueName(L"parentholds");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    {
        ChildProcess child("poll", name);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Report(), 't');
    }
    ASSERT_TRUE(ReleaseMutex(mutex));
    ChildProcess child("poll", name);
    EXPECT_EQ(child.Report(), 'o') << "released: the other process gets it";
    EXPECT_EQ(child.WaitForExit(), 0);
    CloseHandle(mutex);
}

TEST(NamedMutexTest, HolderInAnotherProcessReleasesOrDies)
{
    struct Case {
        const char* what;
        char command;  // 0: the holder is killed
        DWORD expected;
    } cases[] = {
        {"released", 'R', WAIT_OBJECT_0},
        {"exited holding it", 'D', WAIT_ABANDONED_0},
        {"killed holding it", 0, WAIT_ABANDONED_0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = UniqueName(L"childholds");
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        ASSERT_NE(mutex, nullptr);
        ChildProcess child("hold", name);
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.Report(), 'o');
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);

        // This thread blocks for the mutex while the holder lets it go.
        TestThread waiter([&]() -> unsigned {
            const DWORD result = WaitForSingleObject(mutex, kLongWaitMs);
            ReleaseMutex(mutex);
            return result;
        });
        if (c.command != 0)
            child.Command(c.command);
        else
            child.Kill();
        EXPECT_EQ(waiter.Join(), c.expected);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "free again, abandonment reported once";
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

TEST(NamedMutexTest, ProcessesTakingTurnsAllGetTheirTurns)
{
    // Every release removes the lock file and the next taker makes it again, so processes keep
    // meeting a file that is just going or just coming; none of them may be left waiting.
    const std::wstring name = UniqueName(L"turns");
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 6; ++i) {
        children.push_back(std::make_unique<ChildProcess>("turns", name));
        ASSERT_TRUE(children.back()->Started());
    }
    for (const auto& child : children)
        child->Command('G');
    for (const auto& child : children) {
        EXPECT_EQ(child->Report(), 'o');
        EXPECT_EQ(child->WaitForExit(), 0);
    }
}

TEST(NamedMutexTest, AWaiterOutlastsALockFileThatCannotBeOpenedForAWhile)
{
    const std::wstring name = UniqueName(L"unopenable");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    // The file through which processes exclude each other. A lock taken here through a
    // descriptor of its own stands for another process holding the mutex.
    const std::string path = "/tmp/win32posix-mutex-" + std::string(name.begin(), name.end()) + ".lock";
    const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);

    TestThread waiter([&]() -> unsigned {
        const DWORD result = WaitForSingleObject(mutex, kLongWaitMs);
        ReleaseMutex(mutex);
        return result;
    });
    ASSERT_EQ(WaitForSingleObject(waiter.Handle(), 100), WAIT_TIMEOUT) << "blocked behind the holder";
    // The holder lets go and leaves a folder where the file was, so the file cannot be opened
    // until the folder goes.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    close(holder);
    Sleep(300);
    ASSERT_EQ(rmdir(path.c_str()), 0);
    EXPECT_EQ(waiter.Join(), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(NamedMutexTest, ClosingWhileWaitingForAnotherProcessStopsTheWait)
{
    const std::wstring name = UniqueName(L"closewhilewaiting");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    ChildProcess child("hold", name);
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Report(), 'o');
    // A timed-out wait leaves this process blocked for the lock file; closing the last handle
    // must stop that promptly and without leaking the blocked helper.
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(mutex));
    child.Command('R');
    EXPECT_EQ(child.WaitForExit(), 0);
}
#endif

}  // namespace
