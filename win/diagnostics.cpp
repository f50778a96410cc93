#include "win/diagnostics.hpp"

#include "win/diagnostic_text.hpp"
#include "win/unique_resource.hpp"
#include "win/wide.hpp"

namespace qp {
namespace {

LocalTime now() noexcept {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

} // namespace

void writeDiagnostic(std::string_view text) noexcept {
    HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
        return;
    }
    try {
        std::string line = diagnosticLine(now(), text);
        DWORD written = 0;
        // A failed write has nowhere to be reported: the line is lost, as with no stream at all.
        (void)WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // Out of memory for one line: drop it.
    }
}

void writeDiagnostic(std::string_view text, HRESULT code, CodeAs as) noexcept {
    try {
        std::string line(text);
        line += as == CodeAs::hex ? hex8(static_cast<std::uint32_t>(code)) : errorText(code);
        writeDiagnostic(line);
    } catch (...) {
        // Out of memory for one line: drop it.
    }
}

void fatal(std::string_view text) noexcept {
    writeDiagnostic(text);
    ExitProcess(1);
}

void fatal(std::string_view text, HRESULT code, CodeAs as) noexcept {
    writeDiagnostic(text, code, as);
    ExitProcess(1);
}

std::string errorText(HRESULT result) {
    LocalString buffer;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is where the new buffer goes.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(result), 0,
                                  reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::wstring_view message(buffer ? buffer.get() : L"", length);
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    std::string text = diagnosticText(message);
    return text.empty() ? "HRESULT 0x" + hex8(static_cast<std::uint32_t>(result)) : text;
}

std::string diagnosticText(std::wstring_view text) {
    return toUtf8(text).value_or(std::string());
}

} // namespace qp
