#include "shell/webview2_loader.hpp"

#include "shell/evergreen_loader.hpp"
#include "shell/loader_error.hpp"
#include "win/diagnostics.hpp"
#include "win/unique_resource.hpp"
#include "win/wide.hpp"

namespace qp {
namespace {

struct Attempt {
    CreateCoreWebView2EnvironmentWithOptionsFn entry = nullptr;
    std::wstring cause; // why there is no entry
};

std::wstring systemMessage(DWORD error) noexcept {
    try {
        return toWide(errorText(HRESULT_FROM_WIN32(error))).value_or(std::wstring());
    } catch (...) {
        return {};
    }
}

// Only the executable's own folder and the system folder are searched: a WebView2Loader.dll
// planted in the current directory or in a folder on PATH is never loaded.
Attempt fromDisk() noexcept {
    UniqueModule module(
        LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module) {
        return {nullptr, systemMessage(GetLastError())};
    }
    FARPROC entry = GetProcAddress(module.get(), "CreateCoreWebView2EnvironmentWithOptions");
    if (entry == nullptr) {
        return {nullptr, systemMessage(GetLastError())};
    }
    // The environment the entry creates lives as long as the process: the DLL stays loaded.
    (void)module.release();
    return {reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
                reinterpret_cast<void (*)()>(entry)),
            {}};
}

// The file-less loader is our own code, so it can always be had.
Attempt fromMemory() noexcept {
    return {&createEvergreenEnvironment, {}};
}

} // namespace

LoaderEntry loadWebView2Loader() noexcept {
    Attempt disk = fromDisk();
    if (disk.entry != nullptr) {
        return {disk.entry, {}};
    }
    Attempt memory = fromMemory();
    if (memory.entry != nullptr) {
        return {memory.entry, {}};
    }
    try {
        return {nullptr, loaderErrorText(disk.cause, memory.cause)};
    } catch (...) {
        return {nullptr, {}};
    }
}

} // namespace qp
