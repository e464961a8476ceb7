#include "orvane/projects/video_info.h"

#include "orvane/files/regular_file.h"
#include "orvane/projects/atomic_file.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace orvane::projects {
namespace {

using Json = nlohmann::json;

// Five values and a file name; far more than any video's info needs.
constexpr std::size_t kMaxVideoInfoBytes = 1 << 20;

// Throws std::runtime_error saying what is wrong with the content.
VideoInfo parse_video_info(const std::string& text) {
  const Json json = Json::parse(text);
  if (!json.is_object()) throw std::runtime_error("not a JSON object");
  auto field = [&](const char* key) -> const Json& {
    auto found = json.find(key);
    if (found == json.end()) throw std::runtime_error(std::string("no \"") + key + "\"");
    return *found;
  };
  auto positive_integer = [&](const char* key) {
    const Json& value = field(key);
    if (!value.is_number_integer() || value.get<std::int64_t>() <= 0)
      throw std::runtime_error(std::string("\"") + key + "\" is not a positive whole number");
    return value.get<std::int64_t>();
  };
  VideoInfo info;
  if (!field("video").is_string()) throw std::runtime_error("\"video\" is not a string");
  info.video = field("video").get<std::string>();
  info.width = static_cast<int>(std::min<std::int64_t>(positive_integer("width"), INT32_MAX));
  info.height = static_cast<int>(std::min<std::int64_t>(positive_integer("height"), INT32_MAX));
  info.frame_count = positive_integer("frame_count");
  const Json& fps = field("fps");
  if (!fps.is_number() || !(fps.get<double>() > 0) || !std::isfinite(fps.get<double>()))
    throw std::runtime_error("\"fps\" is not a positive number");
  info.fps = fps.get<double>();
  return info;
}

}  // namespace

std::filesystem::path video_info_path(const std::filesystem::path& project_dir) {
  return project_dir / kVideoInfoFileName;
}

void write_video_info(const std::filesystem::path& project_dir, const VideoInfo& info) {
  const Json json = {{"video", info.video},
                     {"width", info.width},
                     {"height", info.height},
                     {"fps", info.fps},
                     {"frame_count", info.frame_count}};
  // A file name need not be UTF-8; JSON must be.
  const std::string text = json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
  write_file_atomically(video_info_path(project_dir), [&](FileSink& sink) { sink.write(text); });
}

std::optional<VideoInfo> read_video_info(const std::filesystem::path& project_dir,
                                         diagnostics::Diagnostics& diagnostics) {
  const std::filesystem::path path = video_info_path(project_dir);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  try {
    // Only a regular file of a sane size: a FIFO or a device would never end.
    return parse_video_info(files::read_regular_file(path, kMaxVideoInfoBytes));
  } catch (const std::exception& bad) {
    diagnostics.info("Ignoring " + path.string() + ": " + bad.what());
    return std::nullopt;
  }
}

double project_playback_fps(const std::filesystem::path& project_dir,
                            diagnostics::Diagnostics& diagnostics) {
  const auto info = read_video_info(project_dir, diagnostics);
  return info ? info->fps : kDefaultPlaybackFps;
}

}  // namespace orvane::projects
