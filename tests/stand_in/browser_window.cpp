#include "tests/stand_in/browser_window.hpp"

#include "tests/stand_in/call_log.hpp"
#include "tests/stand_in/dispatcher.hpp"
#include "win/com_ptr.hpp"

#include <wincodec.h>
#include <windowsx.h>

#include <bitset>
#include <cwchar>

namespace stand_in {

namespace {

constexpr wchar_t className[] = L"QuarndelStandInBrowser";
constexpr UINT_PTR menuReload = 1;
constexpr UINT_PTR menuInspect = 2;

// Modifier keys that went down in the window and not up yet. Posted key messages (a test's, an
// automation tool's) leave the keyboard state as it was, so a key's own messages count too.
std::bitset<256> heldKeys; // UI thread only

bool isDown(UINT virtualKey) {
    return GetKeyState(static_cast<int>(virtualKey)) < 0 || heldKeys.test(virtualKey & 0xFF);
}

// CDP's modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
int modifiers() {
    int bits = 0;
    if (isDown(VK_MENU)) {
        bits |= 1;
    }
    if (isDown(VK_CONTROL)) {
        bits |= 2;
    }
    if (isDown(VK_LWIN) || isDown(VK_RWIN)) {
        bits |= 4;
    }
    if (isDown(VK_SHIFT)) {
        bits |= 8;
    }
    return bits;
}

bool isModifier(UINT virtualKey) {
    return virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU ||
           virtualKey == VK_LWIN || virtualKey == VK_RWIN;
}

// CDP's pressed-buttons bits: left 1, right 2, middle 4.
int buttons(WPARAM wParam) {
    return ((wParam & MK_LBUTTON) != 0 ? 1 : 0) | ((wParam & MK_RBUTTON) != 0 ? 2 : 0) |
           ((wParam & MK_MBUTTON) != 0 ? 4 : 0);
}

// The same, from the keyboard state (posted mouse messages leave wParam's flags as the sender
// set them).
int pressedButtons() {
    return (GetKeyState(VK_LBUTTON) < 0 ? 1 : 0) | (GetKeyState(VK_RBUTTON) < 0 ? 2 : 0) |
           (GetKeyState(VK_MBUTTON) < 0 ? 4 : 0);
}

struct KeyName {
    UINT virtualKey;
    const char16_t* key;
    const char16_t* code;
};

constexpr KeyName namedKeys[] = {
    {VK_RETURN, u"Enter", u"Enter"},
    {VK_TAB, u"Tab", u"Tab"},
    {VK_BACK, u"Backspace", u"Backspace"},
    {VK_ESCAPE, u"Escape", u"Escape"},
    {VK_SPACE, u" ", u"Space"},
    {VK_LEFT, u"ArrowLeft", u"ArrowLeft"},
    {VK_RIGHT, u"ArrowRight", u"ArrowRight"},
    {VK_UP, u"ArrowUp", u"ArrowUp"},
    {VK_DOWN, u"ArrowDown", u"ArrowDown"},
    {VK_HOME, u"Home", u"Home"},
    {VK_END, u"End", u"End"},
    {VK_PRIOR, u"PageUp", u"PageUp"},
    {VK_NEXT, u"PageDown", u"PageDown"},
    {VK_DELETE, u"Delete", u"Delete"},
    {VK_INSERT, u"Insert", u"Insert"},
    {VK_SHIFT, u"Shift", u"ShiftLeft"},
    {VK_CONTROL, u"Control", u"ControlLeft"},
    {VK_MENU, u"Alt", u"AltLeft"},
};

// The DOM key and code of a virtual key.
std::pair<std::u16string, std::u16string> keyNames(UINT virtualKey) {
    for (const KeyName& named : namedKeys) {
        if (named.virtualKey == virtualKey) {
            return {named.key, named.code};
        }
    }
    if (virtualKey >= VK_F1 && virtualKey <= VK_F24) {
        std::u16string name = u"F" + [&] {
            std::string digits = std::to_string(virtualKey - VK_F1 + 1);
            return std::u16string(digits.begin(), digits.end());
        }();
        return {name, name};
    }
    bool shift = isDown(VK_SHIFT);
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        auto letter = static_cast<char16_t>(shift ? virtualKey : virtualKey - 'A' + 'a');
        return {std::u16string(1, letter), u"Key" + std::u16string(1, char16_t(virtualKey))};
    }
    if (virtualKey >= '0' && virtualKey <= '9') {
        auto digit = static_cast<char16_t>(virtualKey);
        return {std::u16string(1, digit), u"Digit" + std::u16string(1, digit)};
    }
    UINT character = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR) & 0xFFFF;
    if (character >= 0x20) {
        return {std::u16string(1, static_cast<char16_t>(character)), u""};
    }
    return {u"Unidentified", u""};
}

