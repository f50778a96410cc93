// Path rules on arbitrary text: the input bytes, two at a time, are UTF-16 code units.
#include "product/identity.hpp"
#include "win/casefold.hpp"
#include "win/path_rules.hpp"
#include "win/path_syntax.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Splits on backslashes only and keeps empty names. For example, "a\\b" with a doubled backslash
// gives "a", "", "b", and empty text gives one empty name, so the result is never empty.
std::vector<std::wstring> namesOf(std::wstring_view text) {
    std::vector<std::wstring> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == L'\\') {
            names.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

// A trailing separator may only follow a prefix: "\", "C:\", "\\server\share\",
// "\\?\C:\" or "\\?\UNC\server\share\".
bool isRoot(std::wstring_view path) {
    // Drops the final character, which the caller has already seen is a backslash. A lone "\"
    // leaves an empty head, the bare root.
    const std::wstring_view head = path.substr(0, path.size() - 1);
    if (head.empty()) {
        return true;
    }
    const auto letter = [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    };
    if (head.size() == 2 && letter(head[0]) && head[1] == L':') {
        return true;
    }
    if (head.substr(0, 2) != L"\\\\") {
        return false;
    }
    // Every name after the leading "\\" must be non-empty. "\\server\share" gives two names and
    // "\\?\C:" gives two, both allowed. "\\?\UNC\server\share" gives four, allowed only because
    // the second name is UNC.
    const auto names = namesOf(head.substr(2));
    for (const auto& name : names) {
        if (name.empty()) {
            return false;
        }
    }
    const bool device = names[0] == L"." || names[0] == L"?";
    // Checks that names[1] is UNC in any case: OR-ing 0x20 lowers an ASCII capital, so "Unc" and
    // "UNC" both match.
    const bool deviceUnc = device && names.size() > 1 && names[1].size() == 3 &&
                           (names[1][0] | 0x20) == L'u' && (names[1][1] | 0x20) == L'n' &&
                           (names[1][2] | 0x20) == L'c';
    return names.size() <= (deviceUnc ? 4u : 2u);
}

// What a path is anchored to; cleaning must never change it.
enum class Anchor { relative, driveRelative, driveRooted, rooted, unc };

// Forward and back slashes count alike here, since the raw input may hold either. "C:x" is
// drive-relative and "C:\x" drive-rooted. "\\x" is UNC, while "\\\x", "//" and "\x" are rooted.
Anchor anchorOf(std::wstring_view path) {
    const auto separator = [](wchar_t c) {
        return c == L'\\' || c == L'/';
    };
    const auto letter = [](wchar_t c) {
        return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    };
    if (path.size() >= 2 && letter(path[0]) && path[1] == L':') {
        return path.size() > 2 && separator(path[2]) ? Anchor::driveRooted : Anchor::driveRelative;
    }
    if (path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2])) {
        return Anchor::unc;
    }
    return !path.empty() && separator(path[0]) ? Anchor::rooted : Anchor::relative;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring input;
    // Bytes are read in pairs, low byte first, and an odd trailing byte is dropped.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        input.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
    // normalise must give non-empty text even for empty input, be idempotent, and leave no forward
    // slash.
    const std::wstring once = qp::normalise(input);
    check(!once.empty());
    check(qp::normalise(once) == once);
    check(once.find(L'/') == std::wstring::npos);
    check(anchorOf(once) == anchorOf(input));
    // A trailing backslash may survive only after one of the prefixes that isRoot accepts.
    check(once.back() != L'\\' || isRoot(once));
    // Doubled separators only open a UNC prefix.
    check(once.find(L"\\\\", 1) == std::wstring::npos);
    // Only drive-rooted and UNC paths are absolute, and what is built on one stays absolute.
    const Anchor anchor = anchorOf(input);
    // Rooted and drive-relative paths are not absolute, since they still depend on the current
    // drive or directory.
    check(qp::isAbsolutePath(input) == (anchor == Anchor::driveRooted || anchor == Anchor::unc));
    // installedExe and stagingExe are given the raw input, not its normalised form.
    if (qp::isAbsolutePath(input)) {
        check(qp::isAbsolutePath(qp::installedExe(input)));
        check(qp::isAbsolutePath(qp::stagingExe(input)));
    }
    // samePath must treat a path as equal to itself and to its normalised form, and case folding
    // must be idempotent.
    check(qp::samePath(input, input));
    check(qp::samePath(input, once));
    check(qp::foldCase(qp::foldCase(input)) == qp::foldCase(input));
    return 0;
}
