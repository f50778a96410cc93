// The import slots of the process's main image, found by name, for code of the tests that points
// one of the program's imports from Windows at its own function (a call to watch, or to fail).
#pragma once

#include <windows.h>

#include <cstring>
#include <vector>

namespace stand_in {

// The slots of the process's main image's imports of `name`: one for each import
// library that named it, so maybe several.
inline std::vector<ULONG_PTR*> importSlots(const char* name) {
    std::vector<ULONG_PTR*> found;
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return found;
    }
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
        if (module->OriginalFirstThunk == 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) {
                found.push_back(&slots->u1.Function);
            }
        }
    }
    return found;
}

// Points the slot at `replacement`; returns what it pointed at, or null when it can't be written.
inline ULONG_PTR redirect(ULONG_PTR* slot, ULONG_PTR replacement) noexcept {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
        return 0;
    }
    ULONG_PTR previous = *slot;
    *slot = replacement;
    (void)VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

} // namespace stand_in
