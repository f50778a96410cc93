#include "win/file_kind.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using namespace attribute;

// Wine overwrites a read-only or hidden file where Windows refuses, and makes no links: the
// decisions for those entries are shown here.
TEST(FileKind, LeftoverRemovedAsItselfUnlessAFolderOrDevice) {
    constexpr std::uint32_t archive = 0x20;
    struct Case {
        const char* name;
        std::uint32_t attributes;
        Leftover action;
    };
    const Case cases[] = {
        {"plain file", archive, Leftover::remove},
        {"read-only file", archive | readOnly, Leftover::clearThenRemove},
        {"hidden file", hidden, Leftover::clearThenRemove},
        {"system file", system, Leftover::clearThenRemove},
        {"file symbolic link", reparsePoint | archive, Leftover::remove},
        {"junction or folder link", reparsePoint | directory, Leftover::remove},
        {"read-only hidden link to a folder", reparsePoint | directory | readOnly | hidden,
         Leftover::clearThenRemove},
        {"folder", directory, Leftover::keep},
        {"read-only folder", directory | readOnly, Leftover::keep},
        {"device", device, Leftover::keep},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leftoverAction(c.attributes), c.action) << c.name;
    }
}

TEST(FileKind, RegularFileOnlyOnDiskAndNeitherFolderNorDevice) {
    struct Case {
        const char* name;
        std::uint32_t attributes;
        bool onDisk;
        bool regular;
    };
    const Case cases[] = {
        {"file", 0x20, true, true},
        {"read-only hidden file", readOnly | hidden, true, true},
        {"folder", directory, true, false},
        {"device attribute", device, true, false},
        {"pipe or console", 0x80, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRegularFile(c.attributes, c.onDisk), c.regular) << c.name;
    }
}

} // namespace
} // namespace qp
