/*
 * Turns a video into one frame record per decoded picture by cutting it into ranges of frames and
 * running a detector on them. The calling thread handles chunk 0 through the supplied callback
 * while a pool thread drives the jobs for the other chunks, and the results are joined in chunk
 * order. A video that splits into a single chunk skips the pool and has its frames counted during
 * detection. The project entry point runs all this inside a staging folder and commits it once
 * both data files are written. A raised stop request takes precedence over other errors of a
 * running detector.
 */
#include "orvane/projects/parallel_processing.h"

#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"
#include "project_staging.h"
#include "worker_pool.h"

#include <opencv2/videoio.hpp>

#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>

namespace orvane::projects {
namespace {

// Chunk 0 is abandoned at its next frame once a worker has failed.
class ChunkAbandoned : public std::runtime_error {
 public:
  ChunkAbandoned() : std::runtime_error("abandoned after a worker failed") {}
};

// The pointer must not be null, since rethrowing an empty exception_ptr is undefined. Rethrowing
// is the portable way to reach the text of a stored exception.
std::string message_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Tells a pool that ended because chunk 0 failed and cancelled it from a pool that failed by
// itself; only the latter may be reported as the cause.
bool is_cancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const WorkersCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Element i must stay the record of frame i: a chunk that ended early may only be followed by
// chunks that returned nothing.
void check_records_line_up(const std::vector<Chunk>& chunks,
                           const std::vector<FrameRecords>& results) {
  // Takes the first chunk with too few records. With ranges 0-100, 100-200 and 200-300, sizes 100,
  // 80, 0 pass, but 100, 80, 100 throw: the record of frame 200 would land at element 180.
  std::optional<std::size_t> short_chunk;
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    if (short_chunk && !results[k].empty())
      throw ProcessingError(describe_chunk(*short_chunk, chunks[*short_chunk]) + " returned " +
                            std::to_string(results[*short_chunk].size()) +
                            " records, fewer than its frames, while " +
                            describe_chunk(k, chunks[k]) +
                            " returned records; they would not line up with their pictures");
    // An empty or reversed range has length 0, so it cannot become the short chunk.
    const auto length = std::max<std::int64_t>(chunks[k].last_frame - chunks[k].start_frame, 0);
    if (!short_chunk && static_cast<std::int64_t>(results[k].size()) < length) short_chunk = k;
  }
}

}  // namespace

VideoProperties probe_video(const std::filesystem::path& video_path) {
  cv::VideoCapture capture(video_path.string(), cv::CAP_FFMPEG);
  if (!capture.isOpened()) throw VideoError("cannot open video " + video_path.string());
  VideoProperties video;
  video.frame_count = static_cast<std::int64_t>(capture.get(cv::CAP_PROP_FRAME_COUNT));
  video.width = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
  video.height = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
  video.fps = capture.get(cv::CAP_PROP_FPS);
  // A still picture opens as a stream of one frame whose count the container does not know.
  if (video.frame_count < 0) {
    // A second successful grab proves that the stream holds more than one picture, so the missing
    // count is then reported as the problem instead of the file type.
    const bool single_frame = !(capture.grab() && capture.grab());
    if (single_frame)
      throw VideoError(video_path.string() +
                       " is a still picture, not a video; choose a video file");
    throw VideoError("video " + video_path.string() +
                     " reports no frame count; it cannot be processed");
  }
  // `!(fps > 0)` also catches NaN, for which every ordered comparison is false, and isfinite
  // catches infinity. A frame count of exactly 0 is refused here, as the branch above takes only
  // negative ones.
  if (video.width <= 0 || video.height <= 0 || !(video.fps > 0) || !std::isfinite(video.fps) ||
      video.frame_count <= 0)
    throw VideoError("video " + video_path.string() + " reports width " +
                     std::to_string(video.width) + ", height " + std::to_string(video.height) +
                     ", frame rate " + std::to_string(video.fps) + " and " +
                     std::to_string(video.frame_count) + " frames; it cannot be processed");
  return video;
}

// hardware_concurrency may return 0 when the number is unknown, so at least 1 is reported.
unsigned logical_processor_count() { return std::max(std::thread::hardware_concurrency(), 1u); }

