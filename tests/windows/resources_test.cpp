// The resources of the built QuarndelPro.exe, read back through Windows: icon group 1 with its
// five PNG images, the version record and the application manifest, and nothing else.
#include "tests/windows/support/program_resources.hpp"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace qp::test {
namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Every (type, id, language) in the file; named (non-numeric) types or ids show up as 0.
using ResourceKey = std::tuple<ULONG_PTR, ULONG_PTR, WORD>;

BOOL CALLBACK addLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR out) {
    auto* keys = reinterpret_cast<std::set<ResourceKey>*>(out);
    keys->emplace(IS_INTRESOURCE(type) ? reinterpret_cast<ULONG_PTR>(type) : 0,
                  IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0, language);
    return TRUE;
}
BOOL CALLBACK addName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR out) {
    EnumResourceLanguagesW(module, type, name, addLanguage, out);
    return TRUE;
}
BOOL CALLBACK addType(HMODULE module, LPWSTR type, LONG_PTR out) {
    EnumResourceNamesW(module, type, addName, out);
    return TRUE;
}

TEST_F(ProgramResources, AreTheIconGroupVersionRecordAndManifestOnly) {
    std::set<ResourceKey> keys;
    ASSERT_TRUE(EnumResourceTypesW(module_.get(), addType, reinterpret_cast<LONG_PTR>(&keys)));
    const ULONG_PTR icon = 3, groupIcon = 14, version = 16, manifest = 24;
    const std::set<ResourceKey> expected = {
        {icon, 1, neutralLanguage}, {icon, 2, neutralLanguage}, {icon, 3, neutralLanguage},
        {icon, 4, neutralLanguage}, {icon, 5, neutralLanguage}, {groupIcon, 1, neutralLanguage},
        {version, 1, usEnglish},    {manifest, 1, usEnglish},
    };
    EXPECT_EQ(keys, expected);
}

struct IconEntry {
    unsigned size;
    WORD imageId;
};
constexpr IconEntry iconEntries[] = {{256, 1}, {64, 2}, {48, 3}, {32, 4}, {16, 5}};

TEST_F(ProgramResources, IconGroupOneListsFivePngImagesLargestFirst) {
    std::string_view group = bytes(RT_GROUP_ICON, 1, neutralLanguage);
    constexpr std::size_t headerSize = 6, entrySize = 14;
    ASSERT_EQ(group.size(), headerSize + std::size(iconEntries) * entrySize);
    auto* g = reinterpret_cast<const unsigned char*>(group.data());
    EXPECT_EQ(word(g), 0);     // reserved
    EXPECT_EQ(word(g + 2), 1); // icons, not cursors
    ASSERT_EQ(word(g + 4), std::size(iconEntries));

    for (std::size_t i = 0; i < std::size(iconEntries); ++i) {
        const IconEntry& want = iconEntries[i];
        SCOPED_TRACE("entry " + std::to_string(i + 1) + ", " + std::to_string(want.size) + " px");
        const unsigned char* e = g + headerSize + i * entrySize;
        EXPECT_EQ(e[0], want.size % 256); // width, 0 standing for 256
        EXPECT_EQ(e[1], want.size % 256); // height
        EXPECT_EQ(e[2], 0);               // no palette
        EXPECT_EQ(word(e + 4), 1);        // planes
        EXPECT_EQ(word(e + 6), 32);       // bits per pixel
        EXPECT_EQ(word(e + 12), want.imageId);

        std::string_view image = bytes(RT_ICON, want.imageId, neutralLanguage);
        EXPECT_EQ(dword(e + 8), image.size()) << "byte count in the group";
        // A PNG file whose header chunk gives the size and 8-bit RGBA, which is 32 bits a pixel.
        constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
        ASSERT_GE(image.size(), signature.size() + 8 + 13);
        ASSERT_EQ(image.substr(0, 8), signature);
        auto* header = reinterpret_cast<const unsigned char*>(image.data()) + 8;
        EXPECT_EQ(bigEndian32(header), 13u);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(header + 4), 4), "IHDR");
        EXPECT_EQ(bigEndian32(header + 8), want.size);
        EXPECT_EQ(bigEndian32(header + 12), want.size);
        EXPECT_EQ(header[16], 8); // bits per channel
        EXPECT_EQ(header[17], 6); // colour type: RGB with alpha

        // And Windows decodes it into an icon of that size.
        HICON decoded = CreateIconFromResourceEx(
            reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
            static_cast<DWORD>(image.size()), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(decoded, nullptr) << "Windows cannot decode the image: " << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(decoded, &info));
        BITMAP colour{};
        EXPECT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
        EXPECT_EQ(colour.bmWidth, static_cast<LONG>(want.size));
        EXPECT_EQ(colour.bmHeight, static_cast<LONG>(want.size));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(decoded);
    }
}

} // namespace
} // namespace qp::test
