/*
 * Turns the process into a chunk worker when its environment names a channel descriptor, and
 * otherwise returns at once. A worker reads one job from the channel, runs detection on it, sends
 * back the records or a failure message, and exits without returning to the caller. The exit
 * status is 0 for success, 1 for a failed detection that was to be reported over the channel, and
 * 2 when no answer could be delivered.
 */
#include "orvane/projects/chunk_worker.h"

#include "worker_channel.h"
#include "worker_wire.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

namespace orvane::projects {
namespace {

// A non-negative whole number, or -1.
long number_from_environment(const char* text) {
  if (text == nullptr) return -1;
  long value = -1;
  std::string_view view(text);
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // The whole text must be used up, so "12x" is refused just like an empty string.
  if (error != std::errc() || end != view.data() + view.size() || value < 0) return -1;
  return value;
}

[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace

void run_worker_if_requested(const DetectChunk& detect, diagnostics::Diagnostics& diagnostics) {
  const char* value = std::getenv(kWorkerChannelVariable);
  if (value == nullptr) return;
  const long channel = number_from_environment(value);
  // A missing or malformed parent id gives -1, which skips the parent check below.
  const long parent = number_from_environment(std::getenv(kWorkerParentVariable));
  // Nothing this worker starts is a worker.
  ::unsetenv(kWorkerChannelVariable);
  ::unsetenv(kWorkerParentVariable);
  if (channel < 0 || channel > INT_MAX) {
    diagnostics.error(std::string("chunk worker: ") + kWorkerChannelVariable +
                      " is not a descriptor: " + value);
    finish(2);
  }
  const int fd = static_cast<int>(channel);
  // A stopped or killed parent takes its workers along; a parent that died before this line
  // has already made this process an orphan.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Compared after prctl, so a parent that dies between the two calls is covered by the signal.
  if (parent >= 0 && ::getppid() != static_cast<pid_t>(parent)) {
    diagnostics.error("chunk worker: the processing process " + std::to_string(parent) +
                      " is gone");
    finish(2);
  }

  wire::WorkerAnswer answer;
  int status = 0;
  try {
    ChunkJob job = wire::decode_job(receive_all(fd));
    answer = detect(job, {}, nullptr);
  } catch (const std::exception& error) {
    // A failed detection is an answer too: the text travels to the parent, which cannot catch this
    // process's exceptions.
    answer = wire::WorkerFailure{error.what()};
    status = 1;
  } catch (...) {
    answer = wire::WorkerFailure{"unknown error"};
    status = 1;
  }
  try {
    send_all(fd, wire::encode_answer(answer));
  } catch (const std::exception& error) {
    diagnostics.error(std::string("chunk worker: cannot return the results: ") + error.what());
    // Overrides the detection's status, since the parent gets no complete answer either way.
    status = 2;
  }
  ::close(fd);
  finish(status);
}

}  // namespace orvane::projects
