#pragma once

#include "orvane/app/folders.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

// Why Qt would find no display to open the window on, as one line starting "no display: ", or
// nothing when a display or a platform without one (offscreen, vnc, ...) is at hand. Qt itself
// would abort the program instead. Only X11 is checked: Qt's default on Linux and other Unix.
std::optional<std::string> missing_display(const EnvironmentReader& environment,
                                           const std::vector<std::string>& arguments);

}  // namespace orvane::app
