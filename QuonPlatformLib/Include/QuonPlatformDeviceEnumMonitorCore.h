#pragma once
// MonitorCore: the one implementation behind every device-list monitor. It keeps the current
// list of entries, refreshes it on its own thread when asked, and tells the registered callback
// which entries were removed and then which were added since the last refresh. The USB device
// monitor and the generic (ZeroConf) monitor differ only in their interface, their texts and
// whether they signal each completed enumeration, so both are instances of this template.
//
// TInterface is the abstract monitor interface (it names EnumNotify, NotifyCallback and
// Enumerator); the subclass supplies the enumerator through GetEnumerator. Entries are the same
// when IsSameEntry(a, b), found next to the entry type, says so.
//
// Locks: state before filter before device list, and state before callback. Callbacks run on the
// refresh thread under the callback mutex alone, so they may call GetDevices and Refresh.
// Subclasses that supply the enumerator must Stop in their destructor, before they go.

#include "QuonPlatformSync_Win.h"
#include "QuonPlatformThreadStopper.h"
#include "QuonPlatformThread_Win.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFunPtr_Template.h"
#include "QuonUniversalLogMsg.h"

#include <exception>
#include <memory>
#include <vector>

namespace Quon {
namespace Platform {
namespace DeviceEnum {

// The texts by which one kind of monitor names itself.
struct MonitorTexts {
    const wchar_t* threadName;
    const wchar_t* callbackNotSet;
    const wchar_t* slowStop;
    const wchar_t* callbackThrew;
};

template <class TInterface, class TMoniker, class TFilter>
class MonitorCore : public TInterface {
public:
    using EnumNotify = typename TInterface::EnumNotify;
    using NotifyCallback = typename TInterface::NotifyCallback;
    using Enumerator = typename TInterface::Enumerator;

    void SetNotifyCallback(const NotifyCallback* callback) override
    {
        ScopedLock lock(m_callbackMutex);
        m_callback.reset(callback && !callback->IsEmpty() ? callback->Clone() : nullptr);
    }

    void SetFilter(const std::vector<TFilter>& filters) override
    {
        ScopedLock lock(m_filterMutex);
        m_filters = filters;
    }

    void Start() override
    {
        ScopedLock lock(m_stateMutex);
        if (m_refreshThread.IsRunning())
            return;
        StopRefreshThread();
        {
            ScopedLock callbackLock(m_callbackMutex);
            if (!m_callback)
                Quon::Universal::LogAndThrowModuleError(Quon::Universal::ModuleError(Quon::Universal::kErrorInvalidState), L"%ls",
                                                        m_texts.callbackNotSet);
        }
        try {
            {
                ScopedLock listLock(m_listMutex);
                m_devices.clear();
            }
            OnListCleared();
            m_refreshEvent.Set();
            Quon::Universal::MemberFunctionObject2<MonitorCore, void, Thread_Win&, void*> body(
                this, &MonitorCore::RefreshThreadBody);
            m_refreshThread.Start(&body, nullptr, 0);
        } catch (...) {
            StopRefreshThread();
            throw;
        }
    }

    void Stop() override { StopRefreshThread(); }

    bool IsRunning() override { return m_refreshThread.IsRunning(); }

    void GetDevices(std::vector<TMoniker>& entries) override
    {
        try {
            ScopedLock lock(m_listMutex);
            entries = m_devices;
        } catch (const std::exception& exception) {
            RethrowAsInternalError(exception);
        }
    }

    void EnumerateDevices(std::vector<TMoniker>& entries) override
    {
        entries.clear();
        this->Refresh();
        this->GetDevices(entries);
    }

    void Refresh() override
    {
        // A callback asking for a refresh runs on the refresh thread: it only flags the request,
        // so that a Stop holding the state mutex never waits on a thread that waits for it.
        if (m_refreshThread.IsCurrentThread()) {
            m_refreshEvent.Set();
            return;
        }
        ScopedLock lock(m_stateMutex);
        if (m_refreshThread.IsRunning())
            m_refreshEvent.Set();
        else
            RefreshWithoutNotify();
    }

    ~MonitorCore() override { StopRefreshThread(); }

protected:
    explicit MonitorCore(const MonitorTexts& texts)
        : m_texts(texts), m_refreshThread(texts.threadName), m_refreshEvent(false)
    {
    }

