// Which registered folders name a runtime version, which folders may be loaded from, and where a
// runtime's browser DLL lies.
#include "webview2/runtime_folder.hpp"

#include <gtest/gtest.h>

#include <cwchar>

namespace qp {
namespace {

// Builds a std::string by casting each wide character to char, so non-ASCII text such as the
// U+0661 case comes out mangled; it only labels a failing case in the test output.
std::string narrowed(const wchar_t* text) {
    return std::string(text, text + std::wcslen(text));
}

// Only the last path component is read, and both backslash and slash end a component. It must be
// exactly four parts of ASCII decimal digits, each fitting in 32 bits. Leading zeros are accepted
// ("007" gives 7), so 4294967295 is the largest part and 4294967296 is refused. A bare version
// with no separator counts too. A trailing backslash leaves an empty last component and gives
// nullopt, because folderVersion does not strip separators.
TEST(RuntimeFolder, OnlyAFourPartVersionAsLastComponentIsARuntime) {
    const struct {
        const wchar_t* folder;
        std::optional<RuntimeVersion> version;
    } cases[] = {
        {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146",
         RuntimeVersion{131, 0, 2903, 146}},
        {L"C:\\Users\\someone\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\1.2.3.4",
         RuntimeVersion{1, 2, 3, 4}},
        {L"C:/runtime/120.0.2210.91", RuntimeVersion{120, 0, 2210, 91}},
        {L"131.0.2903.146", RuntimeVersion{131, 0, 2903, 146}},
        {L"C:\\runtime\\4294967295.0.0.007", RuntimeVersion{4294967295u, 0, 0, 7}},
        {L"C:\\runtime\\4294967296.0.0.0", std::nullopt}, // a part beyond 32 bits
        {L"C:\\runtime\\1.0.0.99999999999999999999", std::nullopt},
        {L"C:\\runtime\\Application", std::nullopt},
        {L"C:\\runtime\\131.0.2903", std::nullopt},       // three parts
        {L"C:\\runtime\\131.0.2903.146.1", std::nullopt}, // five parts
        {L"C:\\runtime\\131.0..146", std::nullopt},       // an empty part
        {L"C:\\runtime\\.131.0.2903", std::nullopt},
        {L"C:\\runtime\\131.0.2903.", std::nullopt},
        {L"C:\\runtime\\131.0.2903.146\\", std::nullopt}, // the last component is empty
        {L"C:\\runtime\\131.0.2903.14a", std::nullopt},
        {L"C:\\runtime\\131.0.2903.-1", std::nullopt},
        {L"C:\\runtime\\ 131.0.2903.146", std::nullopt},
        {L"C:\\runtime\\131.0.2903.146 ", std::nullopt},
        {L"C:\\runtime\\\x0661.0.0.0", std::nullopt}, // Arabic-Indic digit: not ASCII
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The folder is streamed after the check so that a failure names the case that broke.
        EXPECT_EQ(folderVersion(c.folder), c.version) << narrowed(c.folder);
    }
}

TEST(RuntimeFolder, TheMinimumVersionComparesPartByPartAsNumbers) {
    EXPECT_LT(*folderVersion(L"C:\\r\\86.0.615.99"), minimumRuntimeVersion);
    EXPECT_LT(*folderVersion(L"C:\\r\\85.9999.9999.9999"), minimumRuntimeVersion);
    EXPECT_EQ(*folderVersion(L"C:\\r\\86.0.616.0"), minimumRuntimeVersion);
    EXPECT_GT(*folderVersion(L"C:\\r\\100.0.0.0"), minimumRuntimeVersion); // not as text
}

// Any run of backslashes and slashes at the end is removed, not just one. A drive root loses its
// separator as well, so "C:\" becomes "C:".
TEST(RuntimeFolder, TrailingSeparatorsAreDropped) {
    EXPECT_EQ(withoutTrailingSeparators(L"C:\\runtime\\"), L"C:\\runtime");
    EXPECT_EQ(withoutTrailingSeparators(L"C:\\runtime\\/\\"), L"C:\\runtime");
    EXPECT_EQ(withoutTrailingSeparators(L"C:\\runtime"), L"C:\\runtime");
    EXPECT_EQ(withoutTrailingSeparators(L"C:\\"), L"C:");
}

TEST(RuntimeFolder, BrowserDllIsThe64BitOneUnderEBWebView) {
    // The fixed tail "\EBWebView\x64\EmbeddedBrowserWebView.dll" is appended to the folder exactly
    // as given.
    EXPECT_EQ(browserDllPath(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\"
                             L"131.0.2903.146"),
              L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"
              L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

} // namespace
} // namespace qp
