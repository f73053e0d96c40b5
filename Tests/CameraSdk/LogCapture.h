#pragma once
// A test fixture that installs a logging handler collecting every line, and leaves the
// process-wide logging state as it found it.

#include "QuonCameraSdk/SdkLogging.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogCapture : public testing::Test {
protected:
    using Line = std::pair<std::string, Quon::CameraSdk::LogMessageLevel>;

    void SetUp() override
    {
        Quon::CameraSdk::SetSdkLoggingHandler([this](const char* text, Quon::CameraSdk::LogMessageLevel level) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.emplace_back(text, level);
        });
    }

    void TearDown() override
    {
        Quon::CameraSdk::ClearSdkLoggingHandler();
        Quon::CameraSdk::EnablePG13(false);
    }

    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    // The lines that contain the fragment.
    std::vector<Line> LinesWith(const std::string& fragment)
    {
        std::vector<Line> found;
        for (const Line& line : Lines()) {
            if (line.first.find(fragment) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};
