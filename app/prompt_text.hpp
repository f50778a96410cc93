// What the runtime-missing prompt says. Pure, so the exact text is pinned by a native test.
#pragma once

#include "product/identity_names.h"

#include <string_view>

namespace qp {

// Two plain line feeds (an empty line between the sentences), no carriage returns.
inline constexpr std::string_view promptText = QP_DISPLAY_NAME
    " needs the Microsoft Edge WebView2 Runtime, which is missing on this PC.\n\n"
    "Click OK to download it from Microsoft, install it, then open " QP_DISPLAY_NAME " again.";
inline constexpr std::string_view promptCaption = QP_DISPLAY_NAME;
// MB_OKCANCEL | MB_ICONWARNING, OK the default: checked against <windows.h> in prompt.cpp.
inline constexpr unsigned promptFlags = 0x31;

} // namespace qp
