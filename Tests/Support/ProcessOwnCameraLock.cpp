// Linked into the test programs that open cameras through the static libraries. CTest runs each
// test case as a program of its own, several at once, and other programs on the machine open
// cameras too: a camera that never answers holds the machine-wide open lock for its enumeration
// deadline, and an open queued behind a few of those would fail or run late for reasons that are
// not its test's. These programs take a lock of their own instead, under which their opens are
// still serialised among themselves. The lock's own tests and the tests of whole programs use
// the machine-wide lock.

#include "VrexCameraInitializationLock.h"

namespace {

struct ProcessOwnCameraLock {
    ProcessOwnCameraLock() { Quon::Vrex::CameraInitializationLock::UseProcessOwnLockForTesting(); }
} g_processOwnCameraLock;

} // namespace
