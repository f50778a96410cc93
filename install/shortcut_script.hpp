// The PowerShell script that (re)writes the Start-menu and desktop shortcuts, and the command that
// runs it. Pure: no Windows calls, so the quoting is tested natively and fuzzed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp {

// `text` as a PowerShell single-quoted literal. PowerShell ends such a literal at any of five
// single-quote characters (U+0027, U+2018, U+2019, U+201A, U+201B), so each one is doubled by
// repeating that same character; nothing else is special inside the literal.
[[nodiscard]] std::wstring powerShellLiteral(std::wstring_view text);

// One line of PowerShell that saves "Quarndel Pro.lnk" in the user's Start-menu programs folder
// and on the desktop, pointing at `installedExe`, starting in `installDir`, with the program's
// first icon and its description. Every value in it is a single-quoted literal.
[[nodiscard]] std::wstring shortcutScript(std::wstring_view installDir,
                                          std::wstring_view installedExe);

// The arguments for "powershell" that run `script` without profile, prompts or script policy.
[[nodiscard]] std::vector<std::wstring> powerShellArguments(std::wstring script);

} // namespace qp
