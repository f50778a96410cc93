// The interfaces the stand-in implements, as the platform documents them: identifiers and the name
// of every vtable slot in order. Written out here on their own, not taken from the host's
// declarations, so that a slot the host's header puts in the wrong place calls the wrong method of
// the stand-in and shows up in the log under that method's name.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>
#include <string_view>

namespace stand_in {

// Every table below fills slots and slotCount from the same array with std::size, so slotCount
// always equals that array's length, and SlotName searches exactly those names.
struct InterfaceInfo {
    const char* logName; // the prefix of its log lines
    IID iid;
    const char* const* slots; // method names by slot, IUnknown's three first
    // The number of entries in slots, and the bound of SlotName's search, so a name stored past it
    // would count as missing.
    std::size_t slotCount;
    // The later versions of the interface that the same table serves, each derived from the one
    // before (their slots continue), oldest first.
    const IID* laterIids = nullptr;
    // Left at zero, with laterIids null, by every table here except environmentInterface.
    std::size_t laterCount = 0;
};

// Fourteen slots. Indices 0 to 7 are the base interface. Each later version only appends: index 8
// starts Environment2, indices 9 and 10 are Environment3, index 11 is Environment4, and indices 12
// and 13 are Environment5.
inline constexpr const char* environmentSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "CreateCoreWebView2Controller",
    "CreateWebResourceResponse",
    "get_BrowserVersionString",
    "add_NewBrowserVersionAvailable",
    "remove_NewBrowserVersionAvailable",
    "CreateWebResourceRequest",                // ICoreWebView2Environment2
    "CreateCoreWebView2CompositionController", // ICoreWebView2Environment3
    "CreateCoreWebView2PointerInfo",
    "GetProviderForHwnd",       // ICoreWebView2Environment4
    "add_BrowserProcessExited", // ICoreWebView2Environment5
    "remove_BrowserProcessExited",
};
// ICoreWebView2Environment2 to 5.
inline constexpr IID environmentLaterIids[] = {
    {0x41F3632B, 0x5EF4, 0x404F, {0xAD, 0x82, 0x2D, 0x60, 0x6C, 0x5A, 0x9A, 0x21}},
    {0x80A22AE3, 0xBE7C, 0x4CE2, {0xAF, 0xE1, 0x5A, 0x50, 0x05, 0x6C, 0xDE, 0xEB}},
    {0x20944379, 0x6DCF, 0x41D6, {0xA0, 0xA0, 0xAB, 0xC0, 0xFC, 0x50, 0xDE, 0x0D}},
    {0x319E423D, 0xE0D7, 0x4B8D, {0x92, 0x54, 0xAE, 0x94, 0x75, 0xDE, 0x9B, 0x17}},
};
// laterCount is 4, taken with std::size, so adding an identifier to environmentLaterIids updates
// it without a second edit; the identifiers stay oldest first, matching the order in which the
// slots were appended.
inline constexpr InterfaceInfo environmentInterface{
    "Environment",
    {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}},
    environmentSlots,
    std::size(environmentSlots),
    environmentLaterIids,
    std::size(environmentLaterIids)};

// Twenty-six slots. For example, SlotName<controllerInterface>("Close") counts from QueryInterface
// at 0 up to 24, which is one before get_CoreWebView2 at 25.
inline constexpr const char* controllerSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_IsVisible",
    "put_IsVisible",
    "get_Bounds",
    "put_Bounds",
    "get_ZoomFactor",
    "put_ZoomFactor",
    "add_ZoomFactorChanged",
    "remove_ZoomFactorChanged",
    "SetBoundsAndZoomFactor",
    "MoveFocus",
    "add_MoveFocusRequested",
    "remove_MoveFocusRequested",
    "add_GotFocus",
    "remove_GotFocus",
    "add_LostFocus",
    "remove_LostFocus",
    "add_AcceleratorKeyPressed",
    "remove_AcceleratorKeyPressed",
    "get_ParentWindow",
    "put_ParentWindow",
    "NotifyParentWindowPositionChanged",
    "Close",
    "get_CoreWebView2",
};
// No later versions, so laterIids and laterCount keep their null and zero defaults.
inline constexpr InterfaceInfo controllerInterface{
    "Controller",
    {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}},
    controllerSlots,
    std::size(controllerSlots)};

