#pragma once

#include "orvane/avatar/solver.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>

namespace orvane::tools {

// A settings message from the viewer page that cannot be used; the message says why.
class SettingsMessageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// {"smoothing": {"enabled": true, "min_cutoff_hz": 5, "beta": 0.5, "derivative_cutoff_hz": 1}}
// Every field is required; cutoffs are positive, beta is not negative.
avatar::SmoothingOptions parse_smoothing_message(const QString& text);
QByteArray smoothing_message(const avatar::SmoothingOptions& smoothing);
// {"error": "..."}: what the page sent could not be used.
QByteArray error_message(const std::string& text);

}  // namespace orvane::tools
