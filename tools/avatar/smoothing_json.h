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

struct SettingRange {
  double lowest;
  double highest;
};
// A cutoff near 0 freezes the avatar until a sane one comes; far above the frame rate it no
// longer smooths. The page's controls stay well inside both ranges.
inline constexpr SettingRange kCutoffRange{0.1, 1000.0};
inline constexpr SettingRange kBetaRange{0.0, 100.0};

// {"smoothing": {"enabled": true, "min_cutoff_hz": 5, "beta": 0.5, "derivative_cutoff_hz": 1}}
// Every field is required; cutoffs within kCutoffRange, beta within kBetaRange.
avatar::SmoothingOptions parse_smoothing_message(const QString& text);
QByteArray smoothing_message(const avatar::SmoothingOptions& smoothing);
// {"error": "..."}: what the page sent could not be used.
QByteArray error_message(const std::string& text);

}  // namespace orvane::tools
