#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_detection.h"
#include "frame_picture.h"
#include "offline_landmarkers.h"
#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_frames.h"
#include "orvane/tracking/mp_image.h"
#include "stage_queue.h"

namespace orvane::offline {
namespace {

struct OpenedVideo {
  explicit OpenedVideo(const std::filesystem::path& video_path) : frames(video_path) {}
  projects::VideoFrameReader frames;
  int width = 0;
  int height = 0;
  double fps = 0;
};

OpenedVideo open_video(const std::filesystem::path& video_path) {
  OpenedVideo video(video_path);
  if (!video.frames.is_open())
    throw projects::VideoError("cannot open video " + video_path.string());
  video.width = static_cast<int>(video.frames.property(cv::CAP_PROP_FRAME_WIDTH));
  video.height = static_cast<int>(video.frames.property(cv::CAP_PROP_FRAME_HEIGHT));
  video.fps = video.frames.property(cv::CAP_PROP_FPS);
  // The picture ratio and the timestamp step are computed from these.
  if (video.width <= 0 || video.height <= 0 || !(video.fps > 0) || !std::isfinite(video.fps))
    throw projects::VideoError("video " + video_path.string() + " reports width " +
                               std::to_string(video.width) + ", height " +
                               std::to_string(video.height) + " and frame rate " +
                               std::to_string(video.fps) + "; it cannot be detected");
  return video;
}

bool read_frame(projects::VideoFrameReader& frames, cv::Mat& frame, StageTimes* stage_times) {
  StageClock clock(stage_times ? &stage_times->decoding : nullptr);
  return frames.read(frame);
}

bool skip_frame(projects::VideoFrameReader& frames, StageTimes* stage_times) {
  StageClock clock(stage_times ? &stage_times->decoding : nullptr);
  return frames.grab();
}

std::string frame_context(const std::filesystem::path& video_path, std::int64_t frame) {
  return "video " + video_path.string() + ", frame " + std::to_string(frame);
}

// Frames waiting between two steps: enough to even out the steps' uneven times, few enough that
// the frames in flight stay a handful of full-size pictures.
constexpr std::size_t kFramesBetweenSteps = 2;

// One frame on its way through the pipeline, owned by one step at a time.
struct PipelineFrame {
  std::int64_t number = 0;  // counted from the start of the file
  std::int64_t timestamp_ms = 0;
  bool recorded = false;
  cv::Mat pixels;       // BGR as decoded; the picture is drawn on it
  vision::Image image;  // the pose model's RGB image, dropped after the pose step
  FrameDetection detection;
  tracking::FrameCrops crops;  // views into `pixels`, dropped after the face step
};
using FrameQueue = StageQueue<PipelineFrame>;

// Closes a step's queues however it ends, so that the steps before it stop at their next frame
// and the ones after it once they have finished the frames already passed on.
class ClosedOnExit {
 public:
  ClosedOnExit(FrameQueue* in, FrameQueue& out) : in_(in), out_(out) {}
  ~ClosedOnExit() {
    if (in_) in_->close();
    out_.close();
  }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  FrameQueue* in_;
  FrameQueue& out_;
};

// What the decoding step reads: the frames from the first one to detect on, the pre-buffer's
// first, with their timestamps from 0.
struct DecodePlan {
  std::int64_t first_frame = 0;
  std::int64_t frames = 0;
  std::int64_t pre_buffer_frames = 0;
  double timestamp_step_ms = 0;
};

void decode_frames(projects::VideoFrameReader& reader, const DecodePlan& plan,
                   const std::filesystem::path& video_path, FrameQueue& out,
                   StageTimes* stage_times) {
  const ClosedOnExit closer(nullptr, out);
  double timestamp = 0;
  for (std::int64_t i = 0; i < plan.frames; ++i) {
    PipelineFrame frame;
    if (!read_frame(reader, frame.pixels, stage_times)) return;
    frame.number = plan.first_frame + i;
    frame.timestamp_ms = static_cast<std::int64_t>(timestamp);
    frame.recorded = i >= plan.pre_buffer_frames;
    try {
      StageClock clock(stage_times ? &stage_times->conversion : nullptr);
      frame.image = tracking::opencv_to_mp_image(frame.pixels);
    } catch (const std::exception& error) {
      throw OfflineDetectionError(frame_context(video_path, frame.number) + ": " + error.what());
    }
    if (!out.push(std::move(frame))) return;
    timestamp += plan.timestamp_step_ms;
  }
}

// Runs `step` on every frame from `in`, in order, and passes each on to `out`.
template <typename Step>
void run_step(FrameQueue& in, FrameQueue& out, const std::filesystem::path& video_path,
              const Step& step) {
  const ClosedOnExit closer(&in, out);
  while (std::optional<PipelineFrame> frame = in.pop()) {
    try {
      step(*frame);
    } catch (const std::exception& error) {
      throw OfflineDetectionError(frame_context(video_path, frame->number) + ": " + error.what());
    }
    if (!out.push(std::move(*frame))) return;
  }
}

// Opened once; the threads waiting on it then go on. Opening again does nothing.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Opens the gate however the scope ends.
class OpenedOnExit {
 public:
  explicit OpenedOnExit(Gate& gate) : gate_(gate) {}
  ~OpenedOnExit() { gate_.open(); }
  OpenedOnExit(const OpenedOnExit&) = delete;
  OpenedOnExit& operator=(const OpenedOnExit&) = delete;

