#pragma once

#include "orvane/app/labels.h"
#include "orvane/projects/video_frames.h"

#include <string>

namespace orvane::window {

// The frames a processed video lacks, in the label table's language: frames that could not be
// decoded and where, and a stream that ends before its container's count. Empty when none is
// missing. The log keeps projects::describe_missing_frames, in English.
std::string missing_frames_text(const projects::VideoFrameCount& count, app::Labels& labels);

}  // namespace orvane::window
