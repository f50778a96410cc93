#include "win/dll_entry.hpp"

namespace qp {

AnyFunction pinnedEntryAddress(const wchar_t* dll, DWORD searchFlags, const char* name) noexcept {
    HMODULE module = LoadLibraryExW(dll, nullptr, searchFlags);
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress hands out a generic function pointer; void (*)() converts to any other.
    auto entry = reinterpret_cast<AnyFunction>(GetProcAddress(module, name));
    if (entry == nullptr) {
        DWORD error = GetLastError();
        // Unloading can only fail for a module that is not loaded; this one is.
        (void)FreeLibrary(module);
        SetLastError(error);
        return nullptr;
    }
    // The module's reference is kept: it is never unloaded.
    return entry;
}

} // namespace qp
