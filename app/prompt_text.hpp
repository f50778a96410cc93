// What the runtime-missing prompt and the cannot-start message say. Pure, so the exact texts are
// pinned by a native test.
#pragma once

#include "product/identity.hpp"
#include "product/identity_names.h"
#include "webview2/runtime_codes.hpp"
#include "win/diagnostic_text.hpp"

#include <algorithm>
#include <chrono>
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

// The message shown when the runtime is installed but can't start here, or stopped working too
// often: what went wrong in a sentence, with the code, and what the user can do; never a download
// of a runtime that is there.
[[nodiscard]] inline std::string cannotStartText(CannotStart why, std::uint32_t code) {
    static_assert(recoveryPeriod == std::chrono::seconds(60), "the text says a minute");
    if (why == CannotStart::keptFailing) {
        return "The Microsoft Edge WebView2 Runtime stopped working " +
               std::to_string(maxRecoveries) +
               " times in a minute, so " QP_DISPLAY_NAME " has closed.\n\nOpen " QP_DISPLAY_NAME
               " again; if this keeps happening, restart the PC.";
    }
    // Written as Windows writes codes in its own messages: eight uppercase digits. Not with
    // snprintf, whose printf family would be linked for this one number.
    std::string hex = hex8(code);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) {
        return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    std::string text = QP_DISPLAY_NAME
                       " can't start the Microsoft Edge WebView2 Runtime on this PC (error 0x" +
                       hex + ").\n\n";
    switch (why) {
    case CannotStart::folderUnusable:
        return text + "The runtime is installed; it can't use the folder where " QP_DISPLAY_NAME
                      " keeps its data. Check that the disk has free space and that you can "
                      "write to your AppData\\Local folder, close other copies of " QP_DISPLAY_NAME
                      ", then open it again.";
    case CannotStart::profileInUse:
        return text + "The runtime is installed, but another program uses the browser profile "
                      "of " QP_DISPLAY_NAME
                      " with other settings. Close that program, then open " QP_DISPLAY_NAME
                      " again.";
    case CannotStart::folderHeld:
        return text + "The runtime is installed, but a browser of an earlier " QP_DISPLAY_NAME
                      " still holds its profile and does not end. Restart the PC, then "
                      "open " QP_DISPLAY_NAME " again.";
    case CannotStart::runtimeFailed:
    case CannotStart::keptFailing:
        break;
    }
    return text + "The runtime is installed but did not start. Open " QP_DISPLAY_NAME
                  " again in a moment; if this keeps happening, restart the PC.";
}
// MB_OK | MB_ICONERROR: checked against <windows.h> in prompt.cpp.
inline constexpr unsigned cannotStartFlags = 0x10;

} // namespace qp
