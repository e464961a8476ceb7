// Encoding and sending one live frame's messages to a local receiver: pose blob, face (aux,
// landmarks blob, blendshapes) and two hands, from one thread or six at once.
#include "orvane/protocol/motion_sender.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using orvane::protocol::MotionSender;
using orvane::protocol::MotionTarget;

// Drains the socket so the kernel never drops for lack of buffer room.
class DrainingReceiver {
 public:
  DrainingReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    timeval timeout{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    thread_ = std::jthread([this](std::stop_token stop) {
      std::vector<char> buffer(65536);
      while (!stop.stop_requested()) ::recv(fd_, buffer.data(), buffer.size(), 0);
    });
  }
  ~DrainingReceiver() {
    thread_.request_stop();
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::jthread thread_;
};

struct LiveFrame {
  std::vector<float> pose = std::vector<float>(198, 0.25f);
  std::vector<float> face = std::vector<float>(1434, 0.5f);
  std::vector<float> blendshapes = std::vector<float>(52, 0.1f);
  std::vector<float> hand = std::vector<float>(126, 0.75f);
};

constexpr int kMessagesPerFrame = 6;
constexpr int kBytesPerFrame = 816 + 16 + 5756 + 224 + 520 + 520;

void send_frame(const MotionSender& sender, const LiveFrame& frame) {
  bool ok = sender.send_blob("/MP/POSEFULL", frame.pose).ok();
  ok &= sender.send("/MP/AUX", 0.5625f).ok();
  ok &= sender.send_blob("/MP/FACELM", frame.face).ok();
  ok &= sender.send_blob("/MP/BS", frame.blendshapes).ok();
  ok &= sender.send_blob("/MP/LH", frame.hand).ok();
  ok &= sender.send_blob("/MP/RH", frame.hand).ok();
  if (!ok) std::abort();
}

DrainingReceiver* receiver = nullptr;
std::shared_ptr<const MotionSender> shared_sender;

void BM_LiveFrameMessages(benchmark::State& state) {
  if (state.thread_index() == 0) {
    receiver = new DrainingReceiver;
    shared_sender =
        std::make_shared<const MotionSender>(MotionTarget{"127.0.0.1", receiver->port()});
  }
  const LiveFrame frame;
  for (auto _ : state) send_frame(*shared_sender, frame);
  state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
  state.SetBytesProcessed(state.iterations() * kBytesPerFrame);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.thread_index() == 0) {
    shared_sender.reset();
    delete receiver;
  }
}
BENCHMARK(BM_LiveFrameMessages)->Threads(1)->Threads(6)->UseRealTime();

}  // namespace
