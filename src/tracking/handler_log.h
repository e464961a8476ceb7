#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace orvane::tracking {

// One line on standard error in the process-wide diagnostic form "ERROR:root:<text>", written in
// one call so that lines from several threads never interleave.
inline void log_function_error(std::string_view function_name, std::string_view description) {
  std::string line = "ERROR:root:Error in ";
  line.append(function_name).append(" function: ").append(description).append("\n");
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The description of the exception being handled; call inside a catch block only.
inline std::string current_exception_description() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace orvane::tracking
