#include "win/rename_request.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qp {
namespace {

// The x64 layout of FILE_RENAME_INFO, spelled out: the program is built for x64 alone.
static_assert(sizeof(void*) == 8, "the offsets below are those of x64");
constexpr std::size_t flagsAt = 0;
constexpr std::size_t rootDirectoryAt = 8;
constexpr std::size_t fileNameLengthAt = 16;
constexpr std::size_t fileNameAt = 20;

using Bytes = std::vector<std::uint8_t>;

void putLittleEndian(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The request as Windows reads it, built here field by field.
Bytes expectedRequest(std::uint32_t flags, const std::u16string& name) {
    Bytes bytes(fileNameAt + name.size() * 2 + 2, 0);
    putLittleEndian(bytes, flagsAt, flags, 4);
    putLittleEndian(bytes, rootDirectoryAt, 0, 8);
    putLittleEndian(bytes, fileNameLengthAt, name.size() * 2, 4);
    for (std::size_t i = 0; i < name.size(); ++i) {
        putLittleEndian(bytes, fileNameAt + 2 * i, name[i], 2);
    }
    return bytes; // the terminator is the last two zero bytes
}

std::wstring asUnits(const std::u16string& name) {
    return std::wstring(name.begin(), name.end());
}

// Windows 10 1709 on takes the POSIX form (class 22, flags 3); Wine and older systems refuse it
// and get the classic one (class 3, ReplaceIfExists as the 4-byte value 1). Every byte counts:
// the buffer starts full of another value, as a reused or fresh allocation may be.
TEST(RenameRequest, EachFormHasItsClassFlagsNoRootAndTheTerminatedName) {
    struct Case {
        const char* name;
        RenameForm form;
        std::uint32_t infoClass;
        std::uint32_t flags;
    };
    const Case forms[] = {
        {"POSIX form: replace if exists, POSIX semantics", RenameForm::posix, 22, 0x3},
        {"classic form: ReplaceIfExists", RenameForm::classic, 3, 0x1},
    };
    const std::u16string targets[] = {
        u"C:\\Users\\ann\\AppData\\Local\\Programs\\QuarndelPro\\QuarndelPro.exe",
        u"\\\\?\\C:\\Users\\J\u00f6rg\\\u6771\u4eac\\QuarndelPro.exe",
        u"C:\\x\\\xd83d\xde00.exe", // a surrogate pair: two units, four bytes
        u"x",
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(renameInfoClass(form.form), form.infoClass);
        for (const auto& target : targets) {
            SCOPED_TRACE(testing::PrintToString(asUnits(target).size()) + " units");
            const std::wstring to = asUnits(target);
            const std::size_t size = renameRequestSize(to.size());
            EXPECT_EQ(size, fileNameAt + to.size() * 2 + 2);
            std::vector<std::byte> request(size, std::byte{0xab});
            ASSERT_TRUE(writeRenameRequest(request, form.form, to));
            Bytes written(request.size());
            for (std::size_t i = 0; i < request.size(); ++i) {
                written[i] = static_cast<std::uint8_t>(request[i]);
            }
            EXPECT_EQ(written, expectedRequest(form.flags, target));
        }
    }
}

TEST(RenameRequest, ABufferOfAnotherSizeOrANameBeyondADwordIsRefused) {
    const std::wstring to = L"C:\\a.exe";
    const std::size_t size = renameRequestSize(to.size());
    for (std::size_t wrong : {std::size_t{0}, size - 2, size - 1, size + 1}) {
        SCOPED_TRACE(wrong);
        std::vector<std::byte> request(wrong, std::byte{0xab});
        EXPECT_FALSE(writeRenameRequest(request, RenameForm::posix, to));
        EXPECT_EQ(request, std::vector<std::byte>(wrong, std::byte{0xab})) << "written anyway";
    }
    // The whole request's size is a DWORD: 22 bytes of fields and terminator, 2 per unit.
    constexpr std::size_t mostUnits = (0xffffffffu - 22) / 2;
    EXPECT_EQ(renameRequestSize(mostUnits), 22 + mostUnits * 2);
    EXPECT_EQ(renameRequestSize(mostUnits + 1), 0u);
}

} // namespace
} // namespace qp
