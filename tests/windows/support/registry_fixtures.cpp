#include "tests/windows/support/registry_fixtures.hpp"

#include "tests/windows/support/program_copy.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

// The ClientState keys of the channels Stable, Beta, Dev and Canary.
const wchar_t* const clientStateKeys[] = {
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
// ScopedPolicy appends a policy name to this; removeWebView2Policies deletes it with everything
// under it.
constexpr wchar_t policiesKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2";

struct Hive {
    HKEY root;
    REGSAM view;
};

// Per machine uses HKLM with KEY_WOW64_32KEY, so on 64-bit Windows the value lands in the 32-bit
// registry view; per user uses HKCU with no view flag.
Hive hiveOf(RegisteredStandIn::Scope scope) {
    return scope == RegisteredStandIn::Scope::perMachine ? Hive{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}
                                                         : Hive{HKEY_CURRENT_USER, 0};
}

// `channel` indexes clientStateKeys and must be 0 to 3; the key is created when absent and opened
// when present.
void setRegistration(Hive hive, int channel, const std::wstring& folder) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(hive.root, clientStateKeys[channel], 0, nullptr, 0,
                                     KEY_SET_VALUE | hive.view, nullptr, &key, nullptr);
    // A fatal assertion here returns only from this helper, not from the calling test.
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create the ClientState key";
    status =
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    // The key is closed before the check so a failed write does not keep the handle open.
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot set EBWebView";
}

void deleteRegistration(Hive hive, int channel) {
    HKEY key = nullptr;
    // A missing key means nothing to delete; only the value goes and the key stays.
    if (RegOpenKeyExW(hive.root, clientStateKeys[channel], 0, KEY_SET_VALUE | hive.view, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"EBWebView");
        RegCloseKey(key);
    }
}

void setPolicy(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type,
               const void* data, DWORD bytes) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create the policy key";
    status = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS) << "cannot set the policy value";
}

} // namespace

void removeRuntimeRegistrations() {
    // Clears all four channels in both places; a missing key or value is ignored, so it works
    // whether or not anything was registered.
    for (int channel = 0; channel < 4; ++channel) {
        deleteRegistration(hiveOf(RegisteredStandIn::Scope::perMachine), channel);
        deleteRegistration(hiveOf(RegisteredStandIn::Scope::perUser), channel);
    }
}

void removeWebView2Policies() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegDeleteTreeW(root, policiesKey);
    }
}

ScopedPolicy::ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                           DWORD type, const void* data, DWORD bytes)
    : root_(root), key_(std::wstring(policiesKey) + L"\\" + policy), name_(name) {
    setPolicy(root_, key_, name_, type, data, bytes);
}

ScopedPolicy::ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                           const std::wstring& text)
    : ScopedPolicy(root, policy, name, REG_SZ, text.c_str(),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) {}

ScopedPolicy::ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                           DWORD number)
    : ScopedPolicy(root, policy, name, REG_DWORD, &number, sizeof number) {}

ScopedPolicy::~ScopedPolicy() {
    HKEY key = nullptr;
    // Only the value is deleted; the policy key itself remains for removeWebView2Policies to
    // clear.
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name_.c_str());
        RegCloseKey(key);
    }
}

RegisteredStandIn::RegisteredStandIn() : RegisteredStandIn(Options{}) {}

RegisteredStandIn::RegisteredStandIn(Options options)
    : options_(std::move(options)), versionFolder_(root_ / options_.version) {
    std::wstring dllFolder = versionFolder_ + L"\\EBWebView\\x64";
    // The x64 folder is made even when installDll is false, so that case leaves a valid layout
    // with only the DLL missing.
    makeDirs(dllFolder);
    if (options_.installDll) {
        copyFileOrFail(standInDir() + L"\\EmbeddedBrowserWebView.dll", dllPath());
    }
    if (options_.registered) {
        // The registered value is the version folder, not the DLL path.
        setRegistration(hiveOf(options_.scope), options_.channel, versionFolder_);
    }
}

RegisteredStandIn::~RegisteredStandIn() {
    // Only the registration is removed here; the files are left to root_.
    if (options_.registered) {
        deleteRegistration(hiveOf(options_.scope), options_.channel);
    }
}

std::wstring RegisteredStandIn::dllPath() const {
    return versionFolder_ + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

} // namespace qp::test
