// Feeds arbitrary frame-set strings to the frame-set parser. The first two bytes give the
// project's frame count (at most 65535, so expanding a range stays cheap); the rest is the
// string. Every answer must be consistent: either the frames, all inside the project and as
// many as the ranges hold, or a refused item taken from the string.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvane/projects/frame_set.h"

namespace {

using namespace orvane::projects;

void require(bool condition) {
  if (!condition) std::abort();
}

// An item is part of the string as written, without blanks around it.
void check_item(std::string_view text, const std::string& item) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  require(!item.empty() && text.find(item) != std::string_view::npos);
  require(kBlanks.find(item.front()) == std::string_view::npos &&
          kBlanks.find(item.back()) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t frame_count = data[0] | std::size_t{data[1]} << 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const FrameRanges ranges = parse_frame_ranges(text);
  std::size_t expanded = 0;
  for (const FrameRange& range : ranges.ranges) {
    require(range.first <= range.last);
    check_item(text, range.item);
    if (range.last < frame_count) expanded += range.last - range.first + 1;
  }

  const FrameSet set = parse_frames_string(text, frame_count);
  if (ranges.error) {
    check_item(text, ranges.error->item);
    require(set.error == ranges.error && set.frames.empty());
    require(set.error->message().find(set.error->item) != std::string::npos);
  } else if (const auto beyond = find_frame_beyond(ranges, frame_count)) {
    require(beyond->kind == FrameSetError::Kind::beyond_last_frame);
    require(set.error == beyond && set.frames.empty());
  } else {
    require(set.valid() && set.frames.size() == expanded);
    for (std::size_t frame : set.frames) require(frame < frame_count);
  }
  return 0;
}
