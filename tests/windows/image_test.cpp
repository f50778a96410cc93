// How QuarndelPro.exe is linked, read from the file itself: a 64-bit GUI program that Windows
// can load at a random address with DEP, that carries no build time, and whose static imports
// are all KnownDLLs. The program is started from download folders, where any other DLL it names
// would be looked for first beside it, and a planted copy would run.
#include "tests/windows/support/pe_file.hpp"
#include "tests/windows/support/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <set>

namespace qp::test {
namespace {

class ProgramImage : public ::testing::Test {
  protected:
    void SetUp() override {
        auto bytes = readFileBytes(binFile(L"QuarndelPro.exe"));
        ASSERT_TRUE(bytes) << "QuarndelPro.exe cannot be read";
        file_ = std::move(*bytes);
        auto headers = readPeHeaders(file_);
        ASSERT_TRUE(headers) << "QuarndelPro.exe is not a PE32+ image";
        headers_ = std::move(*headers);
    }

    std::string file_;
    PeHeaders headers_;
};

TEST_F(ProgramImage, IsA64BitGuiProgram) {
    EXPECT_EQ(headers_.machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(headers_.magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(headers_.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_TRUE(headers_.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE);
    EXPECT_TRUE(headers_.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
}

TEST_F(ProgramImage, IsRelocatableWithAslrAndDep) {
    const struct {
        WORD flag;
        const char* name;
    } required[] = {
        {IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "DYNAMIC_BASE"},
        {IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"},
        {IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "NX_COMPAT"},
        {IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, "TERMINAL_SERVER_AWARE"},
    };
    for (const auto& r : required) {
        EXPECT_TRUE(headers_.dllCharacteristics & r.flag) << r.name << " is not set";
    }
    // The ASLR flags are worth nothing if the loader has no relocations to apply.
    EXPECT_FALSE(headers_.characteristics & IMAGE_FILE_RELOCS_STRIPPED);
    ASSERT_GT(headers_.directories.size(), IMAGE_DIRECTORY_ENTRY_BASERELOC);
    const PeDirectory& relocations = headers_.directories[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    EXPECT_GT(relocations.size, 0u);
    EXPECT_TRUE(fileOffset(headers_, relocations.virtualAddress, relocations.size))
        << "the relocation directory lies outside the file's sections";
}

// Below 6.0 (the linker's default is 5.2 and 4.0) Windows applies pre-Vista compatibility, e.g. to
// the frame metrics the program sizes its window with.
TEST_F(ProgramImage, DeclaresCurrentWindowsVersions) {
    EXPECT_GE(headers_.majorSubsystemVersion, 6)
        << headers_.majorSubsystemVersion << "." << headers_.minorSubsystemVersion;
    EXPECT_GE(headers_.majorOsVersion, 6)
        << headers_.majorOsVersion << "." << headers_.minorOsVersion;
}

// Bound at run time from the system folder's user32.dll only, so not in the import table.
TEST_F(ProgramImage, ImportsNoLazilyBoundUser32Entry) {
    auto functions = importedFunctions(file_, headers_, "USER32.dll");
    ASSERT_TRUE(functions) << "the import tables are damaged";
    EXPECT_TRUE(std::find(functions->begin(), functions->end(), "CreateWindowExW") !=
                functions->end())
        << "the user32 import list was not read";
    for (const char* lazy : {"ShowWindow", "MessageBoxW"}) {
        EXPECT_TRUE(std::find(functions->begin(), functions->end(), lazy) == functions->end())
            << lazy << " is imported";
    }
}

TEST_F(ProgramImage, CarriesNoBuildTime) {
    EXPECT_EQ(headers_.timeDateStamp, 0u);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// Windows 10 and 11 (x64) KnownDLLs, and ntdll, which every process has loaded before anything
// else; api-ms-win-* API sets resolve inside the loader and never touch the disk.
bool isKnownDll(const std::string& name) {
    static const std::set<std::string> known = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",
        "difxapi.dll",  "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",
        "kernel32.dll", "msctf.dll",    "msvcrt.dll",   "normaliz.dll", "nsi.dll",
        "ntdll.dll",    "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",
        "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",  "shlwapi.dll",
        "user32.dll",   "wldap32.dll",  "ws2_32.dll",
    };
    std::string lower = lowerCase(name);
    return known.contains(lower) || lower.starts_with("api-ms-win-");
}

TEST_F(ProgramImage, ImportsOnlyKnownDlls) {
    auto imports = importedDlls(file_, headers_);
    auto delayed = delayImportedDlls(file_, headers_);
    ASSERT_TRUE(imports) << "the import directory is damaged";
    ASSERT_TRUE(delayed) << "the delay-load import directory is damaged";
    EXPECT_TRUE(std::any_of(imports->begin(), imports->end(), [](const std::string& n) {
        return lowerCase(n) == "kernel32.dll";
    })) << "the import list was not read: kernel32.dll is missing from it";
    std::vector<std::string> all = *imports;
    all.insert(all.end(), delayed->begin(), delayed->end());
    for (const std::string& name : all) {
        EXPECT_TRUE(isKnownDll(name)) << name << " is not a KnownDLL";
    }
}

// The reader itself on damaged files: it must refuse them, not read past their end.
TEST(PeReader, RefusesTruncatedAndForeignFiles) {
    auto bytes = readFileBytes(binFile(L"QuarndelPro.exe"));
    ASSERT_TRUE(bytes);
    const std::string& file = *bytes;
    EXPECT_FALSE(readPeHeaders(""));
    EXPECT_FALSE(readPeHeaders("MZ"));
    EXPECT_FALSE(readPeHeaders(std::string(4096, '\0')));
    EXPECT_FALSE(readPeHeaders(std::string_view(file).substr(0, 0x100)));
    auto headers = readPeHeaders(file);
    ASSERT_TRUE(headers);
    // Cut inside the import tables, which the headers still place further on.
    const PeDirectory& imports = headers->directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto offset = fileOffset(*headers, imports.virtualAddress, imports.size);
    ASSERT_TRUE(offset);
    std::string cut = file.substr(0, *offset + 8);
    EXPECT_FALSE(readPeHeaders(cut));
    EXPECT_FALSE(importedDlls(cut, *headers));
}

} // namespace
} // namespace qp::test
