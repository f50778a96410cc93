// The version record of the built QuarndelPro.exe, as Explorer's Properties read it.
#include "tests/windows/support/program_resources.hpp"

#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace qp::test {
namespace {

// The version record as Explorer's Properties read it.
class VersionRecord : public ::testing::Test {
  protected:
    // The whole version resource of the built program is copied into block_. A size of 0 means the
    // file has no record, and GetLastError is printed to show why.
    void SetUp() override {
        std::wstring path = binFile(L"QuarndelPro.exe");
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
        ASSERT_GT(size, 0u) << "no version record: " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
    }

    // The result is a view into block_, or empty when the sub-block is absent. The length is used
    // as VerQueryValueW reports it: bytes for the fixed part and Translation, characters for
    // strings.
    std::string_view value(const std::wstring& subBlock) {
        void* data = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), subBlock.c_str(), &data, &length) || data == nullptr) {
            return {};
        }
        return {static_cast<const char*>(data), length};
    }

    std::string block_;
};

TEST_F(VersionRecord, FixedPartIsVersionOneOfAnApplication) {
    std::string_view fixed = value(L"\\");
    // A size other than the structure's means the fixed part is missing or has the wrong shape. It
    // is then copied into a local before its fields are read.
    ASSERT_EQ(fixed.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, fixed.data(), sizeof info);
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.dwFileVersionMS, 0x00010000u); // 1.0
    EXPECT_EQ(info.dwFileVersionLS, 0x00000000u); // .0.0
    EXPECT_EQ(info.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(info.dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(info.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(info.dwFileFlags, 0u);
    EXPECT_EQ(info.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(info.dwFileSubtype, 0u);
    EXPECT_EQ(info.dwFileDateMS, 0u);
    EXPECT_EQ(info.dwFileDateLS, 0u);
}

TEST_F(VersionRecord, TranslationIsUsEnglishUnicode) {
    std::string_view translation = value(L"\\VarFileInfo\\Translation");
    // The value is one pair of two-byte fields. A second pair would make the size 8 and fail here.
    ASSERT_EQ(translation.size(), 4u);
    auto* t = reinterpret_cast<const unsigned char*>(translation.data());
    EXPECT_EQ(word(t), 0x0409);
    EXPECT_EQ(word(t + 2), 0x04B0);
}

// A node of the version record's tree: key, text value (for strings), children.
struct VersionNode {
    std::wstring key;
    std::wstring text;
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4, because each part of a node is padded that way: 6 gives 8, 8 gives
// 8 and 9 gives 12.
std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// Reads the node at the start of `data`; nullopt when its lengths do not fit.
std::optional<VersionNode> readVersionNode(std::string_view data) {
    // The header is three two-byte fields at offsets 0, 2 and 4: the node's total length, its
    // value length and its type.
    if (data.size() < 6) {
        return std::nullopt;
    }
    auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t length = word(p), valueLength = word(p + 2), type = word(p + 4);
    // length covers the node together with all its children, and it must fit inside the slice
    // handed in; for a child, that slice is the rest of its parent.
    if (length < 6 || length > data.size()) {
        return std::nullopt;
    }
    VersionNode node;
    std::size_t at = 6;
    for (;; at += 2) {
        if (at + 2 > length) {
            return std::nullopt;
        }
        wchar_t c = static_cast<wchar_t>(word(p + at));
        if (c == L'\0') {
            break;
        }
        node.key += c;
    }
    // Skips the key's NUL and pads. For 'VS_VERSION_INFO' (15 units), the NUL sits at 36, at + 2
    // is 38, and the value starts at 40.
    at = align4(at + 2);
    // For type 1 (text), valueLength counts UTF-16 units, so the bytes are twice that; otherwise
    // it is already in bytes.
    std::size_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    if (at + valueBytes > length) {
        return std::nullopt;
    }
    if (type == 1) {
        for (std::size_t i = 0; i < valueBytes; i += 2) {
            wchar_t c = static_cast<wchar_t>(word(p + at + i));
            if (c == L'\0') {
                break;
            }
            node.text += c;
        }
    }
    // Each child starts on a 4-byte boundary, and its slice ends where the parent ends, so a
    // child's own length check keeps it inside its parent.
    for (at = align4(at + valueBytes); at < length;) {
        auto child = readVersionNode(data.substr(at, length - at));
        if (!child) {
            return std::nullopt;
        }
        // readVersionNode rejected any length below 6, so each step moves at least that far and
        // the loop ends.
        std::size_t childLength = word(p + at);
        node.children.push_back(std::move(*child));
        at = align4(at + childLength);
    }
    return node;
}

TEST_F(VersionRecord, HoldsExactlyTheSevenStringsOfOneUsEnglishTable) {
    const std::map<std::wstring, std::wstring> expected = {
        {L"CompanyName", L"Quarndel Pro"},
        {L"FileDescription", L"Quarndel Pro"},
        {L"FileVersion", L"1.0.0"},
        {L"InternalName", L"QuarndelPro"},
        {L"OriginalFilename", L"QuarndelPro.exe"},
        {L"ProductName", L"Quarndel Pro"},
        {L"ProductVersion", L"1.0.0"},
    };
    // Through the documented lookup...
    for (const auto& [key, text] : expected) {
        // The table key is the Translation pair written in hex, as VerQueryValueW expects.
        std::string_view found = value(L"\\StringFileInfo\\040904b0\\" + key);
        std::wstring got(reinterpret_cast<const wchar_t*>(found.data()), found.size());
        // c_str() cuts at the first NUL, so a terminator counted in the reported length does not
        // break the comparison.
        EXPECT_EQ(got.c_str(), text) << narrow(key);
    }
    // ...and by walking the record, which shows what else it holds.
    auto root = readVersionNode(block_);
    ASSERT_TRUE(root) << "the version record's lengths do not add up";
    EXPECT_EQ(root->key, L"VS_VERSION_INFO");
    // Tables are gathered from every StringFileInfo child, so a second StringFileInfo or a second
    // language table makes the count exceed one.
    std::vector<const VersionNode*> tables;
    for (const VersionNode& child : root->children) {
        if (child.key == L"StringFileInfo") {
            for (const VersionNode& table : child.children) {
                tables.push_back(&table);
            }
        }
    }
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]->key, L"040904b0");
    std::map<std::wstring, std::wstring> strings;
    for (const VersionNode& s : tables[0]->children) {
        // emplace refuses a repeated key, which comparing the maps alone would hide.
        EXPECT_TRUE(strings.emplace(s.key, s.text).second) << "twice: " << narrow(s.key);
    }
    EXPECT_EQ(strings, expected);
}

} // namespace
} // namespace qp::test
