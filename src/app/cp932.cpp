#include "orvane/app/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace orvane::app {

namespace {

struct IconvCloser {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// Length of the UTF-8 sequence starting at text[at], or 0 when it is malformed.
size_t utf8_sequence_length(std::string_view text, size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string to_cp932(std::string_view utf8) {
  const std::unique_ptr<void, IconvCloser> converter(iconv_open("CP932", "UTF-8"));
  if (converter.get() == reinterpret_cast<void*>(-1)) {
    throw std::runtime_error("iconv cannot convert UTF-8 to CP932 on this system");
  }
  const auto handle = static_cast<iconv_t>(converter.get());
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t length = utf8_sequence_length(utf8, at);
    if (length == 0) {
      out += '?';
      ++at;
      continue;
    }
    if (length == 1) {
      out += utf8[at];
      ++at;
      continue;
    }
    char in_buffer[4];
    char out_buffer[8];
    utf8.copy(in_buffer, length, at);
    char* in_ptr = in_buffer;
    char* out_ptr = out_buffer;
    size_t in_left = length;
    size_t out_left = sizeof out_buffer;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    const size_t result = iconv(handle, &in_ptr, &in_left, &out_ptr, &out_left);
    const size_t written = sizeof out_buffer - out_left;
    // glibc maps a few characters one way onto ASCII (yen sign to backslash, overline to
    // tilde); code page 932 has no such characters, so they count as missing.
    const bool lands_on_ascii = written == 1 && static_cast<std::uint8_t>(out_buffer[0]) < 0x80;
    if (result == static_cast<size_t>(-1) || written == 0 || lands_on_ascii) {
      out += '?';
    } else {
      out.append(out_buffer, written);
    }
    at += length;
  }
  return out;
}

}  // namespace orvane::app
