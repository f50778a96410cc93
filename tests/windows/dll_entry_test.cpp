// Entries bound at run time: a failure says why through GetLastError, a DLL without the entry
// does not stay loaded, and one with it does.
#include "win/dll_entry.hpp"

#include "webview2/webview2_abi.hpp"
#include "tests/windows/support/registry_fixtures.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

// These flags search the folder of the DLL being loaded and then System32, but neither the current
// directory nor PATH.
constexpr DWORD besideThenSystem = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

RegisteredStandIn::Options unregistered() {
    RegisteredStandIn::Options options;
    options.registered = false;
    return options;
}

TEST(DllEntry, FailureLeavesTheCauseAndNoModule) {
    TempDir empty;
    // Clearing the error first means the code checked afterwards was set by the failing call, not
    // left over from an earlier one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(pinnedEntryAddress((empty / L"missing.dll").c_str(), besideThenSystem, "Entry"),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    RegisteredStandIn runtime(unregistered());
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(pinnedEntryAddress(runtime.dllPath().c_str(), besideThenSystem, "NoSuchEntry"),
              nullptr);
    // A DLL that exists but lacks the entry gives ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A null handle shows that the DLL loaded to look up the entry was unloaded again.
    EXPECT_EQ(GetModuleHandleW(runtime.dllPath().c_str()), nullptr);
}

TEST(DllEntry, FoundEntryKeepsItsModuleLoaded) {
    RegisteredStandIn runtime(unregistered());
    auto entry = pinnedEntry<CreateWebViewEnvironmentWithOptionsInternalFn>(
        runtime.dllPath().c_str(), besideThenSystem, "CreateWebViewEnvironmentWithOptionsInternal");
    ASSERT_NE(entry, nullptr);
    HMODULE module = GetModuleHandleW(runtime.dllPath().c_str());
    ASSERT_NE(module, nullptr);
    HMODULE owner = nullptr;
    // FROM_ADDRESS finds the module that contains the entry, and UNCHANGED_REFCOUNT keeps this
    // check from itself holding the module loaded.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(entry), &owner));
    // The entry's owner is the very module still loaded under that path, so the returned pointer
    // is usable.
    EXPECT_EQ(owner, module);
}

} // namespace
} // namespace qp::test
