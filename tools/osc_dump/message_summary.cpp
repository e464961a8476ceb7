#include "message_summary.h"

#include "orvane/diagnostics/printable_text.h"

#include <lo/lo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace orvane::tools {
namespace {

// liblo's arguments sit at the 4-byte alignment of OSC data, short of lo_arg's 8: read by copy.
template <typename T>
T read_arg(const lo_arg* arg) {
  T value;
  std::memcpy(&value, arg, sizeof value);
  return value;
}

constexpr int kValuesShown = 4;
// A run of at least this many equal type tags is shown as the tag and a count.
constexpr std::size_t kShortestCountedRun = 8;
constexpr std::string_view kBundleTag{"#bundle\0", 8};
constexpr std::size_t kBundleHeaderBytes = 16;  // the tag and a 64-bit time tag
constexpr int kMaxBundleDepth = 16;

// ",ffff" stays; 1434 f's become ",f*1434".
std::string compact_type_tags(std::string_view types) {
  std::string shown = ",";
  for (std::size_t at = 0; at < types.size();) {
    std::size_t run = 1;
    while (at + run < types.size() && types[at + run] == types[at]) ++run;
    const std::string tag = diagnostics::printable_text(types.substr(at, 1));
    if (run >= kShortestCountedRun) {
      shown += tag + "*" + std::to_string(run);
    } else {
      for (std::size_t i = 0; i < run; ++i) shown += tag;
    }
    at += run;
  }
  return shown;
}

std::string format_float(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

// What liblo's refusal codes mean for a datagram that arrived.
std::string liblo_error_text(int code) {
  switch (code) {
    case LO_ENOPATH:
    case LO_EINVALIDPATH:
      return "no valid address pattern";
    case LO_ENOTYPE:
    case LO_EINVALIDTYPE:
      return "no valid type tag string";
    case LO_EBADTYPE:
      return "unknown type tag";
    case LO_ESIZE:
      return "arguments run past the end of the datagram";
    case LO_EINVALIDARG:
      return "an argument that is malformed or cut short";
    case LO_ETERM:
      return "string without its terminating zero";
    case LO_EPAD:
      return "padding that is not zero";
    case LO_EALLOC:
      return "out of memory";
    default:
      return "unknown reason";
  }
}

MessageSummary bad(std::size_t bytes, const std::string& what) {
  return {false, "", "bad datagram (" + std::to_string(bytes) + " bytes): " + what};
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

MessageSummary summarise_message(std::span<const std::byte> datagram) {
  int result = 0;
  // liblo may read the buffer in place, so hand it a private copy.
  std::vector<std::byte> copy(datagram.begin(), datagram.end());
  lo_message message = lo_message_deserialise(copy.data(), copy.size(), &result);
  if (!message)
    return bad(datagram.size(), "not an OSC message (liblo error " + std::to_string(result) + ": " +
                                    liblo_error_text(result) + ")");
  MessageSummary summary;
  summary.valid = true;
  summary.address = diagnostics::printable_text(reinterpret_cast<const char*>(copy.data()));
  const char* types = lo_message_get_types(message);
  const int argc = lo_message_get_argc(message);
  lo_arg** argv = lo_message_get_argv(message);
  summary.text = summary.address + " " + compact_type_tags(types);
  int shown = 0;
  for (int i = 0; i < argc; ++i) {
    if (types[i] == LO_BLOB) {
      summary.text += " " + describe_blob(reinterpret_cast<lo_blob>(argv[i]));
    } else if (shown < kValuesShown) {
      ++shown;
      switch (types[i]) {
        case LO_FLOAT:
          summary.text += " " + format_float(read_arg<float>(argv[i]));
          break;
        case LO_DOUBLE:
          summary.text += " " + format_float(read_arg<double>(argv[i]));
          break;
        case LO_INT32:
          summary.text += " " + std::to_string(read_arg<std::int32_t>(argv[i]));
          break;
        case LO_STRING:
          summary.text +=
              " \"" + diagnostics::printable_text(reinterpret_cast<const char*>(argv[i])) + "\"";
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

bool is_bundle(std::span<const std::byte> datagram) {
  return datagram.size() >= kBundleTag.size() &&
         std::memcmp(datagram.data(), kBundleTag.data(), kBundleTag.size()) == 0;
}

std::uint32_t big_endian_word(const std::byte* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
         std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

// A bundle: the tag, a time tag, then elements, each a 32-bit size and a message or bundle.
void summarise_element(std::span<const std::byte> datagram, int depth,
                       std::vector<MessageSummary>& summaries) {
  if (!is_bundle(datagram)) {
    summaries.push_back(summarise_message(datagram));
    return;
  }
  if (depth == kMaxBundleDepth) {
    summaries.push_back(bad(datagram.size(), "bundles nested too deeply"));
    return;
  }
  if (datagram.size() < kBundleHeaderBytes) {
    summaries.push_back(bad(datagram.size(), "bundle without its time tag"));
    return;
  }
  if (datagram.size() == kBundleHeaderBytes) {
    summaries.push_back({false, "", "empty bundle"});
    return;
  }
  for (std::size_t at = kBundleHeaderBytes; at < datagram.size();) {
    const std::size_t left = datagram.size() - at;
    const std::size_t size = left < 4 ? left : big_endian_word(datagram.data() + at);
    if (left < 4 || size > left - 4 || size % 4 != 0) {
      summaries.push_back(bad(datagram.size(), "bundle element at byte " + std::to_string(at) +
                                                   " does not fit the bundle"));
      return;
    }
    summarise_element(datagram.subspan(at + 4, size), depth + 1, summaries);
    at += 4 + size;
  }
}

}  // namespace

std::vector<MessageSummary> summarise_datagram(std::span<const std::byte> datagram) {
  std::vector<MessageSummary> summaries;
  summarise_element(datagram, 0, summaries);
  return summaries;
}

}  // namespace orvane::tools
