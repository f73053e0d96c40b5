#pragma once
// Test fixture: a folder of the running test's own below the system's temporary folder, removed
// with everything in it when the test ends. Its name holds the test's name and the process id,
// so tests that run in parallel processes never share one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

class ScratchFolder {
public:
    ScratchFolder() {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "ostrad-test-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
                           std::to_string(ProcessId());
        // Parameterised tests have a '/' in their names.
        std::replace(name.begin(), name.end(), '/', '-');
        m_path = std::filesystem::temp_directory_path() / name;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        std::filesystem::create_directories(m_path);
    }

    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Folder() const { return m_path; }

    // The folder itself, or `name` inside it. Joined as text: the standard library would convert a
    // non-ASCII name through the C locale on Linux.
    std::wstring Path(const std::wstring& name = std::wstring()) const {
        const std::wstring folder = m_path.wstring();
        return name.empty() ? folder
                            : folder + wchar_t(std::filesystem::path::preferred_separator) + name;
    }

private:
    static long ProcessId() {
#ifdef _WIN32
        return long(_getpid());
#else
        return long(getpid());
#endif
    }

    std::filesystem::path m_path;
};
