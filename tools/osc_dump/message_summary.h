#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace orvane::tools {

struct MessageSummary {
  bool valid = false;
  std::string address;  // empty when not valid
  std::string text;     // one line: address, type tags, blob sizes, first values; or the error
};

// Decodes one datagram as an OSC message and describes it in one line.
MessageSummary summarise_datagram(std::span<const std::byte> datagram);

}  // namespace orvane::tools
