#pragma once

#include "orvane/projects/frame_record.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::projects {

// data.json that is not valid project data, or that cannot be read or written. The message
// names the file and, for bad content, the first bad record.
class ProjectDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The records as one line of JSON: an array of objects with the keys y_scale, face_lm,
// blendshapes, pose_full, lh, rh in this order. Every number reads back as the same 64-bit
// value. Throws ProjectDataError for a value JSON cannot hold (NaN, infinity), naming the
// frame and key.
std::string encode_project_data(const FrameRecords& records);

// Writes the same text to `path` through a temporary file in the same folder that is renamed
// over the old file only when complete, so a failure (bad value, full disk) leaves the
// previous file as it was.
void write_project_data_file(const std::filesystem::path& path, const FrameRecords& records);

// Reads project data from JSON text. `source` names the text in error messages. A UTF-8 byte
// order mark at the start is skipped (editors add it); UTF-16 is refused naming its mark. Refuses
// text that is not JSON, a record missing one of the six keys, a list of another non-zero length
// than its full length, and anything other than a number where one belongs.
FrameRecords read_project_data(std::string_view json, std::string_view source);

// Reads `path` in pieces, so memory holds the records and not the whole text. A path that is
// not a regular file (a folder, a FIFO, a device) is refused with ProjectDataError.
FrameRecords read_project_data_file(const std::filesystem::path& path);

}  // namespace orvane::projects
