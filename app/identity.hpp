// Every name, file location and web address of the product, and the rules that derive the
// per-user locations from the local application-data folder. Pure: no Windows calls.
//
// Paths are Windows paths held as UTF-16 code units in std::wstring on every platform (on Linux
// each wchar_t simply holds one UTF-16 code unit), so the same code runs in native unit tests.
#pragma once

#include "app/identity_names.h"
#include "build_config.hpp"
#include "win/path_syntax.hpp" // isAbsolutePath, part of the product's path rules

#include <chrono>
#include <cstddef>
#include <initializer_list>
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
inline constexpr std::wstring_view homeURL = build::homeURL;
inline constexpr std::wstring_view homeHost = build::homeHost;
inline constexpr std::wstring_view runtimeDownloadURL = build::runtimeDownloadURL;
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

// Windows path joining: empty parts are skipped, the rest joined with '\' and normalised.
[[nodiscard]] std::wstring join(std::initializer_list<std::wstring_view> parts);

// Forward slashes to backslashes, separator runs collapsed, "." dropped, ".." resolved (dropped
// at the start of a rooted path), no trailing separator except on a root; volume and UNC prefixes
// kept as they are; an empty result is ".".
[[nodiscard]] std::wstring normalise(std::wstring_view path);

// The normalised forms compared under Unicode simple case folding. Nothing else is resolved:
// 8.3 names, links and mapped drives count as different paths.
[[nodiscard]] bool samePath(std::wstring_view a, std::wstring_view b);

// Simple case folding of a UTF-16 string (surrogate pairs folded as one code point; lone
// surrogates kept as they are).
[[nodiscard]] std::wstring foldCase(std::wstring_view text);

// The locations derived from `base`, the value of LOCALAPPDATA at the moment of use.
[[nodiscard]] std::wstring installDir(std::wstring_view base);
[[nodiscard]] std::wstring installedExe(std::wstring_view base);
[[nodiscard]] std::wstring stagingExe(std::wstring_view base); // installedExe + ".new", as text
[[nodiscard]] std::wstring dataDir(std::wstring_view base);

} // namespace qp
