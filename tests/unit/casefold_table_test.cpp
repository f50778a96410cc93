// The committed folding table against Unicode's own data, code point by code point, so a table
// generated from another CaseFolding.txt or edited by hand shows up here.
#include "win/casefold.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qp {
namespace {

// Debian's unicode-data file; under Wine the Linux root is drive Z:.
constexpr const char* caseFoldingFiles[] = {
    "/usr/share/unicode/CaseFolding.txt",
    "Z:\\usr\\share\\unicode\\CaseFolding.txt",
};

// Simple folding: the lines with status C or S.
std::map<char32_t, char32_t> readSimpleFolding(std::istream& in) {
    std::map<char32_t, char32_t> folding;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string code, status, target;
        if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') ||
            !std::getline(fields, target, ';')) {
            continue;
        }
        if (status == " C" || status == " S") {
            folding[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
                static_cast<char32_t>(std::stoul(target, nullptr, 16));
        }
    }
    return folding;
}

std::wstring utf16(char32_t c) {
    if (c < 0x10000) {
        return std::wstring(1, static_cast<wchar_t>(c));
    }
    c -= 0x10000;
    return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
}

TEST(CaseFoldTable, MatchesUnicodeSimpleFolding) {
    std::ifstream file;
    for (const char* name : caseFoldingFiles) {
        file.open(name);
        if (file) {
            break;
        }
        file.clear();
    }
    if (!file.is_open()) {
        GTEST_SKIP() << "CaseFolding.txt not installed (Debian package unicode-data)";
    }
    const auto folding = readSimpleFolding(file);
    ASSERT_GT(folding.size(), 1000u);

    int wrong = 0;
    for (char32_t c = 0; c <= 0x10FFFF && wrong < 20; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue; // not characters; lone surrogates are covered by the folding tests
        }
        const auto found = folding.find(c);
        const char32_t expected = found == folding.end() ? c : found->second;
        if (foldCase(utf16(c)) != utf16(expected)) {
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << " should fold to U+"
                          << static_cast<unsigned>(expected);
            ++wrong;
        }
    }
}

} // namespace
} // namespace qp
