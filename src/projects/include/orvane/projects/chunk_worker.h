#pragma once

#include "orvane/diagnostics/diagnostics.h"
#include "orvane/projects/chunks.h"

namespace orvane::projects {

// Marks a process started as a chunk worker; its value is the descriptor of the channel on
// which the worker receives its job and returns its records. No command-line option is used.
inline constexpr const char* kWorkerChannelVariable = "ORVANE_CHUNK_WORKER_FD";
// The process id of the worker's parent, so that a worker whose parent is already gone ends.
inline constexpr const char* kWorkerParentVariable = "ORVANE_CHUNK_WORKER_PARENT";

// The first call of main() in every executable that processes videos. In a worker process it
// runs the job sent by the parent with `detect`, sends back the records (or the failure), and
// ends the process without returning: exit status 0 after success, 1 after a failure. The
// worker is killed when its parent dies, and ends at once when the parent is already gone. In
// any other process it returns at once. `detect` must be the same function the parent gives to
// process_video_in_parallel. A worker that cannot do its work says why on `diagnostics`.
void run_worker_if_requested(const DetectChunk& detect, diagnostics::Diagnostics& diagnostics =
                                                            diagnostics::standard_streams());

}  // namespace orvane::projects
