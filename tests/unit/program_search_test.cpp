/*
 * Checks programCandidates, which turns a program name, a PATH value and a PATHEXT value into the
 * ordered list of full paths to try, and isBareName, which says whether a name may be searched at
 * all. Each test compares whole vectors, so both the set and the order are pinned: folders in PATH
 * order, and within each folder the extensions in PATHEXT order.
 */
#include "win/program_search.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using Paths = std::vector<std::wstring>;

TEST(ProgramSearch, OnlyAbsoluteFoldersOfPathAreSearched) {
    struct Case {
        std::wstring path;
        Paths candidates;
    };
    const Case cases[] = {
        {L"C:\\a;D:/b/;\\\\server\\share\\tools",
         {L"C:\\a\\tool.EXE", L"D:/b/tool.EXE", L"\\\\server\\share\\tools\\tool.EXE"}},
        // relative, drive-relative, rooted on the current drive, current directory, bare "C:"
        {L"bin;.;..\\up;C:rel;\\rooted;C:;c:\\ok", {L"c:\\ok\\tool.EXE"}},
        {L";;C:\\a;;", {L"C:\\a\\tool.EXE"}},
        {L"", {}},
    };
    // An empty PATH gives an empty vector; the current directory is not added on its own, as the
    // dropped "." entry also shows.
    for (const auto& c : cases) {
        EXPECT_EQ(programCandidates(L"tool", c.path, L".EXE"), c.candidates);
    }
}

// As cmd reads PATH: spaces and double quotes around an entry are not part of the folder, and
// the absolute check applies to what is inside.
TEST(ProgramSearch, PathEntriesAreReadWithoutSurroundingSpacesAndQuotes) {
    struct Case {
        const char* name;
        std::wstring path;
        Paths candidates;
    };
    // Quotes and outer spaces are removed before the absolute check, and a quoted folder ending in
    // a backslash gets no second one, so "C:\q\" gives C:\q\tool.EXE. An unmatched opening quote
    // is dropped, and spaces inside the folder name stay.
    const Case cases[] = {
        {"quoted", L"\"C:\\Program Files\\x\"", {L"C:\\Program Files\\x\\tool.EXE"}},
        {"spaces after the separator",
         L"C:\\a; C:\\b ;  D:\\c",
         {L"C:\\a\\tool.EXE", L"C:\\b\\tool.EXE", L"D:\\c\\tool.EXE"}},
        {"quoted with spaces around", L" \"C:\\q\\\" ", {L"C:\\q\\tool.EXE"}},
        {"unbalanced quote", L"\"C:\\q", {L"C:\\q\\tool.EXE"}},
        {"inner spaces kept", L"C:\\a b \\c", {L"C:\\a b \\c\\tool.EXE"}},
        {"quoted relative stays relative", L"\"bin\"; .\\x;\" C:rel\"; \\rooted", {}},
        {"only quotes and spaces", L"\"\"; ;\" \"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programCandidates(L"tool", c.path, L".EXE"), c.candidates) << c.name;
    }
}

// An empty PATHEXT means .COM then .EXE. From any list only .COM and .EXE entries are kept,
// matched in any case but written in the entry's own case, and in list order: ".Exe;;.cOm" gives
// p.Exe before p.cOm.
TEST(ProgramSearch, PathExtOrderKeepingOnlyDirectImages) {
    struct Case {
        std::wstring pathExt;
        Paths candidates;
    };
    const Case cases[] = {
        {L"", {L"C:\\a\\p.COM", L"C:\\a\\p.EXE", L"C:\\b\\p.COM", L"C:\\b\\p.EXE"}}, // default
        {L".BAT;.CMD;.VBS;.exe;.JS", {L"C:\\a\\p.exe", L"C:\\b\\p.exe"}},
        {L".Exe;;.cOm", {L"C:\\a\\p.Exe", L"C:\\a\\p.cOm", L"C:\\b\\p.Exe", L"C:\\b\\p.cOm"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programCandidates(L"p", L"C:\\a;C:\\b", c.pathExt), c.candidates);
    }
}

// A PATHEXT that lost .EXE, or whose entries carry spaces, still finds programs.
TEST(ProgramSearch, PathExtEntriesTrimmedAndExeAlwaysTried) {
    struct Case {
        const char* name;
        std::wstring pathExt;
        Paths candidates;
    };
    const Case cases[] = {
        {"no image extension", L".BAT;.CMD", {L"C:\\a\\p.EXE"}},
        {"only .COM", L".COM", {L"C:\\a\\p.COM", L"C:\\a\\p.EXE"}},
        {"not an extension", L"EXE", {L"C:\\a\\p.EXE"}},
        {"spaces and quotes around", L" .COM ; \".exe\" ", {L"C:\\a\\p.COM", L"C:\\a\\p.exe"}},
        {"blank entries", L" ; ;", {L"C:\\a\\p.COM", L"C:\\a\\p.EXE"}}, // as unset
        {".EXE in another case counts", L".eXe;.COM", {L"C:\\a\\p.eXe", L"C:\\a\\p.COM"}},
    };
    // If no .EXE entry survives, .EXE is tried after the kept ones: ".COM" gives p.COM then p.EXE,
    // while ".eXe;.COM" adds nothing. "EXE" without a dot is not an extension, and a list of
    // blanks acts as unset.
    for (const auto& c : cases) {
        EXPECT_EQ(programCandidates(L"p", L"C:\\a", c.pathExt), c.candidates) << c.name;
    }
}

// A name already ending in .exe is tried as given, then with each extension appended. One ending
// in another extension, such as .cmd, is only tried with one appended. Empty names and names with
// a folder or drive part are not bare and give no candidates.
TEST(ProgramSearch, NamesWithExtensionOrFolderPart) {
    EXPECT_EQ(programCandidates(L"p.exe", L"C:\\a", L".EXE"),
              (Paths{L"C:\\a\\p.exe", L"C:\\a\\p.exe.EXE"}));
    EXPECT_EQ(programCandidates(L"p.cmd", L"C:\\a", L".EXE"), (Paths{L"C:\\a\\p.cmd.EXE"}));
    for (const wchar_t* name : {L"", L"sub\\p", L"../p", L"C:p", L"C:\\a\\p"}) {
        EXPECT_FALSE(isBareName(name)) << name;
        EXPECT_TRUE(programCandidates(name, L"C:\\a", L".EXE").empty());
    }
}

} // namespace
} // namespace qp
