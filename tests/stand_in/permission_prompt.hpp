// The browser engine's own permission prompt, for a request the host left at its default state:
// a small top-level window of the UI thread (class "QuarndelStandInPrompt") with the asking
// origin and two buttons, "Allow" and "Block". Closing it blocks.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace stand_in {

// Opens the prompt over `owner`; `answer` is called once with true for Allow and false for Block.
void openPermissionPrompt(HWND owner, int kind, const std::wstring& origin,
                          std::function<void(bool allow)> answer);

} // namespace stand_in