// Sixty-one slots. Each event takes an add_ slot followed by its remove_ slot, so Navigate sits at
// 5, add_NavigationStarting at 7 and remove_NavigationStarting at 8; inserting or dropping a name
// shifts every later index.
inline constexpr const char* webViewSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_Settings",
    "get_Source",
    "Navigate",
    "NavigateToString",
    "add_NavigationStarting",
    "remove_NavigationStarting",
    "add_ContentLoading",
    "remove_ContentLoading",
    "add_SourceChanged",
    "remove_SourceChanged",
    "add_HistoryChanged",
    "remove_HistoryChanged",
    "add_NavigationCompleted",
    "remove_NavigationCompleted",
    "add_FrameNavigationStarting",
    "remove_FrameNavigationStarting",
    "add_FrameNavigationCompleted",
    "remove_FrameNavigationCompleted",
    "add_ScriptDialogOpening",
    "remove_ScriptDialogOpening",
    "add_PermissionRequested",
    "remove_PermissionRequested",
    "add_ProcessFailed",
    "remove_ProcessFailed",
    "AddScriptToExecuteOnDocumentCreated",
    "RemoveScriptToExecuteOnDocumentCreated",
    "ExecuteScript",
    "CapturePreview",
    "Reload",
    "PostWebMessageAsJson",
    "PostWebMessageAsString",
    "add_WebMessageReceived",
    "remove_WebMessageReceived",
    "CallDevToolsProtocolMethod",
    "get_BrowserProcessId",
    "get_CanGoBack",
    "get_CanGoForward",
    "GoBack",
    "GoForward",
    "GetDevToolsProtocolEventReceiver",
    "Stop",
    "add_NewWindowRequested",
    "remove_NewWindowRequested",
    "add_DocumentTitleChanged",
    "remove_DocumentTitleChanged",
    "get_DocumentTitle",
    "AddHostObjectToScript",
    "RemoveHostObjectFromScript",
    "OpenDevToolsWindow",
    "add_ContainsFullScreenElementChanged",
    "remove_ContainsFullScreenElementChanged",
    "get_ContainsFullScreenElement",
    "add_WebResourceRequested",
    "remove_WebResourceRequested",
    "AddWebResourceRequestedFilter",
    "RemoveWebResourceRequestedFilter",
    "add_WindowCloseRequested",
    "remove_WindowCloseRequested",
};
// Log lines for this interface begin with "WebView"; it has no later versions listed.
inline constexpr InterfaceInfo webViewInterface{
    "WebView",
    {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}},
    webViewSlots,
    std::size(webViewSlots)};

// From slot 3 on, getters and setters alternate, each get_ directly before its put_, for
// twenty-one slots in all.
inline constexpr const char* settingsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_IsScriptEnabled",
    "put_IsScriptEnabled",
    "get_IsWebMessageEnabled",
    "put_IsWebMessageEnabled",
    "get_AreDefaultScriptDialogsEnabled",
    "put_AreDefaultScriptDialogsEnabled",
    "get_IsStatusBarEnabled",
    "put_IsStatusBarEnabled",
    "get_AreDevToolsEnabled",
    "put_AreDevToolsEnabled",
    "get_AreDefaultContextMenusEnabled",
    "put_AreDefaultContextMenusEnabled",
    "get_AreHostObjectsAllowed",
    "put_AreHostObjectsAllowed",
    "get_IsZoomControlEnabled",
    "put_IsZoomControlEnabled",
    "get_IsBuiltInErrorPageEnabled",
    "put_IsBuiltInErrorPageEnabled",
};
// Log lines begin with "Settings"; as with most tables here, laterIids is left null.
inline constexpr InterfaceInfo settingsInterface{
    "Settings",
    {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}},
    settingsSlots,
    std::size(settingsSlots)};

// Six slots, with TryGetWebMessageAsString last at index 5.
inline constexpr const char* webMessageArgsSlots[] = {
    "QueryInterface",           "AddRef", "Release", "get_Source", "get_WebMessageAsJson",
    "TryGetWebMessageAsString",
};
inline constexpr InterfaceInfo webMessageArgsInterface{
    "WebMessageArgs",
    {0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}},
    webMessageArgsSlots,
    std::size(webMessageArgsSlots)};

// Nine slots: put_State at 7 follows get_State at 6, and GetDeferral closes the table at 8.
inline constexpr const char* permissionArgsSlots[] = {
    "QueryInterface",      "AddRef",    "Release",   "get_Uri",     "get_PermissionKind",
    "get_IsUserInitiated", "get_State", "put_State", "GetDeferral",
};
inline constexpr InterfaceInfo permissionArgsInterface{
    "PermissionArgs",
    {0x973AE2EF, 0xFF18, 0x4894, {0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10}},
    permissionArgsSlots,
    std::size(permissionArgsSlots)};