namespace {

// The chunks' records joined in chunk order, once they are checked to line up.
ProcessedVideo joined(const std::vector<Chunk>& chunks, std::vector<FrameRecords>& results,
                      const VideoFrameCount& frames, const ProcessingOptions& options) {
  // Must come before the moves below, as it reads the sizes of the separate lists.
  check_records_line_up(chunks, results);
  // Needs at least one result. The lists in `results` are spent afterwards, so callers must not
  // read them again.
  FrameRecords all = std::move(results[0]);
  for (std::size_t k = 1; k < results.size(); ++k)
    all.insert(all.end(), std::make_move_iterator(results[k].begin()),
               std::make_move_iterator(results[k].end()));
  options.diagnostics->info("Parallel processing done: " + std::to_string(all.size()) +
                            " frame records");
  return {std::move(all), frames};
}

void log_frame_count(const VideoFrameCount& frames, const ProcessingOptions& options) {
  options.diagnostics->info("Frame count: " + std::to_string(frames.decoded) +
                            " (the container lists " + std::to_string(frames.listed) +
                            "), logical processors: " + std::to_string(options.logical_processors));
}

// One chunk needs no count to start: it runs up to the container's frame count, ending early
// where the stream does, and then reads the stream on to its end to count the frames, so that
// they are decoded once (a count of its own beside the chunk cost 0.67 s of processor time on
// a 195-frame 1280 x 720 video, 0.2 s of the whole run on 2 processors). Frames past a
// container's count that is too low (an estimate from the duration) follow as a second chunk.
ProcessedVideo process_in_one_chunk(const ChunkJob& whole_video, const ProgressCallback& progress,
                                    const DetectChunk& detect, const ProcessingOptions& options) {
  const StopRequest* const stop = options.stop;
  const auto stopped = [stop] { return stop != nullptr && stop->raised(); };
  // Runs the detector on one range in this thread and settles which error leaves it. `stream`,
  // when not null, is where the detector reports its frame counts.
  const auto detect_here = [&](std::size_t index, const Chunk& chunk,
                               const ProgressCallback& chunk_progress, VideoFrameCount* stream) {
    ChunkJob job = whole_video;
    job.chunk = chunk;
    try {
      return detect(
          job,
          [&](double percent) {
            if (chunk_progress) chunk_progress(percent);
            // Throwing out of the progress callback is how a stop interrupts the detector, so a
            // stop is noticed no sooner than the next progress report.
            if (stopped()) throw ProcessingStopped();
          },
          stream);
    } catch (...) {
      // The flag is asked rather than the exception type, so the ProcessingStopped thrown above
      // passes through as itself and is not wrapped in a ProcessingError.
      if (stopped()) throw ProcessingStopped();
      throw ProcessingError(describe_chunk(index, chunk) + ": " +
                            message_of(std::current_exception()));
    }
  };

  options.diagnostics->info("Chunks: 1");
  std::vector<Chunk> chunks{whole_video.chunk};
  std::vector<FrameRecords> results;
  VideoFrameCount frames;
  // `frames` is filled by this call, so nothing may read it earlier.
  results.push_back(detect_here(0, chunks[0], progress, &frames));
  log_frame_count(frames, options);
  // If the container lists 190 frames and 195 are decoded, the second chunk is 190-195 and adds 5
  // records. If fewer are decoded than listed, no chunk follows and the short first one is
  // accepted by the check in joined().
  if (frames.decoded > chunks[0].last_frame) {
    chunks.push_back({chunks[0].last_frame, frames.decoded});
    options.diagnostics->info("The container lists too few frames; " +
                              describe_chunk(1, chunks[1]) + " follows");
    // The empty callback keeps a second run of percentages from the caller, and the null pointer
    // is passed because the stream has been counted already.
    results.push_back(detect_here(1, chunks[1], {}, nullptr));
  }
  return joined(chunks, results, frames, options);
}

}  // namespace

