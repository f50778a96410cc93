#include "tests/fake_runtime/call_log.hpp"
#include "tests/fake_runtime/dispatcher.hpp"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // reserved is null for FreeLibrary, non-null at process exit, when windows are left alone.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        fake::stopDispatcher();
        fake::closeLog();
    }
    return TRUE;
}
