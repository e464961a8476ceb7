#include "project_export.h"

#include "orvane/avatar/bvh_writer.h"
#include "orvane/avatar/calibration.h"
#include "orvane/avatar/clip_smoothing.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/stream_values.h"
#include "orvane/avatar/vrma_writer.h"
#include "orvane/files/regular_file.h"
#include "orvane/projects/abandoned_files.h"
#include "orvane/projects/corrections.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"
#include "tool_arguments.h"

#include <unistd.h>

#include <cctype>
#include <span>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace orvane::export_tool {
namespace {

namespace fs = std::filesystem;

// As many as the system itself follows when it opens a path.
constexpr int kMaxLinksFollowed = 40;

void check_is_project(const fs::path& project_dir) {
  std::error_code error;
  if (!fs::is_directory(project_dir, error))
    throw ExportError(project_dir.string() + " is not a folder");
  const fs::path data = projects::data_file_path(project_dir);
  if (!fs::exists(fs::symlink_status(data, error)))
    throw ExportError(project_dir.string() + " is not a processed project: it has no " +
                      projects::kDataFileName);
  // The reason a data.json that is there cannot be read, in the words playback uses.
  try {
    ::close(files::open_regular_file(data));
  } catch (const files::FileRefused& refused) {
    throw ExportError(project_dir.string() + " is not a processed project: cannot read " +
                      data.string() + ": " + refused.what());
  }
}

std::string rate_range_text() {
  return "from " + std::to_string(static_cast<int>(kMinExportFps)) + " to " +
         std::to_string(static_cast<int>(kMaxExportFps)) + " fps";
}

double frame_rate(const fs::path& project_dir, std::optional<double> fps) {
  if (fps) {
    if (!is_export_frame_rate(*fps))
      throw ExportError("the frame rate must be " + rate_range_text());
    return *fps;
  }
  const auto info = projects::read_video_info(project_dir);
  if (!info)
    throw ExportError(project_dir.string() + " does not record its video's frame rate (no valid " +
                      projects::kVideoInfoFileName + "; process the video again, or give --fps)");
  if (!is_export_frame_rate(info->fps)) {
    std::ostringstream rate;
    rate << info->fps;
    throw ExportError(projects::video_info_path(project_dir).string() + " gives " + rate.str() +
                      " fps; an export's rate is " + rate_range_text() + " (give --fps)");
  }
  return info->fps;
}

// The file that writing `path` means: the end of its chain of symbolic links, so that a link
// stays a link and the file it leads to is replaced. Anything but a regular file is refused,
// as renaming over it would replace a device, a FIFO or a folder.
fs::path output_file(const fs::path& path) {
  fs::path file = path;
  for (int followed = 0;; ++followed) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::is_symlink(status)) {
      if (fs::exists(status) && !fs::is_regular_file(status))
        throw ExportError(file.string() + " is not a regular file; give the name of a file");
      return file;
    }
    if (followed == kMaxLinksFollowed)
      throw ExportError(path.string() + ": too many levels of symbolic links");
    const fs::path target = fs::read_symlink(file, error);
    if (error) throw ExportError("cannot read the link " + file.string() + ": " + error.message());
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
}

// BvhWriter writes beside the file, as "<name>.tmp-<pid>-<n>".
void remove_abandoned_temporaries(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  projects::remove_abandoned_entries(folder, file.filename().string() + ".tmp-");
}

projects::CorrectedFrames corrected_frames(const fs::path& project_dir) {
  const projects::FixStringEntries entries = projects::read_fix_string_entries(project_dir);
  auto parsed = projects::parse_corrections(entries);
  std::optional<projects::CorrectionRefusal> refusal;
  if (auto* refused = std::get_if<projects::CorrectionRefusal>(&parsed)) refusal = *refused;
  projects::FrameRecords records;
  try {
    records = projects::read_project_data_file(projects::data_file_path(project_dir));
  } catch (const projects::ProjectDataError& error) {
    throw ExportError(project_dir.string() + " is not a valid project: " + error.what());
  }
  if (records.empty()) throw ExportError(project_dir.string() + " has no frames");
  if (!refusal) {
    const auto& corrections = std::get<projects::HandCorrections>(parsed);
    refusal = projects::find_correction_beyond(corrections, records.size());
    if (!refusal) return projects::apply_corrections(std::move(records), corrections);
  }
  throw ExportError((project_dir / projects::kFixStringEntriesFileName).string() + ": " +
                    refusal->name + ": " + refusal->error.message());
}

std::vector<float> narrowed(const std::vector<double>& values) {
  return std::vector<float>(values.begin(), values.end());
}

