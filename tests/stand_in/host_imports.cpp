#include "tests/stand_in/host_imports.hpp"

#include "tests/stand_in/call_log.hpp"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace stand_in {
namespace {

// The slots of the host's (the process's main image's) imports of `name`: one for each import
// library that named it, so maybe several.
std::vector<ULONG_PTR*> importSlots(const char* name) {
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
ULONG_PTR redirect(ULONG_PTR* slot, ULONG_PTR replacement) noexcept {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
        return 0;
    }
    ULONG_PTR previous = *slot;
    *slot = replacement;
    (void)VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

using RegisterRestart = HRESULT(WINAPI*)(PCWSTR, DWORD);
RegisterRestart realRegisterRestart = nullptr;

HRESULT WINAPI loggedRegisterRestart(PCWSTR commandLine, DWORD flags) {
    logLine("Host.RegisterApplicationRestart " + quotedText(commandLine) + " " +
            std::to_string(flags));
    return realRegisterRestart(commandLine, flags);
}

using TickCount = ULONGLONG(WINAPI*)();
TickCount realTickCount = nullptr;
std::atomic<ULONGLONG> clockAhead{0}; // read on any of the host's threads

ULONGLONG WINAPI jumpedTickCount() {
    return realTickCount() + clockAhead.load();
}

// Points the host's imports of `name` at `replacement`; `real` is what they pointed at, kept once.
template <class Function>
bool watch(const char* name, Function replacement, Function& real) noexcept {
    if (real != nullptr) {
        return true; // watched since an earlier start
    }
    try {
        const std::vector<ULONG_PTR*> slots = importSlots(name);
        if (!slots.empty()) {
            real = reinterpret_cast<Function>(*slots.front());
            bool all = true;
            for (ULONG_PTR* slot : slots) {
                all = redirect(slot, reinterpret_cast<ULONG_PTR>(replacement)) != 0 && all;
            }
            if (all) {
                return true;
            }
        }
    } catch (...) {
        // no memory for the list: as for an import that is not there
    }
    logLine(std::string("StandIn.NotImported ") + name);
    return false;
}

template <class Function>
void restore(const char* name, Function replacement, Function& real) noexcept {
    if (real == nullptr) {
        return;
    }
    try {
        for (ULONG_PTR* slot : importSlots(name)) {
            if (*slot == reinterpret_cast<ULONG_PTR>(replacement)) {
                (void)redirect(slot, reinterpret_cast<ULONG_PTR>(real));
            }
        }
    } catch (...) {
        // no memory for the list: the slots stay pointed at this DLL, as nothing else can be done
    }
    real = nullptr;
}

} // namespace

void jumpHostClock(unsigned long milliseconds) noexcept {
    if (watch("GetTickCount64", &jumpedTickCount, realTickCount)) {
        clockAhead += milliseconds;
    }
}

void watchRestartRegistration() noexcept {
    (void)watch("RegisterApplicationRestart", &loggedRegisterRestart, realRegisterRestart);
}

void restoreHostImports() noexcept {
    restore("RegisterApplicationRestart", &loggedRegisterRestart, realRegisterRestart);
    restore("GetTickCount64", &jumpedTickCount, realTickCount);
    clockAhead = 0;
}

} // namespace stand_in