// Not in the host's declarations: the host never calls into it, so only the stand-in lays it out.
inline constexpr const char* acceleratorKeyArgsSlots[] = {
    "QueryInterface",        "AddRef",         "Release",
    "get_KeyEventKind",      "get_VirtualKey", "get_KeyEventLParam",
    "get_PhysicalKeyStatus", "get_Handled",    "put_Handled",
};
// Log lines begin with "AcceleratorKeyArgs"; put_Handled at 8 is the only setter in this table.
inline constexpr InterfaceInfo acceleratorKeyArgsInterface{
    "AcceleratorKeyArgs",
    {0x9F760F8A, 0xFB79, 0x42BE, {0x99, 0x90, 0x7B, 0x56, 0x90, 0x0F, 0xA9, 0xC7}},
    acceleratorKeyArgsSlots,
    std::size(acceleratorKeyArgsSlots)};

// Four slots; the only method past IUnknown's three is get_ProcessFailedKind at 3.
inline constexpr const char* processFailedArgsSlots[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "get_ProcessFailedKind",
};
inline constexpr InterfaceInfo processFailedArgsInterface{
    "ProcessFailedArgs",
    {0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}},
    processFailedArgsSlots,
    std::size(processFailedArgsSlots)};

// Five slots; get_BrowserProcessId comes last, at 4.
inline constexpr const char* browserExitedArgsSlots[] = {
    "QueryInterface", "AddRef", "Release", "get_BrowserProcessExitKind", "get_BrowserProcessId",
};
inline constexpr InterfaceInfo browserExitedArgsInterface{
    "BrowserExitedArgs",
    {0x1F00663F, 0xAF8C, 0x4782, {0x9C, 0xDD, 0xDD, 0x01, 0xC5, 0x2E, 0x34, 0xCB}},
    browserExitedArgsSlots,
    std::size(browserExitedArgsSlots)};

inline constexpr const char* navigationCompletedArgsSlots[] = {
    "QueryInterface",     "AddRef",           "Release", "get_IsSuccess",
    "get_WebErrorStatus", "get_NavigationId",
};
// The log prefix is the shorter "NavigationArgs", not the table's name, so its lines read
// NavigationArgs.<method>.
inline constexpr InterfaceInfo navigationCompletedArgsInterface{
    "NavigationArgs",
    {0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}},
    navigationCompletedArgsSlots,
    std::size(navigationCompletedArgsSlots)};

// A slot's index by its documented name, found while compiling: a name that is not one of the
// interface's slots does not compile.
template <const InterfaceInfo& Info>
struct SlotName {
    // The position of the name in Info.slots, fixed while compiling.
    std::size_t index;
    // consteval makes every construction a constant expression, so the name must be known at
    // compile time, as a literal is. The constructor is left implicit so that a literal can be
    // passed wherever a SlotName is expected.
    consteval SlotName(const char* name) : index(find(name)) {} // NOLINT: converts from a literal

  private:
    // A linear search over the first slotCount names. It compares through string_view, so the
    // characters must match, not the pointers.
    static consteval std::size_t find(const char* name) {
        for (std::size_t i = 0; i < Info.slotCount; ++i) {
            if (std::string_view(Info.slots[i]) == name) {
                return i;
            }
        }
        // A throw cannot be evaluated in a constant expression, so reaching this line makes the
        // consteval call ill-formed and the build fails instead of yielding an index.
        throw "no slot of this name in the interface";
    }
};

// The handlers the host implements; the stand-in checks that each answers its own identifier.
inline constexpr IID iidEnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr IID iidControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr IID iidWebMessageReceivedEventHandler = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr IID iidPermissionRequestedEventHandler = {
    0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}};
inline constexpr IID iidWebResourceRequestedEventHandler = {
    0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
inline constexpr IID iidNavigationCompletedEventHandler = {
    0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
inline constexpr IID iidAcceleratorKeyPressedEventHandler = {
    0xB29C7E28, 0xFA79, 0x41A8, {0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2}};
inline constexpr IID iidProcessFailedEventHandler = {
    0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
inline constexpr IID iidBrowserProcessExitedEventHandler = {
    0xFA504257, 0xA216, 0x4911, {0xA8, 0x60, 0xFE, 0x88, 0x25, 0x71, 0x28, 0x61}};
inline constexpr IID iidAddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
inline constexpr IID iidExecuteScriptCompletedHandler = {
    0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};

} // namespace stand_in
