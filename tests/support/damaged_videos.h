#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_paths.h"

// Damaged copies of a real video, made at test time in a test's folder.
namespace orvane::test {

// 65 frames at 5 per second, 360 x 640, H.264 in MP4 with an exact frame count.
inline std::filesystem::path squats_video() {
  return testdata_dir() / "media" / "fullbody_squats.mp4";
}

inline std::vector<char> file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::filesystem::path write_bytes(const std::filesystem::path& path,
                                         const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// 16 KiB in the middle of the file overwritten: FFmpeg decodes 63 of the 65 frames.
inline std::filesystem::path corrupted_squats(const std::filesystem::path& folder) {
  std::vector<char> bytes = file_bytes(squats_video());
  constexpr std::size_t kDamagedBytes = 16 * 1024;
  const std::size_t middle = bytes.size() / 2;
  for (std::size_t i = 0; i < kDamagedBytes; ++i) bytes[middle + i] = char(0x5a);
  return write_bytes(folder / "corrupted.mp4", bytes);
}

// The first half of the file, header and all: FFmpeg decodes 28 of the 65 frames it lists.
inline std::filesystem::path truncated_squats(const std::filesystem::path& folder) {
  std::vector<char> bytes = file_bytes(squats_video());
  bytes.resize(bytes.size() / 2);
  return write_bytes(folder / "truncated.mp4", bytes);
}

// The 65 frames re-encoded into Matroska at a variable rate: the first 30 five per second, the
// rest twenty per second. Matroska keeps no frame count, so OpenCV estimates it from the
// duration and the starting rate: 40.
inline std::filesystem::path variable_rate_squats(const std::filesystem::path& folder) {
  const auto path = folder / "variable_rate.mkv";
  const std::string command =
      "ffmpeg -v error -y -i '" + squats_video().string() +
      "' -vf \"setpts='if(lt(N,30),N*0.2/TB,(6+(N-30)*0.05)/TB)'\" -fps_mode passthrough "
      "-enc_time_base 1/1000 -c:v libx264 -pix_fmt yuv420p '" +
      path.string() + "'";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("cannot make a variable-rate video with: " + command);
  return path;
}

}  // namespace orvane::test