    virtual Enumerator& GetEnumerator() = 0;
    // Called after every completed refresh, with or without notification.
    virtual void OnEnumerated() {}
    // Called when Start has emptied the list, before the new thread's first refresh.
    virtual void OnListCleared() {}

    // The filter list, read under its mutex.
    std::vector<TFilter> CopyFilters()
    {
        ScopedLock lock(m_filterMutex);
        return m_filters;
    }

    void RequestRefresh() { m_refreshEvent.Set(); }

private:
    void StopRefreshThread()
    {
        ScopedLock lock(m_stateMutex);
        ThreadStopper::StopAndForget(m_refreshThread, m_texts.slowStop);
    }

    void RefreshThreadBody(Thread_Win& thread, void*)
    {
        thread.GetStartedEvent().Set();
        for (;;) {
            std::uint32_t signalled = 0;
            WaitForAny(&signalled, 2, &thread.GetStopEvent(), &m_refreshEvent);
            if (signalled == 0)
                return;
            m_refreshEvent.Reset();
            try {
                RefreshAndNotify();
            } catch (const Quon::Universal::UniversalError&) {
            } catch (const std::exception&) {
            }
        }
    }

    void RefreshWithoutNotify()
    {
        try {
            ScopedLock filterLock(m_filterMutex);
            ScopedLock listLock(m_listMutex);
            m_devices.clear();
            GetEnumerator().Enumerate(m_devices, m_filters);
        } catch (const std::exception& exception) {
            RethrowAsInternalError(exception);
        }
        OnEnumerated();
    }

    void RefreshAndNotify()
    {
        try {
            std::vector<TMoniker> added;
            std::vector<TMoniker> removed;
            {
                ScopedLock filterLock(m_filterMutex);
                ScopedLock listLock(m_listMutex);
                std::vector<TMoniker> fresh;
                GetEnumerator().Enumerate(fresh, m_filters);
                UpdateCurrentList(fresh, added, removed);
            }
            for (const TMoniker& entry : removed)
                Notify(TInterface::kNotify_Removed, entry);
            for (const TMoniker& entry : added)
                Notify(TInterface::kNotify_Arrived, entry);
        } catch (const std::exception& exception) {
            RethrowAsInternalError(exception);
        }
        OnEnumerated();
    }

    // The current list keeps the surviving entries in their old order, followed by the new ones
    // in enumeration order.
    void UpdateCurrentList(const std::vector<TMoniker>& fresh, std::vector<TMoniker>& added,
                           std::vector<TMoniker>& removed)
    {
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            if (Contains(fresh, *it)) {
                ++it;
            } else {
                removed.push_back(*it);
                it = m_devices.erase(it);
            }
        }
        for (const TMoniker& entry : fresh) {
            if (!Contains(m_devices, entry)) {
                added.push_back(entry);
                m_devices.push_back(entry);
            }
        }
    }

    static bool Contains(const std::vector<TMoniker>& entries, const TMoniker& entry)
    {
        for (const TMoniker& candidate : entries) {
            if (IsSameEntry(candidate, entry))
                return true;
        }
        return false;
    }

    void Notify(EnumNotify kind, const TMoniker& entry)
    {
        ScopedLock lock(m_callbackMutex);
        if (!m_callback || m_callback->IsEmpty())
            return;
        try {
            m_callback->Invoke(kind, &entry);
        } catch (const Quon::Universal::UniversalError&) {
            ReportCallbackException();
        } catch (const std::exception&) {
            ReportCallbackException();
        }
    }

    void ReportCallbackException()
    {
        Quon::Universal::LogUniversalError(Quon::Universal::ModuleError(Quon::Universal::kErrorUnexpectedException), L"%ls",
                                           m_texts.callbackThrew);
    }

    [[noreturn]] static void RethrowAsInternalError(const std::exception& exception)
    {
        Quon::Universal::ThrowInternalError(Quon::Universal::StdExceptionError(exception, nullptr), QUON_SOURCE_LOCATION, nullptr);
    }

    const MonitorTexts& m_texts;
    Mutex_Win m_stateMutex;
    Mutex_Win m_filterMutex;
    std::vector<TFilter> m_filters;
    Mutex_Win m_callbackMutex;
    std::unique_ptr<NotifyCallback> m_callback;
    Mutex_Win m_listMutex;
    std::vector<TMoniker> m_devices;
    Thread_Win m_refreshThread;
    EventCondition_Win m_refreshEvent;
};

} // namespace DeviceEnum
} // namespace Platform
} // namespace Quon
