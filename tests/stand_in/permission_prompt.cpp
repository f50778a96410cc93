/*
 * Shows a small popup over the host's window asking whether an origin may use a permission, then
 * reports the choice through a callback. openPermissionPrompt creates the window with a heap
 * Prompt as its creation parameter and hands that Prompt over to the window; promptProc stores it
 * in GWLP_USERDATA at WM_NCCREATE. A button click or a close answers and destroys the window.
 * WM_NCDESTROY answers deny if nothing was given yet, then frees the Prompt, so answer runs at
 * most once.
 */
#include "tests/stand_in/permission_prompt.hpp"

#include "tests/stand_in/call_log.hpp"
#include "tests/stand_in/dispatcher.hpp"

#include <memory>

namespace stand_in {

namespace {

// Registered on the first prompt and then looked up by this name in CreateWindowExW.
constexpr wchar_t className[] = L"QuarndelStandInPrompt";
// Button control ids, which arrive in LOWORD(wParam) of WM_COMMAND.
constexpr int allowId = 1;
constexpr int blockId = 2;

// Kinds without a case, such as 5 or 0, get the generic wording.
const wchar_t* what(int kind) {
    switch (kind) {
    case 1:
        return L"use your microphone";
    case 2:
        return L"use your camera";
    case 3:
        return L"know your location";
    case 4:
        return L"show notifications";
    case 6:
        return L"see text and images copied to the clipboard";
    default:
        return L"use a permission";
    }
}

// Owned by its window from creation until WM_NCDESTROY.
struct Prompt {
    std::function<void(bool)> answer;
    bool answered = false;

    // The answered flag keeps a second click or a later close from calling answer again; the
    // window is destroyed in every case.
    void give(HWND window, bool allow) {
        if (!answered) {
            answered = true;
            logLine(std::string("Engine.PromptAnswered ") + (allow ? "allow" : "deny"));
            answer(allow);
        }
        (void)DestroyWindow(window); // answered: the window has done its work
    }
};

LRESULT CALLBACK promptProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no Prompt, which is why every branch below
    // checks for null.
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* prompt = reinterpret_cast<Prompt*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Exceptions from logging or from the callback must not leave a window procedure, so they are
    // caught here.
    try {
        if (prompt != nullptr && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
            (LOWORD(wParam) == allowId || LOWORD(wParam) == blockId)) {
            prompt->give(window, LOWORD(wParam) == allowId);
            return 0;
        }
        // Closing from the title bar or with Alt+F4 counts as Block.
        if (prompt != nullptr && message == WM_CLOSE) {
            prompt->give(window, false);
            return 0;
        }
        if (message == WM_NCDESTROY && prompt != nullptr) {
            // Cleared before the delete, so that no later message reads a freed Prompt.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (!prompt->answered) { // gone with its owner: blocked
                prompt->answered = true;
                logLine("Engine.PromptAnswered deny");
                prompt->answer(false);
            }
            delete prompt;
        }
    } catch (...) {
        logLine("StandIn.Exception");
    }
    // Every message, including the ones handled above that did not return, still reaches
    // DefWindowProcW.
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

void openPermissionPrompt(HWND owner, int kind, const std::wstring& origin,
                          std::function<void(bool allow)> answer) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = promptProc;
    windowClass.hInstance = ownModule();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    (void)RegisterClassExW(&windowClass); // once per process; a second registration fails
    // Held in a unique_ptr so that the failure path below frees it on return.
    auto prompt = std::make_unique<Prompt>();
    prompt->answer = std::move(answer);
    RECT area{};
    (void)GetWindowRect(owner, &area);
    // Placed 40 pixels in from the owner's top-left corner; if GetWindowRect fails, area stays
    // zero and the prompt opens near the screen's origin.
    HWND window =
        CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, className, L"Permission",
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, area.left + 40,
                        area.top + 40, 420, 150, owner, nullptr, ownModule(), prompt.get());
    // The callback gets a deny at once, so the caller is still answered when no window exists.
    if (window == nullptr) {
        logLine("Engine.PromptFailed " + std::to_string(GetLastError()));
        prompt->answer(false);
        return;
    }
    Prompt* held = prompt.release(); // the window's now, freed at WM_NCDESTROY
    (void)held;
    // For example, origin L"site" with kind 2 gives "site wants to use your camera.".
    std::wstring text = origin + L" wants to " + what(kind) + L".";
    (void)CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE, 12, 12, 390, 40,
                          window, nullptr, ownModule(), nullptr);
    (void)CreateWindowExW(0, L"BUTTON", L"Allow", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 200, 70,
                          90, 28, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(allowId)),
                          ownModule(), nullptr);
    (void)CreateWindowExW(0, L"BUTTON", L"Block", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 300, 70,
                          90, 28, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(blockId)),
                          ownModule(), nullptr);
    // Logged only after the window and its controls exist, so the line means the prompt is
    // showing.
    logLine("Engine.Prompt " + std::to_string(kind) + " " + quotedText(origin));
}

} // namespace stand_in
