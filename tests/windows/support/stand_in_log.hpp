// Reading the stand-in runtime's call log (its lines are described in tests/stand_in/SCRIPT.md),
// and the formats of its arguments, for building expected lines.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qp::test {

[[nodiscard]] std::vector<std::string> readStandInLog(const std::wstring& path);
// True once a line starting with `prefix` is in the log.
[[nodiscard]] bool waitForLogLine(const std::wstring& path, const std::string& prefix,
                                  std::chrono::milliseconds timeout);
// The lines as one text, each ending in a newline: compared so, a mismatch prints as a diff.
[[nodiscard]] std::string joinedLines(const std::vector<std::string>& lines);

// Lines of the log that start with `prefix`.
[[nodiscard]] std::vector<std::string> logLinesStartingWith(const std::vector<std::string>& log,
                                                            const std::string& prefix);

// The page bridge's calls for the page (echoes and replies) logged after the host's window was
// destroyed (Window.Destroyed), or nullopt when the log does not show it destroyed.
[[nodiscard]] std::optional<std::vector<std::string>>
pageCallsAfterDestroyed(const std::vector<std::string>& log, HWND window);

// The log's argument formats, for building expected lines.
[[nodiscard]] std::string quotedText(const std::wstring& text);
[[nodiscard]] std::string hresultText(HRESULT value);
[[nodiscard]] std::string hwndText(HWND window);

} // namespace qp::test
