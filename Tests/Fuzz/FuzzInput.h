#pragma once
// The input of a fuzz target: option bytes at its front (missing ones count as 0), then the bytes
// that the camera sends. And FUZZ_CHECK, for the properties a target checks beyond crashes.
//
// No target registers a log handler: the library builds its log lines as usual and the log
// manager drops them, so the parsers run unchanged and quietly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Quon {
namespace FuzzTest {

// Reads option bytes off the front of a fuzz input; what follows them is the camera's.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t TakeByte()
    {
        if (m_offset == m_size)
            return 0;
        return m_data[m_offset++];
    }

    const std::uint8_t* Rest() const { return m_data + m_offset; }
    std::size_t RestSize() const { return m_size - m_offset; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

// A property of the parser that must hold for every input; a broken one ends the run like a
// crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : ::Quon::FuzzTest::CheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace FuzzTest
} // namespace Quon
