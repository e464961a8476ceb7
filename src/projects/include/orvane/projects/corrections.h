#pragma once

#include "orvane/projects/frame_record.h"
#include "orvane/projects/frame_set.h"
#include "orvane/projects/project_folder.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::projects {

// The four hand corrections read item by item, in FixStringEntries' order.
struct HandCorrections {
  FrameRanges discard_left;
  FrameRanges discard_right;
  FrameRanges keep_left;
  FrameRanges keep_right;
};

// A correction that cannot apply: its name ("Discard left", also its key in the label table) and
// why.
struct CorrectionRefusal {
  std::string name;
  FrameSetError error;
};

// Checks the form of the four strings; the first malformed one is refused.
std::variant<HandCorrections, CorrectionRefusal> parse_corrections(const FixStringEntries& entries);

// The first correction that names a frame a project of `frame_count` frames does not have.
std::optional<CorrectionRefusal> find_correction_beyond(const HandCorrections& corrections,
                                                        std::size_t frame_count);

// A project's frames as playback sends them: a discard-set frame has that hand emptied (sent as
// not found); a keep-set frame sends no message for that hand, so the receiver keeps the hand of
// the frame before.
struct CorrectedFrames {
  FrameRecords records;
  std::vector<bool> lh_is_send_data;
  std::vector<bool> rh_is_send_data;
};

// Applies corrections already checked against the frames (find_correction_beyond).
CorrectedFrames apply_corrections(FrameRecords frames, const HandCorrections& corrections);

}  // namespace orvane::projects
