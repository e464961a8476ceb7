#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temporary_folder.h"
#include "test_paths.h"
#include "tool_run.h"
#include "track_process.h"
#include "udp_receiver.h"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Generous: models load and the first results come slowly on a busy machine.
constexpr auto kPatience = 180s;
constexpr auto kStopPatience = 30s;
constexpr const char* kStatusMark = "frames/s accepted";

std::filesystem::path hand_video() { return testdata_dir() / "media" / "webcam_hand_gestures.mp4"; }

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string describe(const std::map<std::string, std::set<std::size_t>>& sizes) {
  std::string text = "message sizes received:";
  for (const auto& [address, set] : sizes) {
    text += " " + address;
    for (std::size_t size : set) text += " " + std::to_string(size);
  }
  return text + "\n";
}

class TrackStops : public testing::TestWithParam<int> {};

// A video stands in for the camera: every kind of message reaches the target with its size,
// a status line comes each second, and the stop signal ends the session cleanly.
TEST_P(TrackStops, StreamsTheVideoAndStopsCleanlyOnTheSignal) {
  ORVANE_REQUIRE_TESTDATA();
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  ORVANE_REQUIRE_MODEL("hand_landmarker.task");
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  TempFolder folder;
  UdpReceiver receiver;
  const std::string target = "127.0.0.1:" + std::to_string(receiver.port());
  TrackProcess track({"--video", hand_video().string(), "--target", target},
                     folder.path() / "log.txt");

  // Runs until every kind of message and two status lines have come.
  std::map<std::string, std::set<std::size_t>> sizes;
  auto complete = [&] {
    for (const char* address :
         {"/MP/POSEFULL", "/MP/AUX", "/MP/FACELM", "/MP/BS", "/MP/LH", "/MP/RH"})
      if (sizes[address].empty()) return false;
    // The video shows one hand; the other side goes out without landmarks.
    return (sizes["/MP/LH"].count(520) || sizes["/MP/RH"].count(520)) &&
           count_of(track.output(), kStatusMark) >= 2;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!complete() && std::chrono::steady_clock::now() < deadline)
    if (auto bytes = receiver.receive(20))
      sizes[reinterpret_cast<const char*>(bytes->data())].insert(bytes->size());
  ASSERT_TRUE(complete()) << describe(sizes) << track.output();

  track.send(GetParam());
  EXPECT_EQ(track.wait_for_exit(kStopPatience), 0) << track.output();
  const std::string output = track.output();
  EXPECT_NE(output.find("sending to " + target), std::string::npos) << output;
  EXPECT_NE(output.find("stopped by " + std::string(strsignal(GetParam()))), std::string::npos)
      << output;

  EXPECT_EQ(sizes["/MP/POSEFULL"], std::set<std::size_t>{816});
  EXPECT_EQ(sizes["/MP/AUX"], std::set<std::size_t>{16});
  EXPECT_EQ(sizes["/MP/BS"], std::set<std::size_t>{224});
  // Without arguments when the face box was lost.
  for (std::size_t size : sizes["/MP/FACELM"]) EXPECT_TRUE(size == 5756 || size == 16) << size;
  EXPECT_TRUE(sizes["/MP/FACELM"].count(5756)) << "no face was sent";
  for (const char* hand : {"/MP/LH", "/MP/RH"})
    for (std::size_t size : sizes[hand])
      EXPECT_TRUE(size == 520 || size == 12) << hand << " " << size;
}

INSTANTIATE_TEST_SUITE_P(Signals, TrackStops, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(TrackTool, AVideoThatCannotBeOpenedFailsNamingIt) {
  TempFolder folder;
  const auto not_a_video = folder.path() / "notes.mp4";
  std::ofstream(not_a_video) << "these are not video frames\n";
  for (const auto& video : {not_a_video, folder.path() / "missing.mp4"}) {
    const ToolRun run =
        run_shell(quoted(track_tool()) + " --video " + quoted(video) + " --target 127.0.0.1:9",
                  folder.path() / "log.txt");
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot open video " + video.string()), std::string::npos)
        << run.output;
  }
}

TEST(TrackTool, WrongArgumentsAreNamedWithExitStatus2) {
  const std::pair<const char*, const char*> cases[] = {
      {"--capture-mode Fast", "--capture-mode takes Max, High or Low, not \"Fast\""},
      {"--resolution 1280", "--resolution takes WIDTHxHEIGHT"},
      {"--resolution 0x720", "--resolution takes WIDTHxHEIGHT"},
      {"--flip x", "--flip takes h, v or hv"},
      {"--camera -1", "--camera takes a camera index"},
      {"--camera 1 --video clip.mp4", "give one of --camera and --video"},
      {"--target 127.0.0.1", "--target takes ADDRESS:PORT"},
      {"--target 127.0.0.1:70000", "--target takes ADDRESS:PORT"},
      {"--target nowhere:9000", "--target nowhere:9000: "},
      {"--fps 30", "unknown argument \"--fps\""},
      {"--camera", "--camera needs a value"},
  };
  TempFolder folder;
  for (const auto& [arguments, message] : cases) {
    const ToolRun run =
        run_shell(quoted(track_tool()) + " " + arguments, folder.path() / "log.txt");
    EXPECT_EQ(run.exit_status, 2) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(message), std::string::npos) << arguments << "\n" << run.output;
  }
}

TEST(TrackTool, HelpShowsTheUsage) {
  TempFolder folder;
  const ToolRun run = run_shell(quoted(track_tool()) + " --help", folder.path() / "log.txt");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("usage: orvane-track"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace orvane::test