// A key going down or up, without text (characters come as "char" events of their own).
wire::Line keyCommand(const char* event, UINT virtualKey) {
    auto [key, code] = keyNames(virtualKey);
    wire::Line command;
    command.ascii("cmd", "key")
        .ascii("event", event)
        .text("key16", key)
        .text("code16", code)
        .text("text16", u"")
        .number("windowsVirtualKeyCode", virtualKey)
        .number("modifiers", modifiers());
    return command;
}

// Keys offered to AcceleratorKeyPressed first, as the runtime offers them: keys pressed with Ctrl
// or Alt, and keys that give no character (function keys, arrows, the browser keys).
bool isAccelerator(UINT virtualKey) {
    if (isModifier(virtualKey)) {
        return false;
    }
    return isDown(VK_CONTROL) || isDown(VK_MENU) ||
           (MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR) & 0xFFFF) == 0;
}

// The browser's own action for a key, as Microsoft's list of browser accelerator keys has it.
BrowserKey browserKey(UINT virtualKey) {
    bool ctrl = isDown(VK_CONTROL);
    bool shift = isDown(VK_SHIFT);
    if (isDown(VK_MENU)) {
        if (ctrl || shift) {
            return BrowserKey::none;
        }
        return virtualKey == VK_LEFT    ? BrowserKey::back
               : virtualKey == VK_RIGHT ? BrowserKey::forward
                                        : BrowserKey::none;
    }
    if (virtualKey == VK_F5 || (ctrl && !shift && virtualKey == 'R')) {
        return BrowserKey::reload;
    }
    if (virtualKey == VK_F12 ||
        (ctrl && shift && (virtualKey == 'C' || virtualKey == 'I' || virtualKey == 'J'))) {
        return BrowserKey::devTools;
    }
    if (virtualKey == VK_BROWSER_BACK) {
        return BrowserKey::back;
    }
    if (virtualKey == VK_BROWSER_FORWARD) {
        return BrowserKey::forward;
    }
    if (virtualKey == VK_F3 || (ctrl && !shift && virtualKey == 'F')) {
        return BrowserKey::find;
    }
    if (ctrl && shift && virtualKey == VK_OEM_PLUS) {
        return BrowserKey::zoomIn; // Ctrl+Plus on a US keyboard, where plus is Shift+=
    }
    if (!ctrl || shift) {
        return BrowserKey::none;
    }
    switch (virtualKey) {
    case 'P':
        return BrowserKey::print;
    case VK_OEM_PLUS:
    case VK_ADD:
        return BrowserKey::zoomIn;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
        return BrowserKey::zoomOut;
    case '0':
    case VK_NUMPAD0:
        return BrowserKey::zoomReset;
    default:
        return BrowserKey::none;
    }
}

// WIC's factory, pixel format and decoder, by the identifiers Windows documents.
constexpr CLSID clsidImagingFactory = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID pixelFormat32bppBgr = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0e}};

// The picture as 32-bit pixels, top-down; false when WIC can't read it.
bool decodeJpeg(const std::string& jpeg, std::vector<BYTE>& pixels, int& width, int& height) {
    qp::ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(clsidImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(factory.put())))) {
        return false;
    }
    qp::ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())),
                                            static_cast<DWORD>(jpeg.size())))) {
        return false;
    }
    qp::ComPtr<IWICBitmapDecoder> decoder;
    qp::ComPtr<IWICBitmapFrameDecode> frame;
    qp::ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) ||
        FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), pixelFormat32bppBgr, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
        return false;
    }
    UINT w = 0;
    UINT h = 0;
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 16384 || h > 16384) {
        return false;
    }
    pixels.resize(static_cast<std::size_t>(w) * h * 4);
    if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size()),
                                     pixels.data()))) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

} // namespace

