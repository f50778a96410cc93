#include "tests/stand_in/host_imports.hpp"

#include "tests/stand_in/call_log.hpp"
#include "tests/stand_in/import_slots.hpp"

#include <windows.h>

#include <atomic>
#include <string>

namespace stand_in {
namespace {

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
