// The shared library's entry point on Windows. The runtime calls it before it runs the library's
// static destructors, so the close at process exit can tell a process that ends (the reserved
// argument set) from a library that is unloaded while the process goes on.
#ifdef _WIN32

#include "ProcessTermination.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr)
        Quon::CameraSdk::NoteProcessTerminating();
    return TRUE;
}

#endif
