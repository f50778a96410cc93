#include "app/prompt.hpp"

#include "app/identity.hpp"
#include "app/prompt_text.hpp"
#include "win/process_launch.hpp"
#include "win/user32.hpp"
#include "win/wide.hpp"

#include <windows.h>

namespace qp {

// The pure header spells the flags as a number, as it is built without <windows.h>.
static_assert(promptFlags == (MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON1));

void runtimeMissingPrompt() noexcept {
    if (msgBox(promptText, promptCaption, promptFlags) == IDOK) {
        openURL(runtimeDownloadURL);
    }
}

int msgBox(std::string_view text, std::string_view caption, unsigned flags) noexcept {
    try {
        std::optional<std::wstring> wideText = toWide(text);
        std::optional<std::wstring> wideCaption = toWide(caption);
        return messageBox(nullptr, wideText ? wideText->c_str() : nullptr,
                          wideCaption ? wideCaption->c_str() : nullptr, flags);
    } catch (...) {
        return 0; // out of memory: counts as a box that could not be shown
    }
}

void openURL(std::wstring_view address) noexcept {
    try {
        // Not waited for: the browser opens the page after this program has gone.
        (void)launchHidden(L"rundll32", {L"url.dll,FileProtocolHandler", std::wstring(address)},
                           LaunchMode::startOnly);
    } catch (...) {
        // The user still has the instruction in the message.
    }
}

} // namespace qp
