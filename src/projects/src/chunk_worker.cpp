#include "orvane/projects/chunk_worker.h"

#include "worker_channel.h"
#include "worker_wire.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

namespace orvane::projects {
namespace {

int channel_from_environment(const char* text) {
  int fd = -1;
  std::string_view view(text);
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), fd);
  if (error != std::errc() || end != view.data() + view.size() || fd < 0) return -1;
  return fd;
}

[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace

void run_worker_if_requested(const DetectChunk& detect) {
  const char* value = std::getenv(kWorkerChannelVariable);
  if (value == nullptr) return;
  const int fd = channel_from_environment(value);
  // Nothing this worker starts is a worker.
  ::unsetenv(kWorkerChannelVariable);
  if (fd < 0) {
    std::cerr << "chunk worker: " << kWorkerChannelVariable << " is not a descriptor: " << value
              << std::endl;
    finish(2);
  }

  wire::WorkerAnswer answer;
  int status = 0;
  try {
    ChunkJob job = wire::decode_job(receive_all(fd));
    answer = detect(job, {});
  } catch (const std::exception& error) {
    answer = wire::WorkerFailure{error.what()};
    status = 1;
  } catch (...) {
    answer = wire::WorkerFailure{"unknown error"};
    status = 1;
  }
  try {
    send_all(fd, wire::encode_answer(answer));
  } catch (const std::exception& error) {
    std::cerr << "chunk worker: cannot return the results: " << error.what() << std::endl;
    status = 2;
  }
  ::close(fd);
  finish(status);
}

}  // namespace orvane::projects
