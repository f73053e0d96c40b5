#pragma once
// One reported long operation (in this system the transfer of one image): title, text, current and
// total, elapsed time and state. Each change it reports goes to its provider, which hands it to
// the provider's callbacks on the reporting thread. The task does not own its provider; it
// registers with it at construction and leaves it at destruction.
//
// A task's fields carry no lock: one thread updates and reports it, while Cancel may set the
// cancelled flag from another (the flag is atomic); the owner reads that flag between steps.

#include "QuonUniversalWCharString.h"

#include <atomic>
#include <cstdint>

namespace Quon {
namespace Universal {

class ProgressProvider;

// A snapshot of a task's values for the caller.
struct ProgressTaskInfo {
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    WCharString title;
    WCharString text;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::uint32_t elapsedMs = 0;
    bool completed = false;
    bool cancelled = false;
};

class ProgressTask {
public:
    // Takes the next process-wide id (the first task gets 1) and registers with the provider.
    ProgressTask(std::uint32_t kind, ProgressProvider* provider);
    // Stops the task as not successful (reporting once more when running), then leaves the provider.
    virtual ~ProgressTask();
    ProgressTask(const ProgressTask&) = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;

    // Sets the cancelled flag when the task is cancellable; reports nothing.
    virtual void Cancel();
    void SetCancellable(bool cancellable) { m_cancellable = cancellable; }

    // Leaves the old provider's list and joins the new one's (none allowed).
    void SetProvider(ProgressProvider* provider);
    void SetTitle(const wchar_t* title) { m_title = title; }
    void SetText(const wchar_t* text) { m_text = text; }

    // Stores the total, lowering current to it when current is larger.
    void SetTotal(std::uint64_t total);
    // Stores the smaller of the value and the total.
    void SetCurrent(std::uint64_t current);
    // SetCurrent, then reports unless the step is non-zero and current moved by less than the step
    // since the last report.
    void UpdateCurrent(std::uint64_t value, std::uint64_t minimumStep);

    // Clears completed and cancelled, zeroes the accumulated time, runs and reports.
    void Start();
    void Start(std::uint64_t total, std::uint64_t current);
    // When running: ends the running period; success sets current to total and completed, failure
    // sets cancelled; reports. When not running it does nothing.
    void Stop(bool success);

    std::uint32_t GetKind() const { return m_kind; }
    std::uint32_t GetId() const { return m_id; }
    std::uint64_t GetCurrent() const { return m_current; }
    std::uint64_t GetTotal() const { return m_total; }
    bool IsCompleted() const { return m_completed; }
    bool IsCancelled() const { return m_cancelled; }
    bool IsRunning() const { return m_running; }
    // The accumulated running time, plus the current period while running.
    std::uint32_t GetElapsedMs() const;
    // current / total * 100; 0 when total is 0.
    double GetPercent() const;
    // Refreshes the elapsed time and copies the task's values.
    ProgressTaskInfo GetInfo();

private:
    friend class ProgressProvider;

    void Notify();

    std::uint32_t m_kind;
    std::uint32_t m_id;
    WCharString m_title;
    WCharString m_text;
    std::uint64_t m_current = 0;
    std::uint64_t m_total = 0;
    std::uint32_t m_elapsedMs = 0;
    bool m_completed = false;
    std::atomic<bool> m_cancelled{false};
    ProgressProvider* m_pProvider = nullptr;
    std::uint32_t m_accumulatedMs = 0;
    std::uint32_t m_startTick = 0;
    bool m_running = false;
    std::atomic<bool> m_cancellable{true};
    std::uint64_t m_lastReported = 0;
};

} // namespace Universal
} // namespace Quon
