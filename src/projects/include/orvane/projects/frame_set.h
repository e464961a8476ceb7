#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::projects {

// An item of a frame-set string that cannot be applied.
struct FrameSetError {
  enum class Kind {
    invalid_range,       // a range without start or end, or with the start after the end
    not_a_frame_number,  // neither a whole number nor two joined by a hyphen
    beyond_last_frame,   // a frame the project does not have
  };
  Kind kind;
  std::string item;  // the item as written, blanks removed

  std::string message() const;
  friend bool operator==(const FrameSetError&, const FrameSetError&) = default;
};

// Frames `first` to `last`, both included, and the item that gave them.
struct FrameRange {
  std::size_t first;
  std::size_t last;
  std::string item;
  friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// A frame-set string read item by item, ranges not yet expanded, or its first refused item.
struct FrameRanges {
  std::vector<FrameRange> ranges;
  std::optional<FrameSetError> error;
};

// Reads the items of a frame-set string ("1, 3 - 5 ,,"): comma-separated, blank items skipped,
// "a-b" a range, anything else one frame number. Checks the form only, not the project's size;
// a number too large for any project is kept as the largest frame number.
FrameRanges parse_frame_ranges(std::string_view text);

// The first range that reaches beyond a project of `frame_count` frames, as an error.
std::optional<FrameSetError> find_frame_beyond(const FrameRanges& ranges, std::size_t frame_count);

// The frames of a frame-set string in the order written, or its first refused item. Ranges are
// expanded only after they were checked against `frame_count`.
struct FrameSet {
  std::vector<std::size_t> frames;
  std::optional<FrameSetError> error;
  bool valid() const { return !error; }
};
FrameSet parse_frames_string(std::string_view text, std::size_t frame_count);

}  // namespace orvane::projects
