#include "tests/stand_in/call_log.hpp"
#include "tests/stand_in/dispatcher.hpp"
#include "tests/stand_in/host_imports.hpp"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // reserved is null for FreeLibrary, non-null at process exit, when windows are left alone.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        stand_in::restoreHostImports();
        stand_in::stopDispatcher();
        stand_in::closeLog();
    }
    return TRUE;
}
