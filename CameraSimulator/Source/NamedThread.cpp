/*
 * Runs a body on a std::thread named with pthread_setname_np. The thread id and a finished flag
 * are kept under one mutex. Join waits on a condition variable for that flag before calling join.
 */
#include "NamedThread.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <utility>

namespace Quon {
namespace Simulator {

NamedThread::NamedThread(std::string name, std::function<void()> body)
    : m_name(std::move(name))
{
    m_thread = std::thread([this, body = std::move(body)] {
        // Linux thread names hold at most 15 characters plus the terminator, and a longer name
        // makes the call fail, so the name is cut.
        pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threadId = std::this_thread::get_id();
        }
        body();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_finishedCondition.notify_all();
    });
}

NamedThread::~NamedThread()
{
    Join();
}

void NamedThread::Join()
{
    // Serialises concurrent Join calls so that only one of them reaches m_thread.join(). The
    // others then find the thread no longer joinable.
    std::lock_guard<std::mutex> joinLock(m_joinMutex);
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_finishedCondition.wait_for(lock, std::chrono::seconds(10), [this] { return m_finished; }))
            std::fprintf(stderr, "Thread '%s' taking an unexpectedly long time to stop.\n", m_name.c_str());
    }
    m_thread.join();
}

bool NamedThread::IsCurrentThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::this_thread::get_id() == m_threadId;
}

} // namespace Simulator
} // namespace Quon
