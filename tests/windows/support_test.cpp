// The test bed itself: the programs under test are where the tests expect them, and a launched
// program gets the environment the test asks for (Wine would otherwise set LOCALAPPDATA itself).
#include "tests/windows/support/process.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

TEST(TestBed, ProgramsUnderTestAreBuilt) {
    EXPECT_TRUE(fileExists(binFile(L"QuarndelPro.exe")));
    EXPECT_TRUE(fileExists(binFile(L"recorder.exe")));
}

TEST(TestBed, TempDirIsRemovedWithItsContent) {
    std::wstring kept;
    {
        TempDir dir;
        kept = dir.path();
        makeDirs(dir / L"a\\b");
        writeFileBytes(dir / L"a\\b\\file.txt", "content");
        EXPECT_EQ(readFileBytes(dir / L"a\\b\\file.txt"), "content");
    }
    EXPECT_FALSE(fileExists(kept));
}

} // namespace
} // namespace qp::test
