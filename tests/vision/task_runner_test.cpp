/*
 * Checks how TaskRunner feeds frames to a process and hands back the answers in its three running
 * modes, with small functions in place of a landmark pipeline. Live stream tests submit frames
 * from the test thread and collect answers in a callback on another thread, so what they share is
 * atomic, guarded by a mutex or read after a join. Image and video calls return their answer or
 * throw. The cases cover dropped frames, timestamp order, errors from the process, closing, and
 * calls that do not fit the mode.
 */
#include "task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::vision {
namespace {

using namespace std::chrono_literals;

// The processes here ignore the pixels, but the image must not be empty, since the runner refuses
// an empty one.
Image small_image() { return Image::create_from_rgb(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3))); }

// A process that answers each frame with what `answer` returns for it.
template <typename Answer>
TaskRunner<int64_t>::Process answering(Answer answer) {
  // Turns a function that returns its answer into one that fills a result in place. When `answer`
  // throws, the assignment does not happen and `result` keeps its earlier value.
  return [answer](const Image& image, int64_t ts, int64_t& result) { result = answer(image, ts); };
}

int64_t its_timestamp(const Image&, int64_t ts) { return ts; }

// A stand-in for a landmark pipeline whose frames take as long as the test decides:
// each frame waits until the test opens the gate.
struct GatedProcess {
  // Guards the two members below, which the test thread and the processing thread share.
  std::mutex mutex;
  std::condition_variable cv;
  // Counts permits, not an open or shut state: each frame uses one up, so open(2) lets two frames
  // through and the third waits.
  int open_frames = 0;
  std::vector<int64_t> processed;

  int64_t operator()(const Image&, int64_t ts) {
    std::unique_lock lock(mutex);
    // The predicate covers permits given before the frame arrived as well as wakeups without a
    // permit.
    cv.wait(lock, [&] { return open_frames > 0; });
    --open_frames;
    processed.push_back(ts);
    return ts;
  }
  void open(int n) {
    std::lock_guard lock(mutex);
    open_frames += n;
    cv.notify_all();
  }
};

// What the callback saw, kept so that the test thread can check it after the runner is closed.
struct Delivery {
  int64_t timestamp;
  std::thread::id thread;
  bool ok;
};

TEST(TaskRunnerLiveStream, DropsTheWaitingFrameWhenANewerOneArrivesAndAnswersInOrder) {
  GatedProcess gate;
  std::mutex m;
  std::vector<Delivery> deliveries;
  std::promise<void> three;
  // Declared after the gate, the mutex and the promise it refers to, so it is destroyed before
  // them.
  TaskRunner<int64_t> runner(
      "Test", RunningMode::LIVE_STREAM,
      answering([&](const Image& i, int64_t ts) { return gate(i, ts); }),
      [&](const StatusOr<int64_t>& r, const Image&, int64_t ts) {
        std::lock_guard lock(m);
        deliveries.push_back({ts, std::this_thread::get_id(), r.ok() && *r == ts});
        // Equality, not >=, because setting a promise a second time throws.
        if (deliveries.size() == 3) three.set_value();
      });
  const Image image = small_image();
  const auto start = std::chrono::steady_clock::now();
  runner.submit(image, 10);  // taken into processing, blocks on the gate
  // Gives the runner time to take frame 10 out of the waiting place; otherwise frame 20 could
  // replace it there.
  std::this_thread::sleep_for(50ms);
  runner.submit(image, 20);  // waits
  runner.submit(image, 30);  // replaces 20, which is dropped
  runner.submit(image, 40);  // replaces 30
  // detect_async never waits for the model.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  // One permit for frame 10, already at the gate, and one for frame 40, the only frame still
  // waiting.
  gate.open(2);
  auto delivered = [&] {
    std::lock_guard lock(m);
    return deliveries.size();
  };
  while (delivered() < 2) std::this_thread::sleep_for(1ms);
  // Sent only after two deliveries, when the waiting place is empty, so it cannot replace frame
  // 40.
  runner.submit(image, 50);
  gate.open(1);
  ASSERT_EQ(three.get_future().wait_for(5s), std::future_status::ready);
  runner.close();
  std::lock_guard lock(m);
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0].timestamp, 10);
  EXPECT_EQ(deliveries[1].timestamp, 40);
  EXPECT_EQ(deliveries[2].timestamp, 50);
  for (const Delivery& d : deliveries) {
    EXPECT_TRUE(d.ok);
    EXPECT_NE(d.thread, std::this_thread::get_id());
  }
}

