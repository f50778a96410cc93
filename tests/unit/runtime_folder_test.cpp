// Which registered folders count as an installed runtime, and where its browser DLL lies.
#include "shell/runtime_folder.hpp"

#include <gtest/gtest.h>

#include <cwchar>

namespace qp {
namespace {

struct FolderCase {
    const wchar_t* folder;
    bool isRuntime;
};

TEST(RuntimeFolder, OnlyAFourPartVersionAsLastComponentIsARuntime) {
    const FolderCase cases[] = {
        {L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146", true},
        {L"C:\\Users\\someone\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\1.2.3.4", true},
        {L"C:/runtime/120.0.2210.91", true},
        {L"131.0.2903.146", true},
        {L"C:\\runtime\\Application", false},
        {L"C:\\runtime\\131.0.2903", false},       // three parts
        {L"C:\\runtime\\131.0.2903.146.1", false}, // five parts
        {L"C:\\runtime\\131.0..146", false},       // an empty part
        {L"C:\\runtime\\.131.0.2903", false},
        {L"C:\\runtime\\131.0.2903.", false},
        {L"C:\\runtime\\131.0.2903.146\\", false}, // the last component is empty
        {L"C:\\runtime\\131.0.2903.14a", false},
        {L"C:\\runtime\\131.0.2903.-1", false},
        {L"C:\\runtime\\ 131.0.2903.146", false},
        {L"C:\\runtime\\131.0.2903.146 ", false},
        {L"C:\\runtime\\\x0661.0.0.0", false}, // Arabic-Indic digit: not ASCII
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVersionFolder(c.folder), c.isRuntime)
            << std::string(c.folder, c.folder + std::wcslen(c.folder));
    }
}

TEST(RuntimeFolder, BrowserDllIsThe64BitOneUnderEBWebView) {
    EXPECT_EQ(browserDllPath(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\"
                             L"131.0.2903.146"),
              L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146"
              L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

} // namespace
} // namespace qp
