#include "shell/evergreen_loader.hpp"

#include "shell/runtime_folder.hpp"
#include "win/unique_resource.hpp"

#include <optional>
#include <string>

namespace qp {
namespace {

constexpr wchar_t clientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The runtime's version folder as one registration holds it, if that value is a string.
std::optional<std::wstring> registeredFolder(HKEY root, REGSAM view) noexcept {
    try {
        UniqueRegistryKey key;
        if (RegOpenKeyExW(root, clientStateKey, 0, KEY_QUERY_VALUE | view, key.put()) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        DWORD bytes = 0;
        if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, nullptr,
                         &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::wstring folder(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
        if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, folder.data(),
                         &bytes) != ERROR_SUCCESS) {
            return std::nullopt; // changed between the two reads: treat as not registered
        }
        folder.resize(folder.find(L'\0'));
        return folder;
    } catch (...) {
        return std::nullopt;
    }
}

// The runtime's entry from the browser DLL of a version folder, loaded by its full path (the
// folder's own dependencies from beside it, then the system folder; never the search path).
CreateWebViewEnvironmentWithOptionsInternalFn runtimeEntry(const std::wstring& folder) noexcept {
    try {
        UniqueModule module(
            LoadLibraryExW(browserDllPath(folder).c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (!module) {
            return nullptr;
        }
        FARPROC entry = GetProcAddress(module.get(), "CreateWebViewEnvironmentWithOptionsInternal");
        if (entry == nullptr) {
            return nullptr;
        }
        // The runtime's objects live as long as the process: the DLL stays loaded.
        (void)module.release();
        return reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
            reinterpret_cast<void (*)()>(entry));
    } catch (...) {
        return nullptr;
    }
}

// The per-machine registration (seen by 32-bit tools) first, then the per-user one; a value that
// is not a version folder, or whose DLL can't be loaded, is passed over.
CreateWebViewEnvironmentWithOptionsInternalFn installedRuntimeEntry() noexcept {
    const struct {
        HKEY root;
        REGSAM view;
    } registrations[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_CURRENT_USER, 0}};
    for (const auto& registration : registrations) {
        std::optional<std::wstring> folder = registeredFolder(registration.root, registration.view);
        if (!folder || !isVersionFolder(*folder)) {
            continue;
        }
        if (auto entry = runtimeEntry(*folder)) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace

HRESULT STDAPICALLTYPE createEvergreenEnvironment(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*
        environmentCreatedHandler) noexcept {
    if (browserExecutableFolder != nullptr || environmentOptions != nullptr) {
        return E_INVALIDARG;
    }
    CreateWebViewEnvironmentWithOptionsInternalFn entry = installedRuntimeEntry();
    if (entry == nullptr) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // 0: the installed runtime, as Microsoft's loader asks for it.
    return entry(true, 0, userDataFolder, nullptr, environmentCreatedHandler);
}

} // namespace qp
