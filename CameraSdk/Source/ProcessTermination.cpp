/*
 * Keeps the process-ending note in one atomic flag, so the entry point's store and any thread's
 * read need no lock.
 */
#include "ProcessTermination.h"

#include <atomic>

namespace Quon {
namespace CameraSdk {

namespace {
std::atomic<bool> g_processTerminating{false};
} // namespace

void NoteProcessTerminating()
{
    g_processTerminating.store(true);
}

bool IsProcessTerminating()
{
    return g_processTerminating.load();
}

} // namespace CameraSdk
} // namespace Quon
