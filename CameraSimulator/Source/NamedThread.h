#pragma once
// A thread with a name (visible to debuggers and `top -H`) whose owner asks its body to end by
// its own means and then joins it with bounded waits that report a thread that does not end.
// Owns the thread; the destructor joins it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Quon {
namespace Simulator {

class NamedThread {
public:
    // Starts `body` at once under `name` (at most 15 characters survive on Linux).
    NamedThread(std::string name, std::function<void()> body);
    ~NamedThread();
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;

    // Waits for the body to return, 10 s at a time, printing a line to the standard error after
    // each wait it does not end in; then joins. Any thread but this one may call it, more than once.
    void Join();
    bool IsCurrentThread() const;

private:
    const std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    bool m_finished = false;
    std::thread::id m_threadId;
    std::mutex m_joinMutex;
    std::thread m_thread;
};

} // namespace Simulator
} // namespace Quon
