/*
 * Reads and rewrites the two small text files that remember the camera choice and the Hide Webcam
 * switch. Reading loads a whole file, splits it into lines and takes each value by its position,
 * while saving writes the same positions again. The line order and the exact word "True" are
 * therefore shared by both directions and must change together.
 */
#include "orvane/app/settings_files.h"

#include "orvane/app/capture_backend.h"
#include "orvane/files/regular_file.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

// Marks the line that names a video file standing in for the camera.
constexpr std::string_view kVideoFilePrefix = "video_file=";

// A few short lines each; anything larger is not one of these files.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// A refused file becomes an empty result, which the callers treat like an absent one; other
// exceptions pass through.
std::optional<std::string> read_whole_file(const fs::path& file) {
  try {
    return files::read_regular_file(file, kMaxSettingsFileBytes);
  } catch (const files::FileRefused&) {
    return std::nullopt;
  }
}

bool is_line_break(char c) {
  // The ASCII line boundaries of universal line splitting: LF, CR, VT, FF, FS, GS, RS.
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' ||
         c == '\x1e';
}

// Splits at any line ending; a final line ending does not start an empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (!is_line_break(text[at])) {
      ++at;
      continue;
    }
    lines.push_back(text.substr(start, at - start));
    // CR LF counts as one break: "0\r\n640 x 360" gives two lines. Taken as two breaks it would
    // add an empty line between them and shift the later positions.
    const bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
    at += crlf ? 2 : 1;
    start = at;
  }
  // Keeps a last line without a line end, which is how write_hide_webcam_file leaves its single
  // word.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::optional<int> parse_camera_index(const std::string& line) {
  if (line.empty()) return std::nullopt;
  // from_chars alone would accept "-1" and would read "2x" as 2 with a rest, so everything but
  // digits is refused first.
  for (const char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  // The digits may still exceed an int: "99999999999" is reported as out of range and gives no
  // index.
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

}  // namespace

void apply_selected_camera_file(const fs::path& file, CapAnyBackend cap_any_backend,
                                CameraSelection& selection) {
  const auto content = read_whole_file(file);
  if (!content) return;
  const auto lines = split_lines(*content);
  if (lines.size() < 2) return;
  // A first line that is not an index keeps the present webcam_id, and the remaining lines still
  // apply.
  if (const auto index = parse_camera_index(lines[0])) selection.webcam_id = *index;
  selection.current_resolution = lines[1];
  // Any other name on this line leaves the backend already in the selection.
  if (lines.size() >= 3 && lines[2] == "CAP_ANY" && cap_any_backend == CapAnyBackend::kAvailable) {
    selection.capture_api_backends = cap_any();
  }
  if (lines.size() >= 5) {
    // Only the exact "True" switches a flip on; "true" or an empty line switches it off.
    selection.flip_h = lines[3] == "True";
    selection.flip_v = lines[4] == "True";
  }
  if (lines.size() >= 6 && lines[5].starts_with(kVideoFilePrefix)) {
    // Cuts just the prefix, so a path that contains "=" stays whole. With nothing after the prefix
    // the path is empty, which selects the camera.
    selection.video_file = lines[5].substr(kVideoFilePrefix.size());
  }
}

void save_selected_camera_file(const fs::path& file, const CameraSelection& selection,
                               diagnostics::Diagnostics& diagnostics) {
  // Binary mode keeps each line end a single LF on Windows too.
  std::ofstream stream(file, std::ios::out | std::ios::trunc | std::ios::binary);
  if (stream) {
    stream << selection.webcam_id << '\n'
           << selection.current_resolution << '\n'
           << backend_name(selection.capture_api_backends) << '\n'
           << (selection.flip_h ? "True" : "False") << '\n'
           << (selection.flip_v ? "True" : "False") << '\n';
    // The video line comes last so that the five lines before it keep their positions.
    if (!selection.video_file.empty())
      stream << kVideoFilePrefix << selection.video_file.string() << '\n';
    // Closing writes out what is still buffered, so a late write failure shows in the check below,
    // along with a failed open.
    stream.close();
  }
  if (!stream) {
    diagnostics.error("Save selected_camera.txt failed: cannot write " + file.string() + ": " +
                      std::generic_category().message(errno));
  }
}

bool read_hide_webcam_file(const fs::path& file) {
  const auto content = read_whole_file(file);
  if (!content) return false;
  const auto lines = split_lines(*content);
  // An empty file yields no lines and counts as off.
  return !lines.empty() && lines[0] == "True";
}

void write_hide_webcam_file(const fs::path& file, bool hide_webcam) {
  std::ofstream stream(file, std::ios::out | std::ios::trunc | std::ios::binary);
  stream << (hide_webcam ? "True" : "False");
}

}  // namespace orvane::app
