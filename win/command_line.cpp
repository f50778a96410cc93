#include "win/command_line.hpp"

namespace qp {
namespace {

bool needsQuotes(std::wstring_view argument) {
    return argument.empty() || argument.find_first_of(L" \t\"") != std::wstring_view::npos;
}

} // namespace

std::wstring quoteArgument(std::wstring_view argument) {
    if (!needsQuotes(argument)) {
        return std::wstring(argument); // backslashes mean themselves when no quote follows
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // 2n+1 backslashes before a quote give n backslashes and a literal quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote must stay a quote: double the backslashes in front of it.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::optional<std::wstring> joinCommandLine(std::wstring_view program,
                                            const std::vector<std::wstring>& arguments) {
    if (program.find_first_of(std::wstring_view(L"\"\0", 2)) != std::wstring_view::npos) {
        return std::nullopt;
    }
    std::wstring line = L"\"";
    line.append(program);
    line.push_back(L'"');
    for (const auto& argument : arguments) {
        if (argument.find(L'\0') != std::wstring::npos) {
            return std::nullopt;
        }
        line.push_back(L' ');
        line += quoteArgument(argument);
    }
    return line;
}

} // namespace qp
