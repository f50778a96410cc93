// What the runtime-missing prompt says. Pure, so the exact text is pinned by a native test.
#pragma once

#include "product/identity_names.h"
#include "win/diagnostic_text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// Two plain line feeds (an empty line between the sentences), no carriage returns.
inline constexpr std::string_view promptText = QP_DISPLAY_NAME
    " needs the Microsoft Edge WebView2 Runtime, which is missing on this PC.\n\n"
    "Click OK to download it from Microsoft, install it, then open " QP_DISPLAY_NAME " again.";
inline constexpr std::string_view promptCaption = QP_DISPLAY_NAME;
// MB_OKCANCEL | MB_ICONWARNING, OK the default: checked against <windows.h> in prompt.cpp.
inline constexpr unsigned promptFlags = 0x31;

// The message shown when the runtime is installed but can't start here (a user data folder that
// can't be written or is in use, a full disk): what went wrong, with the code, and what the user
// can do; not a download of a runtime that is there.
[[nodiscard]] inline std::string cannotStartText(std::uint32_t code) {
    // Written as Windows writes codes in its own messages: eight uppercase digits. Not with
    // snprintf, whose printf family would be linked for this one number.
    std::string hex = hex8(code);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) {
        return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return QP_DISPLAY_NAME " can't start the Microsoft Edge WebView2 Runtime on this PC (error 0x" +
           hex +
           ").\n\nThe runtime is installed; it can't use the folder where " QP_DISPLAY_NAME
           " keeps its data. Check that the disk has free space and that you can write to your "
           "AppData\\Local folder, close other copies of " QP_DISPLAY_NAME ", then open it again.";
}
// MB_OK | MB_ICONERROR: checked against <windows.h> in prompt.cpp.
inline constexpr unsigned cannotStartFlags = 0x10;

} // namespace qp
