// Feeds arbitrary text to the project data reader. A ProjectDataError naming the text is a
// correct answer; records it accepts must have lists of an allowed length and must come back
// unchanged after being written and read again. Anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/projects/project_data.h"

namespace {

using orvane::projects::FrameRecord;

bool empty_or(const std::vector<double>& list, std::size_t full) {
  return list.empty() || list.size() == full;
}

bool lengths_allowed(const FrameRecord& r) {
  return empty_or(r.face_lm, orvane::projects::kFaceValues) &&
         empty_or(r.pose_full, orvane::projects::kPoseValues) &&
         empty_or(r.lh, orvane::projects::kHandValues) &&
         empty_or(r.rh, orvane::projects::kHandValues);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvane::projects::FrameRecords records;
  try {
    records = orvane::projects::read_project_data(text, "fuzz.json");
  } catch (const orvane::projects::ProjectDataError& e) {
    if (std::string_view(e.what()).find("fuzz.json") == std::string_view::npos) std::abort();
    return 0;
  }
  for (const FrameRecord& r : records)
    if (!lengths_allowed(r)) std::abort();
  const std::string written = orvane::projects::encode_project_data(records);
  if (orvane::projects::read_project_data(written, "fuzz.json rewritten") != records) std::abort();
  return 0;
}
