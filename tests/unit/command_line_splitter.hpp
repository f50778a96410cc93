// A command-line splitter written from Microsoft's documented CommandLineToArgvW rules, to check
// our quoting against without Windows. Where Windows versions differ (a double quote right after
// the closing quote of a quoted part), it gives no result: our command lines must never depend
// on that.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp::test {

inline bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// argv[0] included. The first word follows its own rule: read up to the next double quote when
// it starts with one, else up to the first blank; backslashes mean nothing there.
inline std::optional<std::vector<std::wstring>> splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> words;
    size_t i = 0;
    if (i < line.size() && line[i] == L'"') {
        size_t close = line.find(L'"', 1);
        size_t end = close == std::wstring_view::npos ? line.size() : close;
        words.emplace_back(line.substr(1, end - 1));
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        size_t end = i;
        while (end < line.size() && !isBlank(line[end])) {
            ++end;
        }
        words.emplace_back(line.substr(0, end));
        i = end;
    }
    for (;;) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return words;
        }
        std::wstring word;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes, ++i;
            }
            if (i < line.size() && line[i] == L'"') {
                // 2n backslashes + quote: n backslashes, quote toggles; 2n+1: n and a literal
                // quote.
                word.append(backslashes / 2, L'\\');
                ++i;
                if (backslashes % 2 == 1) {
                    word.push_back(L'"');
                } else if (quoted && i < line.size() && line[i] == L'"') {
                    return std::nullopt; // "" inside quotes: read differently across versions
                } else {
                    quoted = !quoted;
                }
            } else {
                word.append(backslashes, L'\\');
                if (i < line.size() && (quoted || !isBlank(line[i]))) {
                    word.push_back(line[i++]);
                }
            }
        }
        words.push_back(std::move(word));
    }
}

} // namespace qp::test
