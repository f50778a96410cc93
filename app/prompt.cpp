#include "app/prompt.hpp"

#include "product/identity.hpp"
#include "app/prompt_text.hpp"
#include "win/process_launch.hpp"
#include "win/user32.hpp"
#include "win/wide.hpp"

#include <windows.h>

namespace qp {

// The pure header spells the flags as a number, as it is built without <windows.h>.
static_assert(promptFlags == (MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON1));
static_assert(cannotStartFlags == (MB_OK | MB_ICONERROR));

void runtimeMissingPrompt() noexcept {
    try {
        if (msgBox(promptText, promptCaption, promptFlags) == IDOK) {
            openURL(runtimeDownloadURL);
        }
    } catch (...) {
        // Out of memory for the box's texts or the browser's command line: no prompt, or no
        // page; a page that does not open leaves the user the instruction in the message.
    }
}

void runtimeCannotStartPrompt(CannotStart why, HRESULT code) noexcept {
    try {
        (void)msgBox(cannotStartText(why, static_cast<std::uint32_t>(code)), promptCaption,
                     cannotStartFlags); // OK is the only answer
    } catch (...) {
        // Out of memory for the box's texts: no box; the exit status still says it failed.
    }
}

int msgBox(std::string_view text, std::string_view caption, unsigned flags) {
    std::optional<std::wstring> wideText = toWide(text);
    std::optional<std::wstring> wideCaption = toWide(caption);
    return messageBox(nullptr, wideText ? wideText->c_str() : nullptr,
                      wideCaption ? wideCaption->c_str() : nullptr, flags);
}

void openURL(std::wstring_view address) {
    // Not waited for: the browser opens the page after this program has gone.
    (void)launchHidden(L"rundll32", {L"url.dll,FileProtocolHandler", std::wstring(address)},
                       LaunchMode::startOnly);
}

} // namespace qp
