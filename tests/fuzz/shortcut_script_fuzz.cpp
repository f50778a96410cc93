// Any pair of paths, read back by PowerShell's single-quoted literal rule, comes back exactly and
// leaves the script's fixed text as it is.
#include "install/shortcut_script.hpp"

#include "tests/unit/powershell_literal_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // First byte: where the folder ends; the rest: UTF-16 code units, two bytes each.
    std::wstring units;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
    const std::size_t split = data[0] % (units.size() + 1);
    const std::wstring dir = units.substr(0, split);
    const std::wstring exe = units.substr(split);

    static const std::wstring fixedText =
        qp::test::readSingleQuotedLiterals(qp::shortcutScript(L"C:\\a", L"C:\\a\\b.exe")).outside;
    const auto read = qp::test::readSingleQuotedLiterals(qp::shortcutScript(dir, exe));
    if (read.unterminated || read.outside != fixedText ||
        read.values != qp::test::expectedValues(dir, exe)) {
        std::abort();
    }
    return 0;
}
