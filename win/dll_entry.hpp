// Entry points of DLLs bound at run time, with the one cast GetProcAddress needs. The DLL is
// loaded only from where the LOAD_LIBRARY_SEARCH_* flags say, never from the search path, and
// once an entry is found it stays loaded for the life of the process: what the entry hands out
// (an environment, a window's message box) may live that long.
#pragma once

#include <windows.h>

#include <type_traits>

namespace qp {

using AnyFunction = void (*)();

// The entry `name` of `dll`, or null when the DLL can't be loaded or has no such entry; then
// GetLastError is what the failing call set. A DLL without the entry is unloaded again.
[[nodiscard]] AnyFunction pinnedEntryAddress(const wchar_t* dll, DWORD searchFlags,
                                             const char* name) noexcept;

// The same, typed: `Function` is the entry's function pointer type.
template <class Function>
[[nodiscard]] Function pinnedEntry(const wchar_t* dll, DWORD searchFlags,
                                   const char* name) noexcept {
    static_assert(std::is_function_v<std::remove_pointer_t<Function>>, "a function pointer type");
    // Any function pointer converts to another and back; the caller names the entry's true type.
    return reinterpret_cast<Function>(pinnedEntryAddress(dll, searchFlags, name));
}

} // namespace qp
