#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "orvane/diagnostics/contract_lines.h"
#include "orvane/diagnostics/diagnostics.h"

namespace orvane::tracking {

// The ERROR line of a handler or the frame loop that caught a failure of its own.
inline void log_function_error(diagnostics::Diagnostics& diagnostics,
                               std::string_view function_name, std::string_view description) {
  diagnostics.error(diagnostics::handler_error_line(function_name, description));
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
