#include "orvane/avatar/motion_stream_reader.h"

#include "orvane/avatar/stream_values.h"

#include <algorithm>

namespace orvane::avatar {
namespace {

constexpr std::size_t kLargestDatagram = 65536;

}  // namespace

MotionStreamReader::MotionStreamReader(const UdpEndpoint& endpoint, AssemblyOptions options)
    : socket_(UdpSocket::listen_on(endpoint)),
      assembler_(options),
      buffer_(kLargestDatagram),
      start_(Clock::now()) {}

double MotionStreamReader::seconds(Clock::time_point time) const {
  return std::chrono::duration<double>(time - start_).count();
}

const MotionFrame* MotionStreamReader::counted(const MotionFrame* frame) {
  if (frame) ++counts_.frames;
  return frame;
}

const MotionFrame* MotionStreamReader::take(std::span<const std::byte> datagram,
                                            double now_seconds) {
  ++counts_.datagrams;
  try {
    decode_motion_message(datagram, message_);
    return counted(assembler_.add(message_, now_seconds));
  } catch (const MotionMessageError& error) {
    refuse(datagram, error.what());
  } catch (const StreamValueError& error) {
    refuse(datagram, std::string(address_text(message_.address)) + ": " + error.what());
  }
  return nullptr;
}

void MotionStreamReader::refuse(std::span<const std::byte> datagram, const std::string& reason) {
  ++counts_.refused;
  counts_.last_refusal = "datagram " + std::to_string(counts_.datagrams) + " (" +
                         std::to_string(datagram.size()) + " bytes) skipped: " + reason;
}

const MotionFrame* MotionStreamReader::next_frame(std::chrono::milliseconds timeout) {
  const Clock::time_point give_up = Clock::now() + timeout;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (const MotionFrame* frame = assembler_.complete_due(seconds(now))) return counted(frame);
    if (now >= give_up) return nullptr;
    // Wake for whichever comes first: the end of the wait or the waiting frame's settle time.
    Clock::time_point wake = give_up;
    if (const auto due = assembler_.due_seconds())
      wake = std::min(wake, start_ + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(*due)));
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    switch (socket_.wait_readable(wait)) {
      case WaitResult::interrupted:
        return nullptr;
      case WaitResult::timed_out:
        continue;
      case WaitResult::ready:
        if (const auto datagram = socket_.receive(buffer_))
          if (const MotionFrame* frame = take(*datagram, seconds(Clock::now()))) return frame;
        continue;
    }
  }
}

}  // namespace orvane::avatar
