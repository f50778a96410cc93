// A reader of PowerShell single-quoted literals, written from PowerShell's own rule and not from
// our quoting code: any of the five single-quote characters opens a literal; inside it, two
// consecutive single-quote characters (any of the five) stand for the second one, and a single
// one ends the literal. Shared by the unit test and the fuzz target, with the values a shortcut
// script must carry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp::test {

inline bool isPowerShellSingleQuote(wchar_t c) {
    return c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B;
}

struct ReadScript {
    std::wstring outside;             // the text outside literals, each literal shown as "<>"
    std::vector<std::wstring> values; // the literals' values, in order
    bool unterminated = false;        // the script ended inside a literal
};

inline ReadScript readSingleQuotedLiterals(std::wstring_view script) {
    ReadScript read;
    size_t i = 0;
    while (i < script.size()) {
        if (!isPowerShellSingleQuote(script[i])) {
            read.outside.push_back(script[i++]);
            continue;
        }
        ++i;
        std::wstring value;
        bool closed = false;
        while (i < script.size()) {
            wchar_t c = script[i++];
            if (isPowerShellSingleQuote(c)) {
                if (i < script.size() && isPowerShellSingleQuote(script[i])) {
                    value.push_back(script[i++]);
                    continue;
                }
                closed = true;
                break;
            }
            value.push_back(c);
        }
        read.unterminated = !closed;
        read.outside += L"<>";
        read.values.push_back(std::move(value));
    }
    return read;
}

// Every value the shortcut script must carry, in the order the script uses them.
inline std::vector<std::wstring> expectedValues(const std::wstring& dir, const std::wstring& exe) {
    return {L"Programs",
            L"Desktop",
            L"Quarndel Pro.lnk",
            exe,
            dir,
            exe + L",0",
            L"Quarndel Pro order flow charts"};
}

} // namespace qp::test
