// Diagnostic lines on standard error. A GUI program usually has no stream attached; then the lines
// go nowhere, and writing them never fails or waits.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qp {

// One line, prefixed with the local date and time. Text is UTF-8.
void writeDiagnostic(std::string_view text) noexcept;

// Writes the line, then ends the process with exit status 1.
[[noreturn]] void fatal(std::string_view text) noexcept;

// The system's message for an HRESULT, else "HRESULT 0x%08x"; UTF-8, without a trailing newline.
[[nodiscard]] std::string errorText(HRESULT result) noexcept;

// UTF-16 text for a diagnostic; a text that can't be converted gives an empty string.
[[nodiscard]] std::string diagnosticText(std::wstring_view text) noexcept;

} // namespace qp