BrowserWindow::BrowserWindow(HWND parent, Callbacks callbacks) : callbacks_(std::move(callbacks)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ownModule();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.lpszClassName = className;
    (void)RegisterClassExW(&windowClass); // once per process; a second registration fails
    RECT client{};
    (void)GetClientRect(parent, &client);
    window_ = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                              client.right, client.bottom, parent, nullptr, ownModule(), this);
    if (window_ == nullptr) {
        logLine("Engine.WindowFailed " + std::to_string(GetLastError()));
    }
}

BrowserWindow::~BrowserWindow() {
    if (window_ != nullptr && IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        (void)DestroyWindow(window_); // going with the engine: nothing to do if it fails
    }
}

void BrowserWindow::setBounds(const RECT& bounds) noexcept {
    (void)MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, TRUE);
}

void BrowserWindow::focus() noexcept {
    (void)SetFocus(window_);
}

void BrowserWindow::showFrame(std::string jpeg) {
    jpeg_ = std::move(jpeg);
    (void)InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK BrowserWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Messages come before CreateWindowExW returns the handle.
        static_cast<BrowserWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<BrowserWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        logLine("StandIn.Exception");
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT BrowserWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        mouse("mousePressed", lParam, "left", message == WM_LBUTTONDBLCLK ? 2 : 1);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        mouse("mousePressed", lParam, "right", 1);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        mouse("mousePressed", lParam, "middle", 1);
        return 0;
    case WM_LBUTTONUP:
        mouse("mouseReleased", lParam, "left", clickCount_);
        return 0;
    case WM_RBUTTONUP: {
        mouse("mouseReleased", lParam, "right", 1);
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        (void)ClientToScreen(window_, &at);
        showContextMenu(at);
        return 0;
    }
    case WM_MBUTTONUP:
        mouse("mouseReleased", lParam, "middle", 1);
        return 0;
    case WM_MOUSEMOVE:
        mouse("mouseMoved", lParam, "none", 0);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        wheel(wParam, lParam, message == WM_MOUSEHWHEEL);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        keyDown(static_cast<UINT>(wParam), lParam, message == WM_SYSKEYDOWN);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        keyUp(static_cast<UINT>(wParam));
        return message == WM_SYSKEYUP ? DefWindowProcW(window_, message, wParam, lParam) : 0;
    case WM_CHAR:
        character(static_cast<wchar_t>(wParam));
        return 0;
    case WM_KILLFOCUS:
        heldKeys.reset(); // their key-up messages go elsewhere now
        return 0;
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void BrowserWindow::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(window_, &ps);
    if (!jpeg_.empty()) {
        std::string jpeg = std::move(jpeg_);
        jpeg_.clear();
        if (!decodeJpeg(jpeg, pixels_, frameWidth_, frameHeight_)) {
            logLine("Engine.FrameUnreadable");
        }
    }
    RECT client{};
    (void)GetClientRect(window_, &client);
    if (frameWidth_ > 0 && !pixels_.empty()) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = frameWidth_;
        info.bmiHeader.biHeight = -frameHeight_; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        (void)SetStretchBltMode(dc, COLORONCOLOR);
        (void)StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, frameWidth_, frameHeight_,
                            pixels_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
        if (!firstPaintLogged_) {
            firstPaintLogged_ = true;
            logLine("Engine.FirstPaint " + std::to_string(frameWidth_) + "x" +
                    std::to_string(frameHeight_));
        }
    } else {
        // No frame yet: a blank page, as a browser shows before its first paint.
        (void)FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    (void)EndPaint(window_, &ps); // always nonzero
}

void BrowserWindow::mouse(const char* event, LPARAM position, const char* button, int clickCount) {
    std::string_view kind(event);
    if (kind == "mousePressed") {
        clickCount_ = clickCount;
        (void)SetFocus(window_);
        (void)SetCapture(window_);
    } else if (kind == "mouseReleased" && GetCapture() == window_) {
        (void)ReleaseCapture();
    }
    wire::Line command;
    command.ascii("cmd", "mouse")
        .ascii("event", event)
        .number("x", GET_X_LPARAM(position))
        .number("y", GET_Y_LPARAM(position))
        .ascii("button", button)
        .number("buttons", pressedButtons())
        .number("clickCount", clickCount)
        .number("modifiers", modifiers())
        .number("deltaX", 0)
        .number("deltaY", 0);
    callbacks_.input(command);
}