// The frames a receiver assembles from playback's messages: every part as the record has it,
// except a hand whose frame keeps it, which stays as in the frame before.
std::vector<avatar::MotionFrame> motion_frames(projects::CorrectedFrames& corrected, double fps) {
  std::vector<avatar::MotionFrame> frames(corrected.records.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    projects::FrameRecord& record = corrected.records[i];
    avatar::MotionFrame& frame = frames[i];
    if (i > 0) {
      frame.left_hand = frames[i - 1].left_hand;
      frame.right_hand = frames[i - 1].right_hand;
    }
    frame.time_seconds = static_cast<double>(i) / fps;
    frame.y_scale = record.y_scale;
    frame.view = avatar::PictureView::camera;  // projects come from videos, never flipped
    try {
      avatar::set_pose_values(frame, narrowed(record.pose_full));
      avatar::set_face_values(frame, narrowed(record.face_lm));
      avatar::set_blendshape_values(frame, narrowed(record.blendshapes));
      if (corrected.lh_is_send_data[i])
        avatar::set_hand_values(frame.left_hand, narrowed(record.lh));
      if (corrected.rh_is_send_data[i])
        avatar::set_hand_values(frame.right_hand, narrowed(record.rh));
    } catch (const avatar::StreamValueError& error) {
      throw ExportError("frame " + std::to_string(i) + ": " + error.what());
    }
    record = {};  // the frames replace the records, so memory holds one copy
  }
  return frames;
}

// The person as the chosen frames show them.
avatar::Calibration calibration(const std::vector<avatar::MotionFrame>& frames, FrameRange range) {
  if (range.last >= frames.size())
    throw ExportError("--calibrate-frames " + std::to_string(range.first) + "-" +
                      std::to_string(range.last) + ": the project's frames are 0-" +
                      std::to_string(frames.size() - 1));
  return avatar::calibrate(std::span(frames).subspan(range.first, range.last - range.first + 1));
}

template <typename Writer, typename WriteError>
void write_motion(const fs::path& file, const std::vector<avatar::MotionFrame>& frames, double rate,
                  Smoothing smoothing, const std::optional<avatar::Calibration>& person) {
  // Without a calibration, the bones of the whole clip and the face as solved.
  const auto finish = [&](avatar::HumanoidPose& pose) {
    if (person) avatar::apply_resting_face(pose, person->resting_face);
  };
  try {
    const avatar::Skeleton skeleton = person ? person->skeleton : avatar::measure_skeleton(frames);
    Writer writer(file, skeleton, rate);
    avatar::SolverOptions options;
    options.smoothing.enabled = smoothing == Smoothing::live;
    avatar::HumanoidSolver solver(options);
    solver.set_skeleton(skeleton);  // so the feet stand on the floor of the file's skeleton
    if (smoothing == Smoothing::clip) {
      std::vector<avatar::HumanoidPose> poses;
      poses.reserve(frames.size());
      for (const avatar::MotionFrame& frame : frames) {
        poses.push_back(solver.solve(frame));
        finish(poses.back());
      }
      avatar::smooth_clip(poses, rate);
      for (const avatar::HumanoidPose& pose : poses) writer.write_frame(pose);
    } else {
      for (const avatar::MotionFrame& frame : frames) {
        avatar::HumanoidPose pose = solver.solve(frame);
        finish(pose);
        writer.write_frame(pose);
      }
    }
    writer.close();
  } catch (const WriteError& error) {
    throw ExportError(error.what());
  }
}

}  // namespace

std::optional<Smoothing> parse_smoothing(std::string_view name) {
  if (name == "clip") return Smoothing::clip;
  if (name == "live") return Smoothing::live;
  if (name == "off") return Smoothing::off;
  return std::nullopt;
}

std::optional<FrameRange> parse_frame_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = tools::parse_number<std::size_t>(text.substr(0, dash));
  const auto last = tools::parse_number<std::size_t>(text.substr(dash + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return FrameRange{*first, *last};
}

bool is_vrma_path(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".vrma";
}

ExportSummary export_project(const fs::path& project_dir, const fs::path& bvh_path,
                             std::optional<double> fps, Smoothing smoothing,
                             std::optional<FrameRange> calibration_frames) {
  check_is_project(project_dir);
  const double rate = frame_rate(project_dir, fps);
  const fs::path file = output_file(bvh_path);
  projects::CorrectedFrames corrected = corrected_frames(project_dir);
  const std::vector<avatar::MotionFrame> frames = motion_frames(corrected, rate);

  std::optional<avatar::Calibration> person;
  if (calibration_frames) person = calibration(frames, *calibration_frames);

  remove_abandoned_temporaries(file);
  if (is_vrma_path(bvh_path))
    write_motion<avatar::VrmaWriter, avatar::VrmaWriteError>(file, frames, rate, smoothing, person);
  else
    write_motion<avatar::BvhWriter, avatar::BvhWriteError>(file, frames, rate, smoothing, person);
  return {frames.size(), rate, file};
}

}  // namespace orvane::export_tool
