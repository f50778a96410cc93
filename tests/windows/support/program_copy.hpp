// Where the tests' programs lie and how a test gets its own copy: the program under test, the
// stand-in runtime's two DLLs, and the apartment a test needs to load the stand-in itself.
#pragma once

#include "tests/windows/support/process.hpp"
#include "webview2/webview2_abi.hpp"

#include <string>

namespace qp::test {

// bin/stand_in, where the two builds of the stand-in lie.
[[nodiscard]] std::wstring standInDir();

// The stand-in's loader (bin/stand_in/WebView2Loader.dll) loaded into this process, and its
// entry; null when either is not there. `module` keeps the loader until the caller frees it.
[[nodiscard]] CreateCoreWebView2EnvironmentWithOptionsFn loadStandInEntry(HMODULE& module);

// Copies bin/stand_in/WebView2Loader.dll into a folder.
void placeStandInLoader(const std::wstring& folder);

// The program the tests run: bin/QuarndelPro.exe, or the file that QP_TEST_PROGRAM names (the
// signing test runs a signed build that way).
[[nodiscard]] std::wstring programUnderTest();

// Copies the program under test (or `program`, another build of it in the bin folder) into a
// fresh folder inside `dir` as QuarndelPro.exe and returns the copy's path.
[[nodiscard]] std::wstring programCopy(TempDir& dir, const std::wstring& program = {});

// The calling thread in a single-threaded apartment while the object lives, as a test that calls
// a runtime entry in its own process needs it (the program's UI thread is one).
class SingleThreadedApartment {
  public:
    SingleThreadedApartment();
    ~SingleThreadedApartment();
    SingleThreadedApartment(const SingleThreadedApartment&) = delete;
    SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;

  private:
    bool initialised_;
};

} // namespace qp::test
