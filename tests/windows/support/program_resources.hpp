// QuarndelPro.exe mapped as data, the way Explorer reads a file's icon, version and manifest,
// for tests that read its resources back.
#pragma once

#include "tests/windows/support/process.hpp"
#include "win/unique_resource.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace qp::test {

inline constexpr WORD neutralLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
inline constexpr WORD usEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Little-endian fields of resource data.
[[nodiscard]] inline std::uint16_t word(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
[[nodiscard]] inline std::uint32_t dword(const unsigned char* p) {
    return static_cast<std::uint32_t>(word(p) | static_cast<std::uint32_t>(word(p + 2)) << 16);
}

class ProgramResources : public ::testing::Test {
  protected:
    void SetUp() override {
        module_.reset(LoadLibraryExW(binFile(L"QuarndelPro.exe").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_TRUE(module_) << "cannot load QuarndelPro.exe as data: " << GetLastError();
    }

    // The bytes of one resource in exactly this language; empty when it does not exist.
    [[nodiscard]] std::string_view bytes(const wchar_t* type, WORD id, WORD language) const {
        HRSRC found = FindResourceExW(module_.get(), type, MAKEINTRESOURCEW(id), language);
        HGLOBAL loaded = found ? LoadResource(module_.get(), found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (data == nullptr) {
            return {};
        }
        return {static_cast<const char*>(data), SizeofResource(module_.get(), found)};
    }

    UniqueModule module_;
};

} // namespace qp::test
