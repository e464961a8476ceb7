/*
 * Reads frame lists such as "1, 4-6" into inclusive ranges, and expands them into single frames
 * when asked. Parsing checks only the form, so the same ranges can be held against a frame count
 * later. The first item at fault ends the work and is quoted in the error as it was typed, without
 * the blanks around it.
 */
#include "orvane/projects/frame_set.h"

#include <charconv>
#include <limits>

namespace orvane::projects {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A non-empty run of decimal digits; too many digits for any frame count gives the largest value.
std::optional<std::size_t> frame_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The largest value still counts as a number here and is turned down later, by
  // find_frame_beyond.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::size_t>::max();
  return value;
}

}  // namespace

std::string FrameSetError::message() const {
  switch (kind) {
    case Kind::invalid_range:
      return "\"" + item + "\" is not a valid range of frames.";
    case Kind::not_a_frame_number:
      return "\"" + item + "\" is neither a frame number nor a range of frame numbers.";
    case Kind::beyond_last_frame:
      return "\"" + item + "\" lies beyond the last frame of the project.";
  }
  return item;
}

// Blank items are skipped, so "1,,3-5," gives 1 to 1 and 3 to 5, and an empty text gives no ranges
// and no error. On an error the ranges read before it stay in the result.
FrameRanges parse_frame_ranges(std::string_view text) {
  FrameRanges result;
  while (true) {
    std::size_t comma = text.find(',');
    // Without a comma, `comma` is npos and substr takes the rest of the text.
    std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      std::size_t hyphen = item.find('-');
      if (hyphen == std::string_view::npos) {
        auto frame = frame_number(item);
        if (!frame) {
          result.error = FrameSetError{FrameSetError::Kind::not_a_frame_number, std::string(item)};
          return result;
        }
        result.ranges.push_back({*frame, *frame, std::string(item)});
      } else {
        std::string_view start_text = trim(item.substr(0, hyphen));
        std::string_view end_text = trim(item.substr(hyphen + 1));
        auto start = frame_number(start_text);
        auto end = frame_number(end_text);
        // A missing end or a reversed range is reported before a malformed number: "5-3" and "x-"
        // are invalid ranges, while "x-3" falls through to the next check. "1-2-3" does too, as it
        // splits at the first hyphen and leaves "2-3" as its end.
        if (start_text.empty() || end_text.empty() || (start && end && *start > *end)) {
          result.error = FrameSetError{FrameSetError::Kind::invalid_range, std::string(item)};
          return result;
        }
        if (!start || !end) {
          result.error = FrameSetError{FrameSetError::Kind::not_a_frame_number, std::string(item)};
          return result;
        }
        result.ranges.push_back({*start, *end, std::string(item)});
      }
    }
    if (comma == std::string_view::npos) return result;
    text.remove_prefix(comma + 1);
  }
}

std::optional<FrameSetError> find_frame_beyond(const FrameRanges& ranges, std::size_t frame_count) {
  // Checking `last` is enough, because parsing lets no range start after its end. Frames count
  // from 0, so with 10 frames 9 passes and 10 does not.
  for (const FrameRange& range : ranges.ranges)
    if (range.last >= frame_count)
      return FrameSetError{FrameSetError::Kind::beyond_last_frame, range.item};
  return std::nullopt;
}

FrameSet parse_frames_string(std::string_view text, std::size_t frame_count) {
  FrameRanges ranges = parse_frame_ranges(text);
  if (ranges.error) return {{}, ranges.error};
  // Must come before the expansion: it bounds the ranges, and the loop below could not end on a
  // `last` of the largest value.
  if (auto beyond = find_frame_beyond(ranges, frame_count)) return {{}, beyond};
  FrameSet set;
  // Order and repeats are kept as typed: "3,1-3" gives 3, 1, 2, 3.
  for (const FrameRange& range : ranges.ranges)
    for (std::size_t frame = range.first; frame <= range.last; ++frame) set.frames.push_back(frame);
  return set;
}

}  // namespace orvane::projects
