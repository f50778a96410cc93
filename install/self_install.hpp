// Per-user self-installation: the install copy and the shortcuts to it.
#pragma once

namespace qp {

// Copies the running executable to installedExe (unless it is the one running) and, when
// installedExe is a regular file, re-creates the Start-menu and desktop shortcuts. Installs
// nothing unless LOCALAPPDATA is an absolute path. Every failure is silent.
void selfInstall() noexcept;

// For the install tests only: selfInstall with a pause at the one moment another process could
// try to change the copy, after it is written and flushed and right before it is renamed onto
// installedExe. The program itself never passes one.
using TestHookBeforeRename = void (*)() noexcept;
void selfInstall(TestHookBeforeRename testHookBeforeRename) noexcept;

} // namespace qp
