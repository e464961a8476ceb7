#pragma once

#include "orvane/projects/chunks.h"
#include "orvane/projects/frame_record.h"

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// What travels between the processing process and a worker process: the chunk's job one way,
// its records (or the reason it failed) the other. Both ends are the same executable, so the
// numbers go in the machine's own byte order, bit for bit.
namespace orvane::projects::wire {

class MalformedMessage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<std::byte> encode_job(const ChunkJob& job);
ChunkJob decode_job(std::span<const std::byte> bytes);

// A worker's answer: the chunk's records, or the message of the failure that ended it.
struct WorkerFailure {
  std::string message;
};
using WorkerAnswer = std::variant<FrameRecords, WorkerFailure>;

std::vector<std::byte> encode_answer(const WorkerAnswer& answer);
WorkerAnswer decode_answer(std::span<const std::byte> bytes);

}  // namespace orvane::projects::wire
