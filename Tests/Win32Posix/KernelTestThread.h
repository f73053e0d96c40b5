#pragma once
// Test support: a thread started with _beginthreadex that runs a lambda, returning its result
// as the exit code. The destructor waits (bounded) for the thread and closes its handle.

#include <process.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace Win32PosixTest {

// Generous bound for anything that must happen "soon" in a test.
constexpr DWORD kLongWaitMs = 10000;

// A handle value no process is ever given (far beyond the size of a handle table). A closed
// handle would not do: Windows hands a closed handle's value out again at once, so it may name
// an object that another thread has just opened.
inline HANDLE NeverIssuedHandle()
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFFFFF0));
}

class TestThread {
public:
    explicit TestThread(std::function<unsigned()> body, unsigned flags = 0) : m_body(std::move(body))
    {
        m_handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &TestThread::Run, this, flags, &m_id));
    }
    ~TestThread()
    {
        if (m_handle != nullptr) {
            WaitForSingleObject(m_handle, kLongWaitMs);
            CloseHandle(m_handle);
        }
    }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    HANDLE Handle() const { return m_handle; }
    unsigned Id() const { return m_id; }

    // Waits for the end of the thread; its exit code, or STILL_ACTIVE when it did not end.
    DWORD Join(DWORD timeoutMs = kLongWaitMs) const
    {
        DWORD exitCode = STILL_ACTIVE;
        if (WaitForSingleObject(m_handle, timeoutMs) == WAIT_OBJECT_0)
            GetExitCodeThread(m_handle, &exitCode);
        return exitCode;
    }

private:
    static unsigned __stdcall Run(void* self) { return static_cast<TestThread*>(self)->m_body(); }

    std::function<unsigned()> m_body;
    HANDLE m_handle = nullptr;
    unsigned m_id = 0;
};

// An event handle closed at the end of the scope.
class TestEvent {
public:
    TestEvent(bool manualReset, bool initialState)
        : m_handle(CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr))
    {
    }
    ~TestEvent() { CloseHandle(m_handle); }
    TestEvent(const TestEvent&) = delete;
    TestEvent& operator=(const TestEvent&) = delete;
    HANDLE Handle() const { return m_handle; }
    bool IsSet() const { return WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_handle;
};

}  // namespace Win32PosixTest
