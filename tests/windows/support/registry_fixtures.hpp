// Registry fixtures: the stand-in runtime installed and registered as an Evergreen runtime is, and
// the WebView2 group policies, each removed when the test is done.
#pragma once

#include "tests/windows/support/process.hpp"

#include <windows.h>

#include <string>

namespace qp::test {

// Deletes the EBWebView registrations of every channel in both places a loader looks.
void removeRuntimeRegistrations();

// Deletes every WebView2 group policy (Software\Policies\Microsoft\Edge\WebView2) in
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
void removeWebView2Policies();

// One value under Software\Policies\Microsoft\Edge\WebView2\<policy> in `root`, deleted with
// the object.
class ScopedPolicy {
  public:
    ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                 const std::wstring& text); // REG_SZ
    ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name, DWORD number);
    ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name, DWORD type,
                 const void* data, DWORD bytes); // any type and data
    ~ScopedPolicy();
    ScopedPolicy(const ScopedPolicy&) = delete;
    ScopedPolicy& operator=(const ScopedPolicy&) = delete;

  private:
    HKEY root_;
    std::wstring key_;
    std::wstring name_;
};

// The stand-in runtime installed under a temporary folder as
// <root>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll and registered for a channel; the
// registration and the files go with the object.
class RegisteredStandIn {
  public:
    enum class Scope { perUser, perMachine }; // HKCU, or HKLM in the 32-bit view
    struct Options {
        Scope scope = Scope::perUser;
        std::wstring version = L"131.0.2903.146"; // the folder's name, whatever it is
        bool installDll = true;                   // false: registered, but the DLL is missing
        int channel = 0;                          // 0 Stable, 1 Beta, 2 Dev, 3 Canary
        bool registered = true;                   // false: only the files (a fixed version)
    };
    RegisteredStandIn();
    explicit RegisteredStandIn(Options options);
    ~RegisteredStandIn();
    RegisteredStandIn(const RegisteredStandIn&) = delete;
    RegisteredStandIn& operator=(const RegisteredStandIn&) = delete;

    [[nodiscard]] const std::wstring& versionFolder() const { return versionFolder_; }
    [[nodiscard]] std::wstring dllPath() const;

  private:
    Options options_;
    TempDir root_;
    std::wstring versionFolder_;
};

} // namespace qp::test