TEST(TaskRunnerLiveStream, RefusesTimestampsThatDoNotIncrease) {
  TaskRunner<int64_t> runner("Test", RunningMode::LIVE_STREAM, answering(its_timestamp),
                             [](const StatusOr<int64_t>&, const Image&, int64_t) {});
  runner.submit(small_image(), 5);
  // An equal timestamp is refused just like an older one, and the message names the last accepted
  // time, 5 ms, in both cases.
  for (int64_t ts : {5, 4}) {
    try {
      runner.submit(small_image(), ts);
      FAIL() << "timestamp " << ts << " accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), ErrorCode::kInvalidArgument);
      EXPECT_NE(std::string(e.what()).find("not greater than the previous frame's 5 ms"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(TaskRunnerLiveStream, CloseWaitsForTheRunningFrameAndErrorsReachTheCallback) {
  std::atomic<int> delivered = 0;
  std::atomic<bool> got_error = false;
  TaskRunner<int64_t> runner("Test", RunningMode::LIVE_STREAM,
                             answering([](const Image&, int64_t ts) -> int64_t {
                               // Long enough for frame 2 to be submitted, 30 ms later, while frame
                               // 1 is still being processed. close() therefore meets one running
                               // and one waiting frame and has to see both answered.
                               std::this_thread::sleep_for(100ms);
                               if (ts == 2) throw Error(ErrorCode::kInternal, "frame 2 broke");
                               return ts;
                             }),
                             [&](const StatusOr<int64_t>& r, const Image&, int64_t) {
                               if (!r.ok()) got_error = r.error().code() == ErrorCode::kInternal;
                               ++delivered;
                             });
  runner.submit(small_image(), 1);
  std::this_thread::sleep_for(30ms);
  runner.submit(small_image(), 2);
  runner.close();
  // The failed frame counts too: its error arrives through the callback as a delivery of its own.
  EXPECT_EQ(delivered, 2);
  EXPECT_TRUE(got_error);
  EXPECT_THROW(runner.submit(small_image(), 3), Error);
}

// The result is filled in place frame after frame; an error in between must not leave it broken.
TEST(TaskRunnerLiveStream, TheFrameAfterAFailedOneGetsItsResult) {
  std::mutex m;
  std::condition_variable answered;
  std::vector<std::pair<bool, int64_t>> answers;  // ok, value
  TaskRunner<int64_t> runner("Test", RunningMode::LIVE_STREAM,
                             answering([](const Image&, int64_t ts) -> int64_t {
                               if (ts == 2) throw Error(ErrorCode::kInternal, "frame 2 broke");
                               return ts * 10;
                             }),
                             [&](const StatusOr<int64_t>& r, const Image&, int64_t) {
                               std::lock_guard lock(m);
                               // An error has no value to read, so -1 stands in for it.
                               answers.emplace_back(r.ok(), r.ok() ? *r : -1);
                               answered.notify_one();
                             });
  // Each answer is awaited before the next submit, so no frame is dropped as outdated and the
  // three answers can be compared one by one.
  for (int64_t ts = 1; ts <= 3; ++ts) {
    runner.submit(small_image(), ts);
    std::unique_lock lock(m);
    ASSERT_TRUE(answered.wait_for(lock, 5s, [&] { return answers.size() == std::size_t(ts); }));
  }
  runner.close();
  const std::vector<std::pair<bool, int64_t>> expected{{true, 10}, {false, -1}, {true, 30}};
  EXPECT_EQ(answers, expected);
}

// Frames submitted while close() runs are refused or answered: the last accepted frame is never
// lost (older ones may be dropped by the flow limiting, as always).
TEST(TaskRunnerLiveStream, SubmissionsRacingCloseAreRefusedOrAnswered) {
  const Image image = small_image();
  int lost = 0;
  // The outcome depends on timing, so the race is repeated up to 500 times, ending early at the
  // first lost frame.
  for (int round = 0; round < 500 && lost == 0; ++round) {
    std::atomic<int64_t> last_answered = 0;
    TaskRunner<int64_t> runner(
        "Test", RunningMode::LIVE_STREAM, answering(its_timestamp),
        [&](const StatusOr<int64_t>&, const Image&, int64_t ts) { last_answered = ts; });
    std::atomic<bool> started = false;
    // Needs no atomic: the submitter writes it, and the test reads it only after join().
    int64_t last_accepted = 0;
    std::thread submitter([&] {
      try {
        // The loop has no end of its own; the Error that submit() throws once the runner is closed
        // ends it.
        for (int64_t ts = 1;; ++ts) {
          runner.submit(image, ts);
          // Set only after submit() has returned, so a refused frame does not count as accepted.
          last_accepted = ts;
          started = true;
        }
      } catch (const Error&) {
      }
    });
    while (!started) std::this_thread::yield();
    // Reached only after at least one frame was accepted; otherwise both values could still be 0
    // and the round would prove nothing.
    runner.close();
    submitter.join();
    if (last_answered != last_accepted) ++lost;
  }
  EXPECT_EQ(lost, 0) << "a frame was accepted after close() and never answered";
}

struct ModeCase {
  RunningMode mode;
  int call;  // 0 detect, 1 detect_for_video, 2 detect_async
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << running_mode_name(c.mode) << " call " << c.call;
}

class TaskRunnerModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TaskRunnerModes, WrongCallForTheModeIsAFailedPrecondition) {
  const ModeCase c = GetParam();
  TaskRunner<int64_t>::Callback callback;
  // Only the live stream runner is given a callback; the other modes get an empty one.
  if (c.mode == RunningMode::LIVE_STREAM)
    callback = [](const StatusOr<int64_t>&, const Image&, int64_t) {};
  TaskRunner<int64_t> runner("Test", c.mode, answering(its_timestamp), callback);
  const Image image = small_image();
  try {
    if (c.call == 0) runner.run_image(image);
    if (c.call == 1) runner.run_video(image, 1);
    if (c.call == 2) runner.submit(image, 1);
    FAIL() << "call accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kFailedPrecondition);
    // The message must name the mode the runner was created in, not the one the call belongs to.
    EXPECT_NE(std::string(e.what()).find(running_mode_name(c.mode)), std::string::npos);
  }
}

// Three modes by three calls make nine pairs; the three that fit are left out.
INSTANTIATE_TEST_SUITE_P(All, TaskRunnerModes,
                         ::testing::Values(ModeCase{RunningMode::IMAGE, 1},
                                           ModeCase{RunningMode::IMAGE, 2},
                                           ModeCase{RunningMode::VIDEO, 0},
                                           ModeCase{RunningMode::VIDEO, 2},
                                           ModeCase{RunningMode::LIVE_STREAM, 0},
                                           ModeCase{RunningMode::LIVE_STREAM, 1}));

// Failures from below the landmarker reach IMAGE and VIDEO callers as the same Error that
// LIVE_STREAM callbacks get, naming the task and the frame.
TEST(TaskRunnerVideo, AFailureFromBelowBecomesAnInternalErrorNamingTheFrame) {
  TaskRunner<int64_t> runner("Test", RunningMode::VIDEO,
                             answering([](const Image&, int64_t) -> int64_t {
                               throw std::runtime_error("runtime gave up");
                             }),
                             {});
  try {
    runner.run_video(small_image(), 7);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::kInternal);
    EXPECT_STREQ(e.what(), "Test: frame at 7 ms failed: runtime gave up");
  }
}

TEST(TaskRunnerVideo, RefusesEmptyImagesAndOldTimestamps) {
  TaskRunner<int64_t> runner("Test", RunningMode::VIDEO, answering(its_timestamp), {});
  EXPECT_THROW(runner.run_video(Image(), 1), Error);
  // 0 is accepted after the refused empty image at 1 ms, which shows that a refused frame does not
  // move the last timestamp on.
  EXPECT_EQ(runner.run_video(small_image(), 0), 0);
  EXPECT_EQ(runner.run_video(small_image(), 33), 33);
  EXPECT_THROW(runner.run_video(small_image(), 33), Error);
}

}  // namespace
}  // namespace orvane::vision
