#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

namespace orvane::projects::bench {

// Resident memory of this process in bytes: "VmRSS" now or "VmHWM", the peak since the last
// reset_peak_memory().
inline double status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024.0;
  return 0.0;
}

// Returns freed heap memory to the system, then restarts the peak at the resident size now, which
// it returns.
inline double reset_peak_memory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_bytes("VmRSS");
}

}  // namespace orvane::projects::bench
