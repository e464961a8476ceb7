#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "orvane/vision/error.h"
#include "orvane/vision/image.h"
#include "orvane/vision/task_options.h"

namespace orvane::vision {

inline const char* running_mode_name(RunningMode mode) {
  switch (mode) {
    case RunningMode::IMAGE:
      return "IMAGE";
    case RunningMode::VIDEO:
      return "VIDEO";
    case RunningMode::LIVE_STREAM:
      return "LIVE_STREAM";
  }
  return "?";
}

// Checks the callback against the running mode, as MediaPipe does at creation.
template <typename Callback>
void check_callback(const std::string& task, RunningMode mode, const Callback& callback) {
  if (mode == RunningMode::LIVE_STREAM && !callback)
    throw Error(ErrorCode::kInvalidArgument, task + ": LIVE_STREAM mode needs a result_callback");
  if (mode != RunningMode::LIVE_STREAM && callback)
    throw Error(ErrorCode::kInvalidArgument, task + ": a result_callback is only allowed in " +
                                                 "LIVE_STREAM mode, not in " +
                                                 running_mode_name(mode));
}

// Runs one landmarker's frames in its running mode: mode and timestamp checks, and for
// LIVE_STREAM a thread of its own with MediaPipe's flow limiting (one frame in processing, one
// waiting; a newer frame replaces the waiting one, which is dropped without a callback).
// LIVE_STREAM fills one result in place frame after frame, so a steady stream allocates none.
template <typename Result>
class TaskRunner {
 public:
  // Fills `result` for the frame; it may hold an earlier frame's values, all to be overwritten.
  using Process = std::function<void(const Image&, int64_t timestamp_ms, Result& result)>;
  // The result lives until the callback returns.
  using Callback = std::function<void(const StatusOr<Result>&, const Image&, int64_t)>;

  TaskRunner(std::string task, RunningMode mode, Process process, Callback callback)
      : task_(std::move(task)),
        mode_(mode),
        process_(std::move(process)),
        callback_(std::move(callback)) {
    if (mode_ == RunningMode::LIVE_STREAM) worker_ = std::thread([this] { serve(); });
  }
  ~TaskRunner() { close(); }
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  Result run_image(const Image& image) {
    check_call("detect", RunningMode::IMAGE, image);
    // MediaPipe stamps still images itself, one second apart.
    image_timestamp_ms_ += 1000;
    return run(image, image_timestamp_ms_);
  }

  Result run_video(const Image& image, int64_t timestamp_ms) {
    check_call("detect_for_video", RunningMode::VIDEO, image);
    check_timestamp(timestamp_ms);
    return run(image, timestamp_ms);
  }

  void submit(const Image& image, int64_t timestamp_ms) {
    check_call("detect_async", RunningMode::LIVE_STREAM, image);
    std::lock_guard lock(mutex_);
    // Checked again under the queue's lock: a close() since check_call must not leave a frame
    // behind that no thread will answer.
    if (closed_) throw closed_error("detect_async");
    check_timestamp(timestamp_ms);
    waiting_.emplace(image, timestamp_ms);
    wake_.notify_one();
  }

  // Finishes the frame in processing (and the one waiting), then stops the thread.
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      wake_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
  }

 private:
  void check_call(const char* call, RunningMode needed, const Image& image) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) throw closed_error(call);
    }
    if (mode_ != needed)
      throw Error(ErrorCode::kFailedPrecondition,
                  task_ + ": " + call + "() needs running mode " + running_mode_name(needed) +
                      ", but this landmarker runs in " + running_mode_name(mode_) + " mode");
    if (image.empty())
      throw Error(ErrorCode::kInvalidArgument, task_ + ": " + call + "() got an empty image (" +
                                                   std::to_string(image.width()) + " x " +
                                                   std::to_string(image.height()) + ")");
  }

  Error closed_error(const char* call) const {
    return Error(ErrorCode::kFailedPrecondition, task_ + ": " + call + "() after close()");
  }

  void check_timestamp(int64_t timestamp_ms) {
    if (last_timestamp_ms_ && timestamp_ms <= *last_timestamp_ms_)
      throw Error(ErrorCode::kInvalidArgument, task_ + ": timestamp " +
                                                   std::to_string(timestamp_ms) +
                                                   " ms is not greater than the previous frame's " +
                                                   std::to_string(*last_timestamp_ms_) + " ms");
    last_timestamp_ms_ = timestamp_ms;
  }

  void serve() {
    for (;;) {
      std::pair<Image, int64_t> frame;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closed_ || waiting_.has_value(); });
        if (!waiting_) return;
        frame = std::move(*waiting_);
        waiting_.reset();
      }
      deliver(frame.first, frame.second);
    }
  }

  // A frame's failure is an Error in every mode; one from below (the network runtime, OpenCV)
  // becomes kInternal naming the task and the frame.
  Result run(const Image& image, int64_t timestamp_ms) {
    Result result{};
    run(image, timestamp_ms, result);
    return result;
  }

  void run(const Image& image, int64_t timestamp_ms, Result& result) {
    try {
      process_(image, timestamp_ms, result);
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw Error(ErrorCode::kInternal,
                  task_ + ": frame at " + std::to_string(timestamp_ms) + " ms failed: " + e.what());
    }
  }

  void deliver(const Image& image, int64_t timestamp_ms) {
    try {
      run(image, timestamp_ms, live_result_.value_to_fill());
    } catch (const Error& e) {
      live_result_ = e;
    }
    try {
      callback_(live_result_, image, timestamp_ms);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: result_callback threw at %lld ms: %s\n", task_.c_str(),
                   static_cast<long long>(timestamp_ms), e.what());
    }
  }

  const std::string task_;
  const RunningMode mode_;
  const Process process_;
  const Callback callback_;
  int64_t image_timestamp_ms_ = -1000;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool closed_ = false;
  std::optional<int64_t> last_timestamp_ms_;
  std::optional<std::pair<Image, int64_t>> waiting_;
  StatusOr<Result> live_result_{Result{}};
  std::thread worker_;
};

}  // namespace orvane::vision
