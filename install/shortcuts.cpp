/*
 * Writes the shortcuts by running the script from shortcut_script in a hidden PowerShell, waiting
 * at most shortcutScriptWaitLimit and ignoring the outcome.
 */
#include "install/shortcuts.hpp"

#include "product/identity.hpp"
#include "install/shortcut_script.hpp"
#include "win/process_launch.hpp"

namespace qp {

void makeShortcuts(const std::wstring& installDir, const std::wstring& installedExe) {
    (void)launchHidden(L"powershell", powerShellArguments(shortcutScript(installDir, installedExe)),
                       LaunchMode::wait, shortcutScriptWaitLimit);
}

} // namespace qp
