// (Re)writing the Start-menu and desktop shortcuts to the installed copy.
#pragma once

#include <string>

namespace qp {

// Runs the shortcut script in a hidden PowerShell and waits for it, at most
// shortcutScriptWaitLimit: a PowerShell still running then is left to finish on its own. Its
// outcome is ignored: a missing PowerShell or a shortcut that can't be saved leaves the startup
// as it is.
void makeShortcuts(const std::wstring& installDir, const std::wstring& installedExe);

} // namespace qp