 private:
  Gate& gate_;
};

// Blocks up to this size come from the heap, not from mappings of their own: a full-size frame
// is allocated and freed several times per frame, and a fresh mapping is faulted in again page
// by page each time.
constexpr int kHeapBlockBytes = 32 << 20;
// Free memory the heap keeps at its top rather than handing back, for the next frames. What
// loading the networks frees is handed back on purpose, below.
constexpr int kHeapKeptBytes = 128 << 20;

// Hands the heap that loading networks freed (their weights as stored, before XNNPACK packed
// them) back to the system; it lies between the networks' packed weights, where the heap's top
// cannot shrink.
void return_freed_heap() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

// The pose step sets the pipeline's pace, and its helper thread (started by the pose step, so at
// its priority) takes its tasks whenever a processor is free; the decoding, hand and face steps
// give way to both (whole runs about 2 % faster: 6.22 s against 6.35, faster in 6 of 6
// alternated pairs). A positive nice value needs no privileges; on failure the step keeps its
// priority, which is only slower.
constexpr int kBelowPoseNice = 5;

void give_way_to_pose() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBelowPoseNice);
}

// A thread of the pipeline. What it throws is kept, and read only after join().
class StepThread {
 public:
  template <typename Body>
  explicit StepThread(Body body)
      : thread_([this, body = std::move(body)] {
          try {
            body();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  ~StepThread() { join(); }
  StepThread(const StepThread&) = delete;
  StepThread& operator=(const StepThread&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  const std::exception_ptr& failure() const { return failure_; }

 private:
  std::exception_ptr failure_;
  std::thread thread_;
};

// Decoding, pose, hands and face each on a thread of their own, every landmarker created, run
// and closed on one thread only, so that while the caller writes a frame's picture the next
// frames are in the networks: the pose of frame n + 1 needs only the pose landmarker's tracking
// of frame n, the hands and face of frame n only its pose. The hand and face landmarkers are
// created once the pose landmarker is, while the pose step starts on the first frames: the heavy
// pose network briefly holds its weights twice while it loads, and the others then take the
// room it freed rather than adding to that peak. Frames leave in order through `detected()`.
class DetectionPipeline {
 public:
  DetectionPipeline(projects::VideoFrameReader& reader, const DecodePlan& plan,
                    const tracking::ModelFiles& model_files, int num_threads,
                    const std::filesystem::path& video_path, double y_scale,
                    StageTimes* stage_times) {
    // A thread that cannot start must not leave the started ones waiting on their queues.
    try {
      decoder_.emplace([this, &reader, plan, &video_path, stage_times] {
        give_way_to_pose();
        decode_frames(reader, plan, video_path, decoded_, stage_times);
      });
      pose_.emplace([this, &model_files, num_threads, &video_path, y_scale, stage_times] {
        const ClosedOnExit closer(&decoded_, posed_);
        OfflineLandmarkers landmarkers = [&] {
          const OpenedOnExit opener(pose_loaded_);
          return create_pose_landmarker(model_files, num_threads);
        }();
        return_freed_heap();
        run_step(decoded_, posed_, video_path, [&](PipelineFrame& frame) {
          frame.detection =
              detect_pose(landmarkers, frame.image, frame.timestamp_ms, y_scale, stage_times);
          frame.image = {};
          frame.crops = cut_crops(frame.detection, frame.pixels);
        });
      });
      hands_.emplace([this, &model_files, num_threads, &video_path, stage_times] {
        const ClosedOnExit closer(&posed_, with_hands_);
        give_way_to_pose();
        pose_loaded_.wait();
        OfflineLandmarkers landmarkers = create_hand_landmarkers(model_files, num_threads);
        return_freed_heap();
        run_step(posed_, with_hands_, video_path, [&](PipelineFrame& frame) {
          detect_frame_hands(landmarkers, frame.timestamp_ms, frame.crops, frame.detection,
                             stage_times);
        });
      });
      face_.emplace([this, &model_files, num_threads, &video_path, y_scale, stage_times] {
        const ClosedOnExit closer(&with_hands_, detected_);
        give_way_to_pose();
        pose_loaded_.wait();
        OfflineLandmarkers landmarkers = create_face_landmarker(model_files, num_threads);
        return_freed_heap();
        run_step(with_hands_, detected_, video_path, [&](PipelineFrame& frame) {
          detect_frame_face(landmarkers, frame.timestamp_ms, frame.crops, y_scale, frame.detection,
                            stage_times);
          frame.crops = {};
        });
      });
    } catch (...) {
      close_queues();
      join();
      throw;
    }
  }

  // Stops every step at its next frame and waits for all of them.
  ~DetectionPipeline() {
    close_queues();
    join();
  }
  DetectionPipeline(const DetectionPipeline&) = delete;
  DetectionPipeline& operator=(const DetectionPipeline&) = delete;

  FrameQueue& detected() { return detected_; }

  // After the last frame: waits for the steps and raises the failure of the latest step that
  // failed, which names the earliest frame (a step only sees frames the earlier ones passed).
  void finish() {
    join();
    for (const auto* step : {&face_, &hands_, &pose_, &decoder_})
      if ((*step)->failure()) std::rethrow_exception((*step)->failure());
  }

 private:
  // Also lets steps still waiting to load go on, to find their queues closed.
  void close_queues() {
    for (FrameQueue* queue : {&decoded_, &posed_, &with_hands_, &detected_}) queue->close();
    pose_loaded_.open();
  }
  void join() {
    for (auto* step : {&decoder_, &pose_, &hands_, &face_})
      if (*step) (*step)->join();
  }

  FrameQueue decoded_{kFramesBetweenSteps};
  FrameQueue posed_{kFramesBetweenSteps};
  FrameQueue with_hands_{kFramesBetweenSteps};
  FrameQueue detected_{kFramesBetweenSteps};
  Gate pose_loaded_;
  std::optional<StepThread> decoder_;
  std::optional<StepThread> pose_;
  std::optional<StepThread> hands_;
  std::optional<StepThread> face_;
};

}  // namespace

projects::FrameRecords process_video(const tracking::ModelFiles& model_files,
                                     const std::filesystem::path& video_path,
                                     const std::filesystem::path& output_dir,
                                     std::int64_t start_frame, std::int64_t last_frame,
                                     const projects::ProgressCallback& progress,
                                     const OfflineDetectionOptions& options) {
  projects::FrameRecords records;
  if (start_frame >= last_frame) {
    if (options.stream_count) *options.stream_count = projects::count_video_frames(video_path);
    return records;
  }
  StageTimes* const stage_times = options.stage_times;

  OpenedVideo video = open_video(video_path);
  const std::int64_t n = last_frame - start_frame;
  const double y_scale = static_cast<double>(video.height) / video.width;
  const std::int64_t first_decoded = std::max<std::int64_t>(start_frame - NUM_PRE_BUFFER_FRAMES, 0);
  const std::int64_t pre_buffer_frames = start_frame - first_decoded;

  const auto count_the_rest = [&] {
    if (options.stream_count) *options.stream_count = video.frames.count_to_end();
  };
  // Frames are counted from the start of the file, never sought: positions by frame number are
  // unreliable in compressed streams. Frames that cannot be decoded take no number.
  for (std::int64_t frame_number = 0; frame_number < first_decoded; ++frame_number)
    if (!skip_frame(video.frames, stage_times)) {
      count_the_rest();
      return records;
    }

  const DecodePlan plan{first_decoded, pre_buffer_frames + n, pre_buffer_frames,
                        1000.0 / video.fps};
  DetectionPipeline pipeline(video.frames, plan, model_files, options.num_threads, video_path,
                             y_scale, stage_times);
  while (std::optional<PipelineFrame> frame = pipeline.detected().pop()) {
    if (!frame->recorded) continue;
    try {
      {
        StageClock clock(stage_times ? &stage_times->drawing : nullptr);
        draw_frame_detection(frame->pixels, frame->detection);
      }
      write_frame_picture(
          frame->pixels,
          projects::picture_path(output_dir, static_cast<std::size_t>(frame->number)), stage_times);
    } catch (const std::exception& error) {
      throw OfflineDetectionError(frame_context(video_path, frame->number) + ": " + error.what());
    }
    // Only now: drawing reads the record's hand lists to tell which hands were recorded.
    records.push_back(std::move(frame->detection.record));
    if (progress) progress(static_cast<double>(records.size() - 1) / n * 100.0);
  }
  pipeline.finish();
  count_the_rest();
  return records;
}

void set_up_heap() {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
  ::mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
#endif
}

int landmarker_threads(unsigned logical_processors, unsigned hardware_processors) {
  const unsigned processes = std::max(logical_processors / 2, 1u);
  // A process's pipeline keeps two processors busy with networks running at the same time.
  return static_cast<int>(std::max(hardware_processors / processes / 2, 1u));
}

}  // namespace orvane::offline
