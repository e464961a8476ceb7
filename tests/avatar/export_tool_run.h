#pragma once

// Running the build's tools on clips of the test videos, and the frames playback would send
// for a processed project: for the tests of orvane-export and its outputs.

#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/stream_values.h"
#include "orvane/projects/project_data.h"
#include "test_paths.h"

#include <opencv2/videoio.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::avatar::export_test {

struct ToolRun {
  int exit_status = -1;
  std::string output;  // standard output and standard error
};

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a tool of the build through the shell; `prefix` goes before it (limits, traps). A tool
// still running after a minute is ended, so that one waiting forever fails its test.
inline ToolRun run_tool(const std::string& tool, const std::string& arguments,
                        const std::filesystem::path& scratch, const std::string& prefix = "") {
  const std::filesystem::path log = scratch / "log.txt";
  const std::string command = prefix + "exec timeout 60 " +
                              quoted(orvane::test::executable_dir() / tool) + " " + arguments +
                              " > " + quoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(log)};
}

// The first frames of the 5 fps squats video, a person in each, as a short clip to process.
inline std::filesystem::path squats_clip(const std::filesystem::path& folder, int frames) {
  const std::filesystem::path clip = folder / "squats.avi";
  cv::VideoCapture source((orvane::test::testdata_dir() / "media" / "fullbody_squats.mp4").string(),
                          cv::CAP_FFMPEG);
  const cv::Size size(static_cast<int>(source.get(cv::CAP_PROP_FRAME_WIDTH)),
                      static_cast<int>(source.get(cv::CAP_PROP_FRAME_HEIGHT)));
  cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         source.get(cv::CAP_PROP_FPS), size);
  cv::Mat frame;
  for (int i = 0; i < frames && source.read(frame); ++i) writer.write(frame);
  return clip;
}

// orvane-process run on the squats video's first `frames` frames, making `project`.
inline ToolRun process_squats(const std::filesystem::path& scratch, int frames,
                              const std::filesystem::path& project) {
  return run_tool("orvane-process", quoted(squats_clip(scratch, frames)) + " " + quoted(project),
                  scratch);
}

inline std::vector<float> floats(const std::vector<double>& values) {
  return {values.begin(), values.end()};
}

// What a receiver makes of playback's messages, from the corrections' description: a
// discarded hand is sent as not found, a kept hand is not sent and so stays as it was.
inline std::vector<MotionFrame> frames_as_played(const projects::FrameRecords& records, double fps,
                                                 const std::set<std::size_t>& discard_left = {},
                                                 const std::set<std::size_t>& keep_right = {}) {
  std::vector<MotionFrame> frames;
  MotionFrame frame;
  frame.view = PictureView::camera;  // playback frames come from a video, never flipped
  for (std::size_t i = 0; i < records.size(); ++i) {
    const projects::FrameRecord& record = records[i];
    frame.time_seconds = static_cast<double>(i) / fps;
    frame.y_scale = record.y_scale;
    set_pose_values(frame, floats(record.pose_full));
    set_face_values(frame, floats(record.face_lm));
    set_blendshape_values(frame, floats(record.blendshapes));
    set_hand_values(frame.left_hand,
                    discard_left.contains(i) ? std::vector<float>{} : floats(record.lh));
    if (!keep_right.contains(i)) set_hand_values(frame.right_hand, floats(record.rh));
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace orvane::avatar::export_test
