// The additional browser arguments of a new environment, read where the runtime reads them
// (browser_arguments.hpp), split as Chromium splits a command line on Windows, sorted, and
// logged: StandIn.BrowserArguments <source> <text>, then StandIn.BrowserArgumentRefused <switch>
// for each switch the stand-in keeps for itself.
#pragma once

#include "tests/stand_in/browser_arguments.hpp"

#include <unknwn.h>

namespace stand_in {

// `environmentOptions` is the entry's own argument and may be null.
[[nodiscard]] SortedSwitches readBrowserSwitches(IUnknown* environmentOptions);

} // namespace stand_in
