#include "tests/windows/support/program_copy.hpp"

#include <gtest/gtest.h>

#include <objbase.h>

namespace qp::test {

std::wstring standInDir() {
    return binFile(L"stand_in");
}

CreateCoreWebView2EnvironmentWithOptionsFn loadStandInEntry(HMODULE& module) {
    // The search flags add the loader's own folder to the default directories when resolving the
    // DLLs it loads.
    module = LoadLibraryExW((standInDir() + L"\\WebView2Loader.dll").c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        return nullptr;
    }
    // Null when the export is absent; the module stays loaded even then, and the caller must free
    // it.
    return reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(reinterpret_cast<void*>(
        GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
}

void placeStandInLoader(const std::wstring& folder) {
    copyFileOrFail(standInDir() + L"\\WebView2Loader.dll", folder + L"\\WebView2Loader.dll");
}

std::wstring programUnderTest() {
    // With no buffer the call returns the size including the terminator; 0 means the variable is
    // unset.
    DWORD size = GetEnvironmentVariableW(L"QP_TEST_PROGRAM", nullptr, 0);
    if (size == 0) {
        return binFile(L"QuarndelPro.exe");
    }
    std::wstring path(size, L'\0');
    // The second call returns the length without the terminator, so for "C:\a.exe" the buffer of 9
    // shrinks to 8.
    path.resize(GetEnvironmentVariableW(L"QP_TEST_PROGRAM", path.data(), size));
    return path;
}

std::wstring programCopy(TempDir& dir, const std::wstring& program) {
    // Each call in this process gets the next number, so copies made in one TempDir land in
    // program-1, program-2, and so on.
    static unsigned counter = 0;
    std::wstring folder = dir / (L"program-" + std::to_wstring(++counter));
    makeDirs(folder);
    std::wstring exe = folder + L"\\QuarndelPro.exe";
    copyFileOrFail(program.empty() ? programUnderTest() : binFile(program), exe);
    return exe;
}

SingleThreadedApartment::SingleThreadedApartment()
    : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    EXPECT_TRUE(initialised_) << "this thread is already in another apartment";
}

SingleThreadedApartment::~SingleThreadedApartment() {
    if (initialised_) {
        CoUninitialize();
    }
}

} // namespace qp::test
