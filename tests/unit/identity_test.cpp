#include "product/identity.hpp"
#include "win/path_syntax.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qp {
namespace {

TEST(Locations, DerivedFromLocalAppData) {
    struct Case {
        std::wstring_view base;
        std::wstring_view installDir;
        std::wstring_view dataDir;
    };
    const Case cases[] = {
        {L"C:\\Users\\someone\\AppData\\Local",
         L"C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro",
         L"C:\\Users\\someone\\AppData\\Local\\QuarndelPro\\WebView2"},
        {L"C:/Users/someone/AppData/Local/",
         L"C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro",
         L"C:\\Users\\someone\\AppData\\Local\\QuarndelPro\\WebView2"},
        {L"\\\\server\\home\\someone\\", L"\\\\server\\home\\someone\\Programs\\QuarndelPro",
         L"\\\\server\\home\\someone\\QuarndelPro\\WebView2"},
        {L"D:\\", L"D:\\Programs\\QuarndelPro", L"D:\\QuarndelPro\\WebView2"},
        // LOCALAPPDATA unset or empty: relative locations, passed on as they are
        {L"", L"Programs\\QuarndelPro", L"QuarndelPro\\WebView2"},
    };
    for (const auto& c : cases) {
        const std::wstring base(c.base);
        EXPECT_EQ(installDir(c.base), c.installDir) << base;
        EXPECT_EQ(installedExe(c.base), std::wstring(c.installDir) + L"\\QuarndelPro.exe") << base;
        EXPECT_EQ(stagingExe(c.base), installedExe(c.base) + L".new") << base;
        EXPECT_EQ(dataDir(c.base), c.dataDir) << base;
    }
}

// Only a LOCALAPPDATA of this kind installs: anything else would resolve against the current
// folder or drive, which for a start from Explorer is the download folder.
TEST(IsAbsolutePath, DriveWithSeparatorOrUncOnly) {
    struct Case {
        std::wstring_view path;
        bool absolute;
    };
    const Case cases[] = {
        {L"C:\\Users\\someone\\AppData\\Local", true},
        {L"c:/Users/someone/AppData/Local/", true},
        {L"D:\\", true},
        {L"\\\\server\\home\\someone", true},
        {L"//server/home", true},
        {L"\\\\?\\C:\\Users\\x", true},
        {L"\\\\.\\D:\\x", true},
        {L"AppData\\Local", false}, // relative
        {L".\\Local", false},
        {L"..", false},
        {L"C:Local", false}, // drive-relative
        {L"C:", false},
        {L"\\Users\\x", false}, // rooted on the current drive
        {L"/Users/x", false},
        {L"\\\\\\x", false},
        {L"\\\\", false},
        {L"1:\\x", false}, // not a drive letter
        {L" C:\\x", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << std::wstring(c.path);
    }
}

} // namespace
} // namespace qp
