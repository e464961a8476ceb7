#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orvane/app/platform.h"

namespace orvane::app {

// OpenCV capture backends the tracker knows, held as OpenCV's constants.
int cap_any();
int cap_dshow();

// "CAP_DSHOW" for the DirectShow constant, else "CAP_ANY".
std::string backend_name(int backend);

// The constant for a known name.
std::optional<int> backend_from_name(const std::string& name);

// Backends to try, in order: "CAP_DSHOW" then "CAP_ANY" on Windows, "CAP_ANY" elsewhere.
std::vector<std::string> backends_to_try(Platform platform);

}  // namespace orvane::app
