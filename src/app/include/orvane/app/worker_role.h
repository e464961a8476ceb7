#pragma once

namespace orvane::app {

// Set in the environment of the worker processes of video processing; the process pool that
// starts them sets it, and the entry point hands such a process to its work.
inline constexpr const char* video_worker_environment_variable = "ORVANE_VIDEO_WORKER";

// True when this process was started as a worker of video processing.
bool is_video_worker_process();

}  // namespace orvane::app
