// Joining a program path and its arguments into one Windows command line. Pure: no Windows
// calls, so the quoting is tested natively against a reference splitter and by fuzzing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One argument quoted so that CommandLineToArgvW (and the C runtime) give it back unchanged:
// wrapped in double quotes when it is empty or holds a space, tab or double quote; backslashes
// doubled only where a double quote follows them (an embedded one or the closing one); embedded
// double quotes escaped with a backslash.
[[nodiscard]] std::wstring quoteArgument(std::wstring_view argument);

// The program path, always in double quotes (the first word of a command line is read up to the
// next quote, without escapes), then each argument quoted and separated by one space. Empty when
// the line can't carry the input: a program path holding a double quote, or a zero character
// anywhere (the command line is handed over zero-terminated).
[[nodiscard]] std::optional<std::wstring>
joinCommandLine(std::wstring_view program, const std::vector<std::wstring>& arguments);

} // namespace qp
