#include "tests/stand_in/host_imports.hpp"

#include "tests/stand_in/call_log.hpp"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

namespace stand_in {
namespace {

// The slot of the host's (the process's main image's) import of `name`, or null.
ULONG_PTR* importSlot(const char* name) noexcept {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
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
                return &slots->u1.Function;
            }
        }
    }
    return nullptr;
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

// Points the host's import of `name` at `replacement`; `real` is what it pointed at, kept once.
template <class Function>
bool watch(const char* name, Function replacement, Function& real) noexcept {
    if (real != nullptr) {
        return true; // watched since an earlier start
    }
    ULONG_PTR* slot = importSlot(name);
    if (slot != nullptr) {
        real = reinterpret_cast<Function>(*slot);
        if (redirect(slot, reinterpret_cast<ULONG_PTR>(replacement)) != 0) {
            return true;
        }
        real = nullptr;
    }
    logLine(std::string("StandIn.NotImported ") + name);
    return false;
}

template <class Function>
void restore(const char* name, Function& real) noexcept {
    if (real == nullptr) {
        return;
    }
    if (ULONG_PTR* slot = importSlot(name)) {
        (void)redirect(slot, reinterpret_cast<ULONG_PTR>(real));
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
    restore("RegisterApplicationRestart", realRegisterRestart);
    restore("GetTickCount64", realTickCount);
    clockAhead = 0;
}

} // namespace stand_in
