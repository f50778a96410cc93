// The path rules and the case folding they compare under, on the paths the program meets.
#include "win/casefold.hpp"
#include "win/path_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qp {
namespace {

std::wstring units(std::initializer_list<unsigned> codeUnits) {
    std::wstring text;
    for (unsigned unit : codeUnits) {
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

TEST(Normalise, CleansPathsAndKeepsVolumes) {
    struct Case {
        std::wstring_view input;
        std::wstring_view expected;
    };
    const Case cases[] = {
        // separators
        {L"C:/Users/someone/AppData/Local", L"C:\\Users\\someone\\AppData\\Local"},
        {L"C:\\Users\\\\someone//\\AppData", L"C:\\Users\\someone\\AppData"},
        {L"C:\\Users\\someone\\", L"C:\\Users\\someone"},
        {L"a/b/", L"a\\b"},
        // "." and ".."
        {L"C:\\a\\.\\b\\.", L"C:\\a\\b"},
        {L"C:\\a\\b\\..\\c", L"C:\\a\\c"},
        {L"C:\\a\\b\\..\\..\\..\\c", L"C:\\c"},
        {L"C:\\..\\a", L"C:\\a"},
        {L"\\..\\a", L"\\a"},
        {L"a\\..\\..\\b", L"..\\b"},
        {L"..\\..\\a", L"..\\..\\a"},
        {L"a\\b\\..\\..", L"."},
        {L"./", L"."},
        {L"...\\a", L"...\\a"},
        // roots
        {L"C:\\", L"C:\\"},
        {L"C:/", L"C:\\"},
        {L"C:\\\\", L"C:\\"},
        {L"C:\\..", L"C:\\"},
        {L"\\", L"\\"},
        {L"/", L"\\"},
        {L"\\x\\", L"\\x"},
        // volume names: drive-relative forms keep their meaning
        {L"C:", L"C:"},
        {L"c:.", L"c:"},
        {L"C:foo\\bar\\", L"C:foo\\bar"},
        {L"C:foo\\..", L"C:"},
        {L"C:..\\foo", L"C:..\\foo"},
        {L"1:foo", L"1:foo"},
        // a name that would read back as a drive once the names before it are gone
        {L"a\\..\\C:x", L".\\C:x"},
        {L".\\C:\\x", L".\\C:\\x"},
        {L"a\\..\\C:.\\x", L".\\C:.\\x"},
        // UNC: ".." never climbs above the share, the prefix itself is kept
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\server\\share\\"},
        {L"//server/share/a/../..", L"\\\\server\\share\\"},
        {L"\\\\server\\share\\..\\..\\x", L"\\\\server\\share\\x"},
        {L"\\\\Server\\Sha re\\.\\d", L"\\\\Server\\Sha re\\d"},
        {L"\\\\server\\\\share\\a", L"\\\\server\\share\\a"},
        {L"\\\\server", L"\\\\server"},
        {L"\\\\\\x\\..\\y", L"\\y"},
        // device paths: the device name belongs to the prefix
        {L"\\\\?\\C:\\a\\..\\..\\b", L"\\\\?\\C:\\b"},
        {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
        {L"\\\\?\\UNC\\server\\share\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
        // empty
        {L"", L"."},
        {L".", L"."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalise(c.input), c.expected) << "input: " << std::wstring(c.input);
        EXPECT_EQ(normalise(c.expected), c.expected) << "not stable: " << std::wstring(c.expected);
    }
}

TEST(Join, SkipsEmptyPartsAndNormalises) {
    EXPECT_EQ(join({L"C:\\a\\", L"", L"/b/", L"c"}), L"C:\\a\\b\\c");
    EXPECT_EQ(join({L"", L"QuarndelPro", L"WebView2"}), L"QuarndelPro\\WebView2");
    EXPECT_EQ(join({L"C:", L"x"}), L"C:\\x");
    EXPECT_EQ(join({L"", L""}), L".");
    EXPECT_EQ(join({}), L".");
}

TEST(FoldCase, SimpleFoldingOnly) {
    struct Case {
        std::wstring input;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\USERS\\Quarndel.EXE", L"c:\\users\\quarndel.exe"},
        {units({0xC0, 0xC9, 0xD6, 0xDE}), units({0xE0, 0xE9, 0xF6, 0xFE})}, // Latin-1
        {units({0x3A3, 0x3C3, 0x3C2}), units({0x3C3, 0x3C3, 0x3C3})},       // sigma, final sigma
        {units({0x412, 0x416, 0x401}), units({0x432, 0x436, 0x451})},       // Cyrillic
        {units({0x212A}), L"k"},                                            // Kelvin sign
        {units({0x1E9E}), units({0xDF})},                   // capital sharp s: status S
        {units({0x130}), units({0x130})},                   // I with dot: only F and T fold it
        {L"STRASSE", L"strasse"},                           // no length changes
        {units({0xD801, 0xDC00}), units({0xD801, 0xDC28})}, // Deseret U+10400 -> U+10428
        {units({0xD801, 0xDC28}), units({0xD801, 0xDC28})},
        {units({0xD801, L'A'}), units({0xD801, L'a'})},     // lone high surrogate
        {units({0xDC00, 0xD801}), units({0xDC00, 0xD801})}, // low before high, high at the end
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldCase(c.input), c.expected) << c.input.size();
    }
}

TEST(SamePath, NormalisedFormsWithoutCase) {
    struct Case {
        std::wstring a;
        std::wstring b;
        bool same;
    };
    const Case cases[] = {
        {L"C:\\Users\\Someone\\AppData\\Local\\Programs\\QuarndelPro\\QuarndelPro.exe",
         L"c:\\users\\someone\\appdata\\local\\programs\\quarndelpro\\QUARNDELPRO.EXE", true},
        {L"C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro\\.\\QuarndelPro.exe",
         L"C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro\\QuarndelPro.exe", true},
        {L"C:/a/b/../c/", L"c:\\A\\C", true},
        {L"\\\\SERVER\\Share\\x", L"\\\\server\\share\\X", true},
        {L"C:\\" + units({0x3A3}), L"C:\\" + units({0x3C2}), true},
        {L"C:\\" + units({0xD801, 0xDC00}), L"C:\\" + units({0xD801, 0xDC28}), true},
        {L"C:\\" + units({0x130}), L"C:\\i", false},
        {L"C:\\" + units({0x1E9E}), L"C:\\ss", false},
        {L"C:\\a", L"C:a", false},
        {L"C:\\a", L"D:\\a", false},
        {L"C:\\PROGRA~1", L"C:\\Program Files", false},
        {L"C:\\a\\b", L"C:\\a\\b\\..", false},
        {L"", L".", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << L" / " << c.b;
        EXPECT_EQ(samePath(c.b, c.a), c.same) << c.b << L" / " << c.a;
    }
}

} // namespace
} // namespace qp
