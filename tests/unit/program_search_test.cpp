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
        {L"\"C:\\quoted\"", {}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programCandidates(L"tool", c.path, L".EXE"), c.candidates);
    }
}

TEST(ProgramSearch, PathExtOrderKeepingOnlyDirectImages) {
    struct Case {
        std::wstring pathExt;
        Paths candidates;
    };
    const Case cases[] = {
        {L"", {L"C:\\a\\p.COM", L"C:\\a\\p.EXE", L"C:\\b\\p.COM", L"C:\\b\\p.EXE"}}, // default
        {L".BAT;.CMD;.VBS;.exe;.JS", {L"C:\\a\\p.exe", L"C:\\b\\p.exe"}},
        {L".Exe;;.cOm", {L"C:\\a\\p.Exe", L"C:\\a\\p.cOm", L"C:\\b\\p.Exe", L"C:\\b\\p.cOm"}},
        {L".BAT;.CMD", {}},
        {L"EXE", {}}, // not an extension
    };
    for (const auto& c : cases) {
        EXPECT_EQ(programCandidates(L"p", L"C:\\a;C:\\b", c.pathExt), c.candidates);
    }
}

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
