#include "orvane/diagnostics/version.h"

#include <cstdio>

namespace orvane::diagnostics {

std::string_view version() { return ORVANE_VERSION; }

bool print_version_if_asked(std::string_view program, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(program.size()), program.data(),
                  static_cast<int>(version().size()), version().data());
      return true;
    }
  }
  return false;
}

}  // namespace orvane::diagnostics
