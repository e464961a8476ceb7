#pragma once

#include <string>
#include <string_view>

namespace orvane::diagnostics {

// `text` as it may go into a diagnostic line: printable ASCII stays, a backslash becomes "\\"
// and every other byte "\xNN", so text from outside (a datagram's address, a file name) can
// neither drive the terminal nor forge lines.
std::string printable_text(std::string_view text);

}  // namespace orvane::diagnostics
