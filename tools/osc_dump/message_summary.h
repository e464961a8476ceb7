#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace orvane::tools {

struct MessageSummary {
  bool valid = false;
  std::string address;  // escaped; empty when not valid
  std::string text;     // one line: address, type tags, blob sizes, first values; or the error
};

// Decodes one datagram: an OSC message gives one summary, a bundle one per message it holds
// (nested bundles included), anything else one summary that is not valid. Bytes that are not
// printable ASCII are shown as \xNN, so a datagram can neither drive the terminal nor forge
// lines.
std::vector<MessageSummary> summarise_datagram(std::span<const std::byte> datagram);

}  // namespace orvane::tools