ProcessedVideo process_video_in_parallel(const std::filesystem::path& resource_path,
                                         const std::filesystem::path& video_path,
                                         const std::filesystem::path& output_dir,
                                         const ProgressCallback& progress,
                                         const DetectChunk& detect,
                                         const ProcessingOptions& options) {
  const StopRequest* const stop = options.stop;
  const auto stopped = [stop] { return stop != nullptr && stop->raised(); };
  const VideoProperties video = probe_video(video_path);
  // The container's count only picks the route here; the chunks of the parallel route are cut from
  // the decoded count below.
  if (split_into_chunks(video.frame_count, options.logical_processors).size() == 1)
    return process_in_one_chunk({resource_path, video_path, output_dir, {0, video.frame_count}},
                                progress, detect, options);

  const VideoFrameCount frames = count_video_frames(video_path);
  log_frame_count(frames, options);
  // This split can still give a single chunk when fewer frames are decoded than listed. Then there
  // are no worker jobs and no pool thread is started.
  const std::vector<Chunk> chunks = split_into_chunks(frames.decoded, options.logical_processors);
  options.diagnostics->info("Chunks: " + std::to_string(chunks.size()));

  std::vector<IndexedJob> worker_jobs;
  // Chunk 0 is left out because the calling thread takes it, so element i of `pool_results`
  // belongs to chunk i + 1.
  for (std::size_t k = 1; k < chunks.size(); ++k)
    worker_jobs.push_back({k, {resource_path, video_path, output_dir, chunks[k]}});

  // The pool thread writes only `pool_results`/`pool_error`, read after joining it, and raises
  // `pool_failed`, the one value both threads see while it runs.
  std::vector<FrameRecords> pool_results;
  std::exception_ptr pool_error;
  std::atomic<bool> pool_failed{false};
  CancelSignal cancel;
  // The thread uses the locals around it by reference, so it must be joined before they go out of
  // scope. Destroying a std::thread that is still joinable would also terminate the process.
  std::thread pool;
  if (!worker_jobs.empty()) {
    // The launch value is computed in the calling thread before the new one starts, so an error
    // from it goes straight to the caller.
    pool = std::thread([&, launch = worker_launch_for_this_executable()] {
      try {
        pool_results =
            run_pool_thread(worker_jobs, launch, cancel.fd(), stop ? stop->fd() : kNoDescriptor);
      } catch (...) {
        // An exception leaving a thread function would terminate the process, so it is kept for
        // the calling thread. It is stored before the flag is raised.
        pool_error = std::current_exception();
        pool_failed = true;
      }
    });
  }
  auto join_pool = [&] {
    if (pool.joinable()) pool.join();
  };

  FrameRecords records;
  const ProgressCallback chunk0_progress = [&](double percent) {
    if (progress) progress(percent);
    // Ends chunk 0 early, since its records are useless once another chunk is lost. The handler
    // below replaces this exception with the pool's own error.
    if (pool_failed) throw ChunkAbandoned();
    if (stopped()) throw ProcessingStopped();
  };
  try {
    records = detect({resource_path, video_path, output_dir, chunks[0]}, chunk0_progress, nullptr);
  } catch (...) {
    std::exception_ptr chunk0_error = std::current_exception();
    // Without the cancel, the join would wait for the workers to finish chunks that are no longer
    // wanted.
    if (!pool_failed) cancel.raise();
    join_pool();
    if (stopped()) throw ProcessingStopped();
    // The order is stop request, real worker failure, then chunk 0. If a worker fails, chunk 0
    // ends with ChunkAbandoned and the worker's error is reported; if chunk 0 fails first, the
    // pool ends with WorkersCancelled and chunk 0's error is reported.
    if (pool_error && !is_cancellation(pool_error)) std::rethrow_exception(pool_error);
    throw ProcessingError(describe_chunk(0, chunks[0]) + ": " + message_of(chunk0_error));
  }
  join_pool();
  if (stopped()) throw ProcessingStopped();
  // Chunk 0 may finish before a worker fails, so the pool's error has to be looked at on this path
  // too.
  if (pool_error) std::rethrow_exception(pool_error);

  std::vector<FrameRecords> results;
  results.push_back(std::move(records));
  for (FrameRecords& chunk_records : pool_results) results.push_back(std::move(chunk_records));
  // Gives each chunk an entry, empty where the pool returned none, because the check indexes both
  // vectors alike.
  results.resize(chunks.size());
  return joined(chunks, results, frames, options);
}

ProcessedVideo process_video_into_project(const std::filesystem::path& resource_path,
                                          const std::filesystem::path& video_path,
                                          const std::filesystem::path& output_dir,
                                          const ProgressCallback& progress,
                                          const DetectChunk& detect,
                                          const ProcessingOptions& options) {
  // Probing first means that an unusable video is refused before a staging folder is set up.
  const VideoProperties video = probe_video(video_path);
  ProjectStaging staging(output_dir, *options.diagnostics);
  ProcessedVideo processed = process_video_in_parallel(resource_path, video_path, staging.path(),
                                                       progress, detect, options);
  write_project_data_file(data_file_path(staging.path()), processed.records);
  // The stored frame count is the number of records, not the container's figure, so the two files
  // agree with each other.
  write_video_info(staging.path(),
                   {video_path.filename().string(), video.width, video.height, video.fps,
                    static_cast<std::int64_t>(processed.records.size())});
  // Last chance to stop: past this point the staged project is committed.
  if (options.stop != nullptr && options.stop->raised()) throw ProcessingStopped();
  staging.commit();
  options.diagnostics->info("Wrote " + std::to_string(processed.records.size()) +
                            " frame records to " + data_file_path(output_dir).string());
  return processed;
}

}  // namespace orvane::projects
