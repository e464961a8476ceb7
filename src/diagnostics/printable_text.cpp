#include "orvane/diagnostics/printable_text.h"

#include <cstdio>

namespace orvane::diagnostics {

std::string printable_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char code[5];
      std::snprintf(code, sizeof(code), "\\x%02x", byte);
      shown += code;
    }
  }
  return shown;
}

}  // namespace orvane::diagnostics
