/*
 * Parses the user's four frame sets for the two hands, checks them against the number of frames
 * and applies them to the records. The steps belong in that order: parsing cannot know the frame
 * count, and applying indexes the records without checking. A refusal carries the name of the
 * first set at fault, in the order of named_sets.
 */
#include "orvane/projects/corrections.h"

#include <array>
#include <utility>

namespace orvane::projects {
namespace {

using NamedSet = std::pair<const char*, const FrameRanges*>;

// The pointers lead into `corrections`, which must outlive the array.
std::array<NamedSet, 4> named_sets(const HandCorrections& corrections) {
  return {{{"Discard left", &corrections.discard_left},
           {"Discard right", &corrections.discard_right},
           {"Keep left", &corrections.keep_left},
           {"Keep right", &corrections.keep_right}}};
}

template <typename Action>
void for_each_frame(const FrameRanges& set, Action&& action) {
  // `last` is inclusive. Frames listed twice do no harm, as each action here gives the same result
  // when repeated.
  for (const FrameRange& range : set.ranges)
    for (std::size_t frame = range.first; frame <= range.last; ++frame) action(frame);
}

}  // namespace

std::variant<HandCorrections, CorrectionRefusal> parse_corrections(
    const FixStringEntries& entries) {
  HandCorrections corrections{
      parse_frame_ranges(entries.discard_left), parse_frame_ranges(entries.discard_right),
      parse_frame_ranges(entries.keep_left), parse_frame_ranges(entries.keep_right)};
  for (const auto& [name, set] : named_sets(corrections))
    if (set->error) return CorrectionRefusal{name, *set->error};
  return corrections;
}

std::optional<CorrectionRefusal> find_correction_beyond(const HandCorrections& corrections,
                                                        std::size_t frame_count) {
  for (const auto& [name, set] : named_sets(corrections))
    if (auto beyond = find_frame_beyond(*set, frame_count)) return CorrectionRefusal{name, *beyond};
  return std::nullopt;
}

// Needs sets that find_correction_beyond has passed for this number of records. Discarding empties
// a hand's list in the record; keeping leaves the record alone and only turns the hand's send flag
// to false. A frame in both sets of one hand gets both effects.
CorrectedFrames apply_corrections(FrameRecords frames, const HandCorrections& corrections) {
  CorrectedFrames corrected{std::move(frames), {}, {}};
  const std::size_t count = corrected.records.size();
  corrected.lh_is_send_data.assign(count, true);
  corrected.rh_is_send_data.assign(count, true);
  for_each_frame(corrections.discard_left, [&](std::size_t f) { corrected.records[f].lh.clear(); });
  for_each_frame(corrections.discard_right,
                 [&](std::size_t f) { corrected.records[f].rh.clear(); });
  for_each_frame(corrections.keep_left,
                 [&](std::size_t f) { corrected.lh_is_send_data[f] = false; });
  for_each_frame(corrections.keep_right,
                 [&](std::size_t f) { corrected.rh_is_send_data[f] = false; });
  return corrected;
}

}  // namespace orvane::projects
