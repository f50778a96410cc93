// The prompt shown when the WebView2 Runtime is missing, and what it needs.
#pragma once

#include "webview2/runtime_codes.hpp"

#include <windows.h>

#include <string_view>

namespace qp {

// Tells the user that the runtime is missing and, on OK, opens its download page. Where the
// prompt's exceptions stop.
void runtimeMissingPrompt() noexcept;

// Tells the user why the installed runtime can't start here or can't go on, with its code, and
// what to do; no download of a runtime that is there.
void runtimeCannotStartPrompt(CannotStart why, HRESULT code) noexcept;

// MessageBoxW with no owner; a text holding a zero character is passed as a null pointer.
[[nodiscard]] int msgBox(std::string_view text, std::string_view caption, unsigned flags);

// Opens an address with its registered handler through a hidden, unwaited rundll32.
void openURL(std::wstring_view address);

} // namespace qp
