#pragma once
// Whether the process is ending (Windows): the library's own close at process exit runs while
// the system holds the loader lock and after it has ended every other thread, so waiting there
// for the library's threads, or for locks they held, would never return. The close is then left
// to the system, which frees what the process held.

namespace Quon {
namespace CameraSdk {

// Noted once, from the library's entry point, when Windows unloads it because the process ends.
void NoteProcessTerminating();
// True only after that note; always false where the system gives no such note.
bool IsProcessTerminating();

} // namespace CameraSdk
} // namespace Quon
