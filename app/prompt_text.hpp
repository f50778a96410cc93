// What the runtime-missing prompt says. Pure, so the exact text is pinned by a native test.
#pragma once

#include "product/identity_names.h"

#include <cstdint>
#include <cstdio>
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
    char hex[11];
    // "0x" and eight digits always fit with their terminator, so its count says nothing new.
    (void)std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return QP_DISPLAY_NAME " can't start the Microsoft Edge WebView2 Runtime on this PC (error " +
           std::string(hex) +
           ").\n\nThe runtime is installed; it can't use the folder where " QP_DISPLAY_NAME
           " keeps its data. Check that the disk has free space and that you can write to your "
           "AppData\\Local folder, close other copies of " QP_DISPLAY_NAME ", then open it again.";
}
// MB_OK | MB_ICONERROR: checked against <windows.h> in prompt.cpp.
inline constexpr unsigned cannotStartFlags = 0x10;

} // namespace qp
