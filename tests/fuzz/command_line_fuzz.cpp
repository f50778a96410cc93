// Any argument list joined by our quoting splits back unchanged under the documented
// CommandLineToArgvW rules, and never relies on rules that differ between Windows versions.
// Input: UTF-16 code units (two bytes each); 0xFFFF separates the arguments.
#include "win/command_line.hpp"

#include "tests/unit/command_line_splitter.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::wstring> arguments(1);
    bool hasZero = false;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        auto unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0xFFFF) {
            arguments.emplace_back();
            continue;
        }
        hasZero = hasZero || unit == 0;
        arguments.back().push_back(unit);
    }
    const std::wstring program = L"C:\\dir with space\\p.exe";
    auto line = qp::joinCommandLine(program, arguments);
    if (hasZero) {
        if (line) {
            std::abort(); // a zero character would cut the command line short
        }
        return 0;
    }
    if (!line) {
        std::abort();
    }
    auto words = qp::test::splitCommandLine(*line);
    arguments.insert(arguments.begin(), program);
    if (!words || *words != arguments) {
        std::abort();
    }
    return 0;
}
