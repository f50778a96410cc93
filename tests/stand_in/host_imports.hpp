// The host program's own imports from Windows, pointed at the stand-in's: a call that a test wants
// to see but Wine can't show is logged and passed on, and a clock is moved on for a test that
// can't wait a minute. Only the host's main image is changed, from its import slots.
#pragma once

namespace stand_in {

// The host's RegisterApplicationRestart, logged as `Host.RegisterApplicationRestart <commandLine>
// <flags>` before it goes on to Windows. Windows answers GetApplicationRestartSettings on the
// process with what was registered; Wine 8 answers it with E_NOTIMPL. Logged as
// `StandIn.NotImported RegisterApplicationRestart` when the host's image does not import it.
void watchRestartRegistration() noexcept;

// The host's GetTickCount64 reads `milliseconds` later from now on, and the jumps add up: time
// that the host's timers never waited, such as a minute without a failure, passes at once. Logged
// as `StandIn.NotImported GetTickCount64` when the host's image does not import it.
void jumpHostClock(unsigned long milliseconds) noexcept;

// Puts the host's imports back, before the stand-in is unloaded from a running process.
void restoreHostImports() noexcept;

} // namespace stand_in
