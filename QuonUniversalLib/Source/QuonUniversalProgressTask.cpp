/*
 * Tracks one unit of work: its kind, a process-wide id, current and total counts with current kept
 * no greater than total, and elapsed time from a millisecond tick. Each reported change goes
 * through Notify to the attached provider's PostProgress. The constructor attaches the task to its
 * provider, and the destructor stops the task and then detaches it.
 */
#include "QuonUniversalProgressTask.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "QuonUniversalProgressProvider.h"

#include <algorithm>

namespace Quon {
namespace Universal {

namespace {

std::uint32_t NextTaskId()
{
    static std::atomic<std::uint32_t> lastId{0};
    // Atomic, so tasks constructed concurrently get distinct ids; the first id is 1.
    return ++lastId;
}

std::uint32_t TickMs()
{
    // Truncated to 32 bits; the unsigned subtractions below still give the right span across one
    // wraparound of the tick.
    return static_cast<std::uint32_t>(Platform::GetTickMilliseconds());
}

} // namespace

ProgressTask::ProgressTask(std::uint32_t kind, ProgressProvider* provider)
    : m_kind(kind), m_id(NextTaskId())
{
    SetProvider(provider);
}

ProgressTask::~ProgressTask()
{
    try {
        Stop(false);
    } catch (...) {
        LogUniversalError(ModuleError(kErrorUnexpectedException), L"Ignoring error from ProgressTask::Stop().");
    }
    SetProvider(nullptr);
}

void ProgressTask::Cancel()
{
    if (m_cancellable)
        m_cancelled = true;
}

void ProgressTask::SetProvider(ProgressProvider* provider)
{
    // Leaves the old provider before joining the new one, so passing the same provider removes the
    // task and lists it again.
    if (m_pProvider != nullptr)
        m_pProvider->RemoveTask(this);
    if (provider != nullptr)
        provider->AddTask(this);
    m_pProvider = provider;
}

void ProgressTask::SetTotal(std::uint64_t total)
{
    m_total = total;
    // Lowering the total pulls current down with it: a current of 80 with a new total of 50
    // becomes 50.
    m_current = std::min(m_current, total);
}

void ProgressTask::SetCurrent(std::uint64_t current)
{
    m_current = std::min(current, m_total);
}

void ProgressTask::UpdateCurrent(std::uint64_t value, std::uint64_t minimumStep)
{
    SetCurrent(value);
    // The distance is absolute because current may move back below the last reported value.
    const std::uint64_t moved =
        m_current > m_lastReported ? m_current - m_lastReported : m_lastReported - m_current;
    // A step of 0 reports every update. With a last report of 100 and a step of 50, a value of 130
    // moves only 30 and reports nothing.
    if (minimumStep != 0 && moved < minimumStep)
        return;
    Notify();
}

void ProgressTask::Start()
{
    m_completed = false;
    m_cancelled = false;
    m_accumulatedMs = 0;
    m_running = true;
    m_startTick = TickMs();
    Notify();
}

void ProgressTask::Start(std::uint64_t total, std::uint64_t current)
{
    SetTotal(total);
    SetCurrent(current);
    Start();
}

void ProgressTask::Stop(bool success)
{
    if (!m_running)
        return;
    m_accumulatedMs += TickMs() - m_startTick;
    m_running = false;
    if (success) {
        m_current = m_total;
        m_completed = true;
    }
    // Stop(false) marks the task cancelled even when Cancel was never called.
    m_cancelled = !success;
    Notify();
}

std::uint32_t ProgressTask::GetElapsedMs() const
{
    return m_running ? m_accumulatedMs + (TickMs() - m_startTick) : m_accumulatedMs;
}

double ProgressTask::GetPercent() const
{
    // A zero total reads as 0 percent rather than dividing by zero.
    return m_total == 0 ? 0.0 : static_cast<double>(m_current) / static_cast<double>(m_total) * 100.0;
}

ProgressTaskInfo ProgressTask::GetInfo()
{
    m_elapsedMs = GetElapsedMs();
    ProgressTaskInfo info;
    info.kind = m_kind;
    info.id = m_id;
    info.title = m_title;
    info.text = m_text;
    info.current = m_current;
    info.total = m_total;
    info.elapsedMs = m_elapsedMs;
    info.completed = m_completed;
    info.cancelled = m_cancelled;
    return info;
}

void ProgressTask::Notify()
{
    m_lastReported = m_current;
    if (m_pProvider != nullptr)
        m_pProvider->PostProgress(*this);
}

} // namespace Universal
} // namespace Quon
