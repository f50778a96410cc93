// Per-user self-installation: the install copy and the shortcuts to it.
#pragma once

namespace qp {

// Copies the running executable to installedExe (unless it is the one running) and, when
// installedExe exists, re-creates the Start-menu and desktop shortcuts. Every failure is silent.
void selfInstall() noexcept;

} // namespace qp
