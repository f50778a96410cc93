// Diagnostic lines on standard error. A GUI program usually has no stream attached; then the lines
// go nowhere, and writing them never fails or waits. The writers are where composing a line ends:
// a line that can't be made (out of memory) is dropped, and the caller goes on.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qp {

// How a failure's HRESULT follows the text of its line.
enum class CodeAs {
    hex,    // eight lowercase hexadecimal digits
    message // the system's message for it, else "HRESULT 0x%08x"
};

// One line, prefixed with the local date and time. Text is UTF-8.
void writeDiagnostic(std::string_view text) noexcept;
// The text followed by the code, as `as` says.
void writeDiagnostic(std::string_view text, HRESULT code, CodeAs as = CodeAs::hex) noexcept;

// Writes the line, then ends the process with exit status 1.
[[noreturn]] void fatal(std::string_view text) noexcept;
[[noreturn]] void fatal(std::string_view text, HRESULT code, CodeAs as = CodeAs::hex) noexcept;

// The system's message for an HRESULT, else "HRESULT 0x%08x"; UTF-8, without a trailing newline.
[[nodiscard]] std::string errorText(HRESULT result);

// UTF-16 text for a diagnostic; a text that can't be converted gives an empty string.
[[nodiscard]] std::string diagnosticText(std::wstring_view text);

} // namespace qp