void BrowserWindow::wheel(WPARAM wParam, LPARAM lParam, bool horizontal) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; // screen coordinates for wheels
    (void)ScreenToClient(window_, &at);
    int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    bool zooming =
        !horizontal && ((GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) != 0 || isDown(VK_CONTROL));
    wire::Line command;
    command.ascii("cmd", "mouse")
        .ascii("event", "mouseWheel")
        .number("x", at.x)
        .number("y", at.y)
        .ascii("button", "none")
        .number("buttons", buttons(GET_KEYSTATE_WPARAM(wParam)))
        .number("clickCount", 0)
        .number("modifiers", modifiers())
        .number("deltaX", horizontal ? delta : 0)
        .number("deltaY", horizontal ? 0 : -delta); // a wheel turned towards the user scrolls down
    callbacks_.input(command);
    if (!zooming) {
        return;
    }
    // With Ctrl the page has the wheel first, then the browser zooms: a step for each notch
    // (a fine wheel's smaller deltas add up to one), in towards the screen.
    zoomWheel_ += delta;
    for (; zoomWheel_ >= WHEEL_DELTA; zoomWheel_ -= WHEEL_DELTA) {
        callbacks_.browserKey(BrowserKey::zoomIn);
    }
    for (; zoomWheel_ <= -WHEEL_DELTA; zoomWheel_ += WHEEL_DELTA) {
        callbacks_.browserKey(BrowserKey::zoomOut);
    }
}

void BrowserWindow::keyDown(UINT virtualKey, LPARAM lParam, bool system) {
    if (isModifier(virtualKey)) {
        heldKeys.set(virtualKey);
    }
    BrowserKey action = BrowserKey::none;
    if (isAccelerator(virtualKey)) {
        if (callbacks_.acceleratorKey(virtualKey)) {
            return; // a handler took it: neither the page nor the browser sees it
        }
        action = browserKey(virtualKey);
    }
    // The page has the key first; the browser then acts on it (a headless engine can't tell
    // whether the page cancelled it, so the action comes regardless).
    callbacks_.input(keyCommand("rawKeyDown", virtualKey));
    if (action != BrowserKey::none) {
        callbacks_.browserKey(action);
    }
    if (system) {
        // Alt+F4, Alt+Space and the like stay the window's, as in a browser.
        (void)DefWindowProcW(window_, WM_SYSKEYDOWN, virtualKey, lParam);
    }
}

void BrowserWindow::keyUp(UINT virtualKey) {
    callbacks_.input(keyCommand("keyUp", virtualKey));
    if (isModifier(virtualKey)) {
        heldKeys.reset(virtualKey);
    }
}

void BrowserWindow::character(wchar_t unit) {
    if (unit < 0x20 && unit != L'\r') {
        return; // control characters: their keys went as key presses
    }
    std::u16string text(1, static_cast<char16_t>(unit));
    wire::Line command;
    command.ascii("cmd", "key")
        .ascii("event", "char")
        .text("key16", text)
        .text("code16", u"")
        .text("text16", text)
        .number("windowsVirtualKeyCode", unit)
        .number("modifiers", modifiers());
    callbacks_.input(command);
}

// A small menu of the stand-in's own; the browser's would be larger, but its presence is what
// the setting decides.
void BrowserWindow::showContextMenu(POINT screen) {
    if (!callbacks_.contextMenusEnabled()) {
        return;
    }
    logLine("Engine.ContextMenu");
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return;
    }
    (void)AppendMenuW(menu, MF_STRING, menuReload, L"Reload");
    if (callbacks_.devToolsEnabled()) {
        (void)AppendMenuW(menu, MF_STRING, menuInspect, L"Inspect");
    }
    UINT_PTR chosen = static_cast<UINT_PTR>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window_, nullptr));
    (void)DestroyMenu(menu); // the menu is closed; a failure leaves only a handle
    if (chosen == menuReload) {
        callbacks_.reload();
    } else if (chosen == menuInspect) {
        logLine("Engine.DevToolsOpened");
    }
}

} // namespace stand_in
