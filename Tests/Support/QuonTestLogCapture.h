#pragma once
// Test fixture: a log handler that keeps every posted line, registered for the fixture's lifetime.

#include "QuonUniversalLogMsgManager.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quon {
namespace Test {

class LogCapture {
public:
    struct Line {
        Universal::EnumLogMsgType type;
        std::wstring text;
    };

    LogCapture() { Universal::LogMsgManager::AddHandler(Handler()); }
    ~LogCapture() { Universal::LogMsgManager::RemoveHandler(Handler()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void OnLine(Universal::EnumLogMsgType type, const wchar_t* text)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(Line{type, text});
        }
        m_changed.notify_all();
    }

    std::vector<Line> Lines() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    // How many lines contain `part`.
    std::size_t Count(const std::wstring& part) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t count = 0;
        for (const Line& line : m_lines)
            count += line.text.find(part) != std::wstring::npos ? 1 : 0;
        return count;
    }

    // The texts of the lines of one kind (Universal::kLogInternalError, say).
    std::vector<std::wstring> LinesOfType(Universal::EnumLogMsgType type) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::wstring> texts;
        for (const Line& line : m_lines) {
            if (line.type == type)
                texts.push_back(line.text);
        }
        return texts;
    }

    // The first line containing `part`, or an empty text.
    std::wstring Find(const std::wstring& part) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const Line& line : m_lines) {
            if (line.text.find(part) != std::wstring::npos)
                return line.text;
        }
        return std::wstring();
    }

    // Waits until a line containing `part` has been posted.
    bool WaitFor(const std::wstring& part, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return WaitForCount(part, 1, timeout);
    }

    // Waits until `count` lines containing `part` have been posted.
    bool WaitForCount(const std::wstring& part, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t found = 0;
            for (const Line& line : m_lines)
                found += line.text.find(part) != std::wstring::npos ? 1 : 0;
            return found >= count;
        });
    }

    void Clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

    Universal::LogMsgManager::LogHandler Handler() { return {this, &LogCapture::OnLine}; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
};

} // namespace Test
} // namespace Quon
