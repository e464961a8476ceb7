#include "orvane/protocol/motion_sender.h"

#include <gtest/gtest.h>

#include "udp_receiver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::protocol {
namespace {

using test::UdpReceiver;

struct SizeCase {
  const char* what;
  const char* address;
  enum { kFloat, kBlob, kFloats, kEmpty } form;
  std::size_t count;
  std::size_t datagram_bytes;
};

TEST(MotionSender, DatagramSizesOfEveryMessageForm) {
  const SizeCase cases[] = {
      {"aux", "/MP/AUX", SizeCase::kFloat, 1, 16},
      {"live pose", "/MP/POSEFULL", SizeCase::kBlob, 198, 816},
      {"playback pose", "/MP/POSEFULL", SizeCase::kBlob, 231, 948},
      {"no pose", "/MP/POSEFULL", SizeCase::kEmpty, 0, 20},
      {"hand", "/MP/LH", SizeCase::kBlob, 126, 520},
      {"no hand", "/MP/RH", SizeCase::kEmpty, 0, 12},
      {"live face", "/MP/FACELM", SizeCase::kBlob, 1434, 5756},
      {"lost face box", "/MP/FACELM", SizeCase::kEmpty, 0, 16},
      {"playback face", "/MP/FACELM", SizeCase::kFloats, 1434, 7184},
      {"blendshapes", "/MP/BS", SizeCase::kBlob, 52, 224},
  };
  UdpReceiver receiver;
  const MotionSender sender({"127.0.0.1", receiver.port()});
  for (const SizeCase& c : cases) {
    std::vector<float> values(c.count);
    for (std::size_t i = 0; i < c.count; ++i) values[i] = 0.001f * static_cast<float>(i);
    SendResult result = SendResult::success();
    switch (c.form) {
      case SizeCase::kFloat:
        result = sender.send(c.address, 0.5625f);
        break;
      case SizeCase::kBlob:
        result = sender.send_blob(c.address, values);
        break;
      case SizeCase::kEmpty:
        result = sender.send_empty(c.address);
        break;
      case SizeCase::kFloats: {
        const std::vector<Argument> arguments(values.begin(), values.end());
        result = sender.send(c.address, arguments);
        break;
      }
    }
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram) << c.what;
    EXPECT_EQ(datagram->size(), c.datagram_bytes) << c.what;
    if (c.form == SizeCase::kBlob) {
      // The blob's last 4 bytes are the last value, little-endian.
      float last = 0;
      std::memcpy(&last, datagram->data() + datagram->size() - 4, 4);
      EXPECT_EQ(last, values.back()) << c.what;
    }
  }
}

TEST(MotionSender, EmptyBlobRequestSendsMessageWithoutArguments) {
  UdpReceiver receiver;
  const MotionSender sender({"127.0.0.1", receiver.port()});
  ASSERT_TRUE(sender.send_blob("/MP/LH", {}).ok());
  EXPECT_EQ(receiver.receive()->size(), 12u);
}

TEST(MotionSender, RefusesUnusableTargets) {
  // Never sent to: each is refused when the sender is made.
  const MotionTarget bad[] = {{"", 39540},      {"localhost", 39540}, {"256.0.0.1", 39540},
                              {"1.2.3", 39540}, {"1.2.3.4.5", 39540}, {"127.0.0.1 ", 39540},
                              {"127.0.0.1", 0}, {"127.0.0.1", 65536}, {"127.0.0.1", -1}};
  for (const MotionTarget& target : bad)
    EXPECT_THROW(MotionSender{target}, InvalidTarget) << target.address << ":" << target.port;
  EXPECT_NO_THROW(MotionSender({"127.0.0.1", 65535}));
}

TEST(MotionSender, SendFailureIsReportedNotThrown) {
  // A datagram over the UDP limit fails at run time, on loopback too.
  UdpReceiver receiver;
  const MotionSender sender({"127.0.0.1", receiver.port()});
  const std::vector<float> too_many(20000, 0.5f);
  const SendResult result = sender.send_blob("/MP/BS", too_many);
  EXPECT_FALSE(result.ok());
  const std::string target = "127.0.0.1:" + std::to_string(receiver.port());
  EXPECT_NE(result.error().find(target), std::string::npos) << result.error();
  const std::vector<Argument> blob{FloatBlob{too_many}};
  EXPECT_THROW(sender.send_or_throw("/MP/BS", blob), SendError);
}

// Six threads send while the slot's sender is swapped between two targets many times: every
// datagram must arrive whole at one of the receivers. A reader thread per receiver takes them as
// they come, and the senders keep few in flight, so that no receive buffer overflows whatever
// size the system grants it: a datagram that is missing was lost by the slot, not dropped.
TEST(MotionSenderSlot, ReplacedWhileSixThreadsSend) {
  constexpr int kThreads = 6;
  constexpr int kSendsPerThread = 400;
  // Sent and not yet read: some 70 KB of buffer at most, a third of Linux's default.
  constexpr int kInFlight = 32;
  // A lost datagram never makes room again; the sender then goes on, and the count shows it.
  constexpr auto kRoomWait = std::chrono::seconds(5);
  UdpReceiver receivers[2];
  MotionSenderSlot slot;
  slot.replace(
      std::make_shared<const MotionSender>(MotionTarget{"127.0.0.1", receivers[0].port()}));

  std::atomic<int> sent = 0;
  std::atomic<int> received = 0;
  std::atomic<int> torn = 0;
  std::mutex seen_mutex;
  std::map<std::pair<int, int>, int> seen;  // (thread, send index) -> count
  std::vector<std::jthread> readers;
  for (const UdpReceiver& receiver : receivers) {
    readers.emplace_back([&](std::stop_token stop) {
      // After the stop, a quiet spell ends the reading: every send has returned by then.
      while (true) {
        const auto datagram = receiver.receive(stop.stop_requested() ? 200 : 20);
        if (!datagram) {
          if (stop.stop_requested()) return;
          continue;
        }
        ++received;
        if (datagram->size() != 520u) {
          ++torn;
          continue;
        }
        float thread = 0, index = 0;
        std::memcpy(&index, datagram->data() + 16, 4);
        std::memcpy(&thread, datagram->data() + 20, 4);
        const std::lock_guard lock(seen_mutex);
        ++seen[{static_cast<int>(thread), static_cast<int>(index)}];
      }
    });
  }

  std::atomic<int> failures = 0;
  std::vector<std::jthread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      std::vector<float> hand(126, static_cast<float>(t));
      for (int i = 0; i < kSendsPerThread; ++i) {
        const auto give_up = std::chrono::steady_clock::now() + kRoomWait;
        while (sent - received >= kInFlight && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        hand[0] = static_cast<float>(i);
        ++sent;
        if (!slot.get()->send_blob("/MP/LH", hand).ok()) ++failures;
      }
    });
  }
  std::jthread replacer([&](std::stop_token stop) {
    for (int i = 1; !stop.stop_requested(); ++i)
      slot.replace(
          std::make_shared<const MotionSender>(MotionTarget{"127.0.0.1", receivers[i % 2].port()}));
  });
  senders.clear();  // joins
  replacer.request_stop();
  replacer.join();
  readers.clear();  // asks each to stop, then joins

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(received, kThreads * kSendsPerThread);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kSendsPerThread));
}

}  // namespace
}  // namespace orvane::protocol
