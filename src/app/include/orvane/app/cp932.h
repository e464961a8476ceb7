#pragma once

#include <string>
#include <string_view>

namespace orvane::app {

// Converts UTF-8 text to Windows code page 932 (Shift JIS). Every character the code page lacks,
// and every byte that is not valid UTF-8, becomes a question mark.
std::string to_cp932(std::string_view utf8);

}  // namespace orvane::app
