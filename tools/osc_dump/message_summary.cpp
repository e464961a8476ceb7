#include "message_summary.h"

#include <lo/lo.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace orvane::tools {
namespace {

constexpr int kValuesShown = 4;

std::string format_float(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

// Blobs of this stream hold little-endian float32 values.
std::string describe_blob(lo_blob blob) {
  const auto size = static_cast<std::size_t>(lo_blob_datasize(blob));
  const auto* data = static_cast<const unsigned char*>(lo_blob_dataptr(blob));
  std::string text = "b" + std::to_string(size) + "[";
  const std::size_t count = size / 4;
  for (std::size_t i = 0; i < count && i < kValuesShown; ++i) {
    const std::uint32_t word = data[4 * i] | (data[4 * i + 1] << 8) | (data[4 * i + 2] << 16) |
                               (std::uint32_t(data[4 * i + 3]) << 24);
    float value;
    std::memcpy(&value, &word, 4);
    text += (i ? " " : "") + format_float(value);
  }
  if (count > kValuesShown) text += " ...";
  return text + "]";
}

}  // namespace

MessageSummary summarise_datagram(std::span<const std::byte> datagram) {
  MessageSummary summary;
  int result = 0;
  // liblo may read the buffer in place, so hand it a private copy.
  std::vector<std::byte> copy(datagram.begin(), datagram.end());
  lo_message message = lo_message_deserialise(copy.data(), copy.size(), &result);
  if (!message) {
    summary.text = "bad datagram (" + std::to_string(datagram.size()) +
                   " bytes): not an OSC message (liblo error " + std::to_string(result) + ")";
    return summary;
  }
  summary.valid = true;
  summary.address = reinterpret_cast<const char*>(copy.data());
  const char* types = lo_message_get_types(message);
  const int argc = lo_message_get_argc(message);
  lo_arg** argv = lo_message_get_argv(message);
  summary.text = summary.address + " ," + types;
  int shown = 0;
  for (int i = 0; i < argc; ++i) {
    if (types[i] == LO_BLOB) {
      summary.text += " " + describe_blob(reinterpret_cast<lo_blob>(argv[i]));
    } else if (shown < kValuesShown) {
      ++shown;
      switch (types[i]) {
        case LO_FLOAT:
          summary.text += " " + format_float(argv[i]->f);
          break;
        case LO_DOUBLE:
          summary.text += " " + format_float(argv[i]->d);
          break;
        case LO_INT32:
          summary.text += " " + std::to_string(argv[i]->i);
          break;
        case LO_STRING:
          summary.text += std::string(" \"") + &argv[i]->s + "\"";
          break;
        default:
          summary.text += " ?";
          break;
      }
    } else if (shown == kValuesShown) {
      ++shown;
      summary.text += " ...";
    }
  }
  lo_message_free(message);
  return summary;
}

}  // namespace orvane::tools
