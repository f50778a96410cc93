// Every name, file location and web address of the product, its fixed limits, and the rules that
// derive the per-user locations from the local application-data folder. Pure: no Windows calls.
// Its own layer, just above win/ (whose path rules it uses), so that shell/, install/ and app/
// all take their names from here.
#pragma once

#include "product/identity_names.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace qp {

inline constexpr std::wstring_view displayName = L"" QP_DISPLAY_NAME;
inline constexpr std::wstring_view folderName = L"" QP_FOLDER_NAME;
inline constexpr std::wstring_view exeName = L"" QP_EXE_NAME;
inline constexpr std::wstring_view programsSegment = L"Programs";
inline constexpr std::wstring_view dataSegment = L"WebView2";
inline constexpr std::wstring_view stagingSuffix = L".new";
inline constexpr std::wstring_view shortcutFileName = L"" QP_DISPLAY_NAME ".lnk";
inline constexpr std::wstring_view shortcutDescription = L"" QP_SHORTCUT_DESCRIPTION;
// Set when the build is configured (QP_HOME_HOST, QP_DOWNLOAD_HOST) and defined in one file,
// build_settings.cpp, alone: a test build of the program with other settings compiles that file
// again, and every other file of the program reads the one definition it links.
extern const std::wstring_view homeURL;
extern const std::wstring_view homeHost;
extern const std::wstring_view runtimeDownloadURL;
inline constexpr int windowWidth = 1440;
inline constexpr int windowHeight = 900;
inline constexpr int iconResourceId = QP_ICON_RESOURCE_ID;
// The longest the startup waits for the shortcut script before it opens the window anyway: a
// PowerShell that never ends must not keep the window away. The script is left running.
inline constexpr std::chrono::seconds shortcutScriptWaitLimit{30};
// When a browser process fails, the window recovers at most this many times per kind of failure
// within the period; past that the failure is not recovered.
inline constexpr std::size_t maxRecoveries = 3;
inline constexpr std::chrono::seconds recoveryPeriod{60};
// When starting the browser again fails, the next try comes after this wait, doubled after each
// further failure; every try counts as one of the recoveries above.
inline constexpr std::chrono::seconds restartRetryDelay{1};
// After the browser's process exited, the next start waits for the runtime's word that its
// processes are gone and its user data folder free (BrowserProcessExited), at most this long.
inline constexpr std::chrono::seconds browserExitWait{3};

// The locations derived from `base`, the value of LOCALAPPDATA at the moment of use.
[[nodiscard]] std::wstring installDir(std::wstring_view base);
[[nodiscard]] std::wstring installedExe(std::wstring_view base);
[[nodiscard]] std::wstring stagingExe(std::wstring_view base); // installedExe + ".new", as text
[[nodiscard]] std::wstring dataDir(std::wstring_view base);

} // namespace qp
