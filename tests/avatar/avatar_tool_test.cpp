#include "bvh_reader.h"
#include "child_process.h"
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/udp_endpoint.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"
#include "osc_bundle_reader.h"
#include "synthetic_records.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "udp_receiver.h"
#include "vmc_frame_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvane::avatar {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

constexpr auto kPatience = 10s;  // for the child to start or stop; never a speed check

std::filesystem::path tool() { return orvane::test::executable_dir() / "orvane-avatar"; }

// A port free a moment ago, for the tool to listen on.
int free_port() { return UdpSocket::listen_on({"127.0.0.1", 0}).endpoint().port; }

std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

class AvatarToolTest : public testing::Test {
 protected:
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(tool(), arguments, folder.path() / "output.txt");
  }
  // Plays a project of synthetic frames to the port with the project's own sender, calling
  // `after_frame` after each; returns how many frames were sent.
  std::size_t play_project(int port, const std::function<void(std::size_t)>& after_frame = {},
                           std::size_t frames = 6) {
    const projects::FrameRecords records = projects::test::synthetic_records(frames, false);
    const auto project = folder.path() / "project";
    std::filesystem::create_directories(projects::picture_folder_path(project));
    projects::write_project_data_file(projects::data_file_path(project), records);
    projects::Sender sender(
        {}, [](const std::string&, const std::string& text) { ADD_FAILURE() << text; });
    sender.setup_client("127.0.0.1", port);
    sender.set_project_dir(project);
    EXPECT_TRUE(sender.read_data({}));
    for (std::size_t frame = 0; frame < records.size(); ++frame) {
      sender.send_data(frame);
      if (after_frame) after_frame(frame);
    }
    return records.size();
  }
  orvane::test::TempFolder folder;
};

TEST_F(AvatarToolTest, TurnsAPlayedBackProjectIntoVmcFrames) {
  orvane::test::UdpReceiver vmc;
  const int listen_port = free_port();
  auto avatar = start({"--listen", local(listen_port), "--vmc", local(vmc.port())});
  ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();

  // A project played back by the project's own sender: full frames and frames with parts
  // missing, holding values hard to get right (-0, denormals, the largest double). One datagram
  // that is not the stream is queued before the last frames.
  const std::size_t played = play_project(listen_port, [&](std::size_t frame) {
    if (frame == 2)
      UdpSocket::send_to({"127.0.0.1", listen_port}).send(std::vector<std::byte>(7, std::byte{1}));
  });

  for (std::size_t frame = 0; frame < played; ++frame) {
    const auto received = test::receive_vmc_frame(vmc, 5000);
    ASSERT_TRUE(received) << "no VMC frame " << frame << "\n" << avatar->output();
    EXPECT_GT(received->datagrams, 1U) << "a frame is more than one datagram takes";
    std::size_t bones = 0;
    for (const auto& element : received->elements) bones += element.address == "/VMC/Ext/Bone/Pos";
    EXPECT_EQ(bones, kHumanoidBoneCount);
    EXPECT_EQ(received->bones.size(), kHumanoidBoneCount);
  }

  avatar->send_signal(SIGINT);
  EXPECT_EQ(avatar->wait_for_exit(kPatience), 0) << avatar->output();
  const std::string output = avatar->output();
  EXPECT_NE(output.find("frames in 6, frames out 6, malformed 1, VMC to " + local(vmc.port())),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("malformed datagrams skipped"), std::string::npos) << output;
}

// --rate 10 on a stream of 30 frames a second: ten frames a second go out, the rest skipped.
// Counted over three seconds, within what the stream's own pace allows.
TEST_F(AvatarToolTest, SendsTheLatestFrameAtMostAtTheRateAskedFor) {
  constexpr std::size_t kFrames = 90;
  orvane::test::UdpReceiver vmc;
  const int listen_port = free_port();
  auto avatar = start({"--listen", local(listen_port), "--vmc", local(vmc.port()), "--rate", "10"});
  ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();

  const auto first = std::chrono::steady_clock::now();
  play_project(
      listen_port,
      [&](std::size_t frame) {
        std::this_thread::sleep_until(first + (frame + 1) * std::chrono::microseconds(33'333));
      },
      kFrames);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  std::size_t received = 0;
  while (test::receive_vmc_frame(vmc, 1000)) ++received;
  EXPECT_LE(received, static_cast<std::size_t>(seconds * 10) + 2) << seconds << " s";
  EXPECT_GE(received, static_cast<std::size_t>(seconds * 10 * 0.7)) << seconds << " s";

  avatar->send_signal(SIGINT);
  EXPECT_EQ(avatar->wait_for_exit(kPatience), 0) << avatar->output();
  EXPECT_NE(avatar->output().find("frames in " + std::to_string(kFrames) + ", frames out " +
                                  std::to_string(received) + ","),
            std::string::npos)
      << avatar->output();
}

// --mirror sends the mirror image: each left bone (LeftUpperArm, the fingers) turns as its right
// partner did without it, reflected in the avatar's YZ plane, which in Unity's axes as in glTF's
// keeps x and w and turns y and z; and the other way round. Compared on the first frame, which
// the smoothing passes on as solved: later ones depend on the arrival times, which differ
// between the runs.
TEST_F(AvatarToolTest, MirrorSendsEachSidesTurnReflectedOnTheOther) {
  std::vector<test::VmcFrame> first_frames;
  for (const bool mirror : {false, true}) {
    orvane::test::UdpReceiver vmc;
    const int listen_port = free_port();
    std::vector<std::string> arguments{"--listen", local(listen_port), "--vmc", local(vmc.port())};
    if (mirror) arguments.push_back("--mirror");
    auto avatar = start(arguments);
    ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();
    play_project(listen_port);
    auto received = test::receive_vmc_frame(vmc, 5000);
    ASSERT_TRUE(received) << "no VMC frame\n" << avatar->output();
    first_frames.push_back(std::move(*received));
    avatar->send_signal(SIGINT);
    EXPECT_EQ(avatar->wait_for_exit(kPatience), 0) << avatar->output();
  }
  const auto reflected = [](const std::array<float, 7>& bone) {
    return std::array<float, 4>{bone[3], -bone[4], -bone[5], bone[6]};
  };
  const auto rotation = [](const std::array<float, 7>& bone) {
    return std::array<float, 4>{bone[3], bone[4], bone[5], bone[6]};
  };
  const auto difference = [](const std::array<float, 4>& a, const std::array<float, 4>& b) {
    float most = 0.0F;
    for (std::size_t i = 0; i < 4; ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
  };
  const auto& plain = first_frames[0].bones;
  const auto& mirrored = first_frames[1].bones;
  std::size_t asymmetric = 0;  // pairs that are not already each other's mirror image
  for (const auto& [name, bone] : plain) {
    if (!name.starts_with("Left")) continue;
    const std::string partner = "Right" + name.substr(4);
    EXPECT_LT(difference(rotation(mirrored.at(name)), reflected(plain.at(partner))), 1e-6F) << name;
    EXPECT_LT(difference(rotation(mirrored.at(partner)), reflected(bone)), 1e-6F) << partner;
    asymmetric += difference(rotation(bone), reflected(plain.at(partner))) > 0.1F;
  }
  EXPECT_GT(asymmetric, 0U) << "the frame tells left from right";
}

TEST_F(AvatarToolTest, RecordsTheLivePoseAtTheRecordRateUntilStopped) {
  constexpr double kFps = 50.0;
  const auto bvh = folder.path() / "take.bvh";
  orvane::test::UdpReceiver vmc;
  const int listen_port = free_port();
  const auto started = std::chrono::steady_clock::now();
  auto avatar = start({"--listen", local(listen_port), "--vmc", local(vmc.port()), "--record",
                       bvh.string(), "--record-fps", std::to_string(kFps)});
  ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();

  const std::size_t played = play_project(listen_port);
  for (std::size_t frame = 0; frame < played; ++frame)
    ASSERT_TRUE(test::receive_vmc_frame(vmc, 5000)) << "no VMC frame " << frame << "\n"
                                                    << avatar->output();
  // The recording started when the first frame was solved, before the second one's bundle went
  // out, so before now.
  const auto all_solved = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(bvh)) << "the file appears only once it is complete";

  const auto stop_sent = std::chrono::steady_clock::now();
  avatar->send_signal(SIGINT);
  ASSERT_EQ(avatar->wait_for_exit(kPatience), 0) << avatar->output();
  const auto exited = std::chrono::steady_clock::now();
  EXPECT_NE(avatar->output().find("recorded "), std::string::npos) << avatar->output();

  const test::BvhFile file = test::read_bvh_file(bvh.string());
  EXPECT_EQ(file.joints.size(), kHumanoidBoneCount);
  EXPECT_NEAR(file.frame_time, 1.0 / kFps, 1e-9);
  // One frame per tick of the record clock from the first solved frame to the stop: the file
  // lasts as long as the performance did, however the stream's frames came.
  const auto ticks_within = [&](std::chrono::steady_clock::duration span) {
    return static_cast<std::size_t>(std::chrono::duration<double>(span).count() * kFps) + 1;
  };
  EXPECT_GE(file.frame_count, ticks_within(stop_sent - all_solved));
  EXPECT_LE(file.frame_count, ticks_within(exited - started));
  EXPECT_EQ(file.frames.size(), file.frame_count);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("take.bvh."))
        << "temporary file left: " << entry.path();
}

TEST_F(AvatarToolTest, StopsCleanlyOnSigintAndSigterm) {
  for (const int signal : {SIGINT, SIGTERM}) {
    auto avatar = start({"--listen", local(free_port()), "--vmc", local(free_port())});
    ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();
    avatar->send_signal(signal);
    EXPECT_EQ(avatar->wait_for_exit(kPatience), 0) << signal << "\n" << avatar->output();
    EXPECT_NE(avatar->output().find("stopped"), std::string::npos) << avatar->output();
  }
}

// A recording is finished, never lost, however the tool is stopped: a closed terminal (HUP),
// QUIT, and a reader of its output that went away (as `| head -2` does) before the stop.
TEST_F(AvatarToolTest, FinishesTheRecordingOnEveryStopAndAClosedOutput) {
  struct Case {
    const char* name;
    int signal;
    bool output_closed;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {"INT", SIGINT, false, {}},
      {"TERM", SIGTERM, false, {}},
      {"HUP", SIGHUP, false, {}},
      {"QUIT", SIGQUIT, false, {}},
      {"INT after the output closed", SIGINT, true, {}},
      {"HUP after the output closed", SIGHUP, true, {}},
      {"QUIT with the viewer", SIGQUIT, false, {"--view", "0"}},
      {"HUP with the viewer, the output closed", SIGHUP, true, {"--view", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bvh = folder.path() / "take.bvh";
    std::filesystem::remove(bvh);
    orvane::test::UdpReceiver vmc;
    const int listen_port = free_port();
    std::vector<std::string> arguments{"--listen",        local(listen_port), "--vmc",
                                       local(vmc.port()), "--record",         bvh.string()};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ChildProcess avatar(tool(), arguments, folder.path() / "output.txt", c.output_closed);
    if (c.output_closed) {
      ASSERT_TRUE(avatar.read_output_pipe_until("listening on")) << avatar.output();
      avatar.close_output_pipe();
    } else {
      ASSERT_TRUE(avatar.wait_for_output("listening on", kPatience)) << avatar.output();
    }
    const std::size_t played = play_project(listen_port);
    for (std::size_t frame = 0; frame < played; ++frame)
      ASSERT_TRUE(test::receive_vmc_frame(vmc, 5000)) << "no VMC frame " << frame << "\n"
                                                      << avatar.output();
    // Long enough for a status line to be written to the closed output.
    std::this_thread::sleep_for(1500ms);

    avatar.send_signal(c.signal);
    EXPECT_EQ(avatar.wait_for_exit(kPatience), 0) << avatar.output();
    if (!std::filesystem::exists(bvh)) {
      ADD_FAILURE() << "no recording\n" << avatar.output();
      continue;
    }
    EXPECT_GE(test::read_bvh_file(bvh.string()).frame_count, 1u);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with("take.bvh."))
          << "temporary file left: " << entry.path();
  }
}

// Text from a datagram reaches the terminal escaped as orvane-osc-dump shows it: it can neither
// drive the terminal nor forge a line of its own.
TEST_F(AvatarToolTest, EscapesWhatADatagramSaysInItsDiagnostics) {
  struct Case {
    std::string address;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"/x\x1b[2J", "/x\\x1b[2J"},
      {"/bell\x07", "/bell\\x07"},
      {"/a\nforged line", "/a\\x0aforged line"},
      {"/back\\slash\x9b", "/back\\\\slash\\x9b"},
  };
  const int listen_port = free_port();
  auto avatar = start({"--listen", local(listen_port), "--vmc", local(free_port())});
  ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();
  for (const Case& c : cases) {
    // An OSC message: the address and an empty type tag string, each padded to 4 bytes.
    std::string message = c.address;
    message.append(4 - message.size() % 4, '\0');
    message += std::string(",\0\0\0", 4);
    std::vector<std::byte> datagram(message.size());
    std::memcpy(datagram.data(), message.data(), message.size());
    UdpSocket::send_to({"127.0.0.1", listen_port}).send(datagram);
    // At most one explanation per second: each case waits for its own.
    ASSERT_TRUE(avatar->wait_for_output(c.shown, kPatience)) << c.shown << "\n" << avatar->output();
  }
  avatar->send_signal(SIGINT);
  EXPECT_EQ(avatar->wait_for_exit(kPatience), 0) << avatar->output();
  const std::string output = avatar->output();
  for (const char raw : {'\x1b', '\x07', '\x9b'})
    EXPECT_EQ(output.find(raw), std::string::npos) << static_cast<int>(raw) << "\n" << output;
  EXPECT_EQ(output.find("\nforged line"), std::string::npos) << output;
}

TEST_F(AvatarToolTest, RefusesABusyPortAndBadArgumentsClearly) {
  orvane::test::UdpReceiver busy;
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--listen", local(busy.port())},
       1,
       "cannot listen on " + local(busy.port()) + ": the port is already in use"},
      {{"--listen", "127.0.0.256:39540"}, 2, "\"127.0.0.256\" is not an IPv4 address"},
      {{"--vmc", "127.0.0.1"}, 2, "is not ADDRESS:PORT"},
      {{"--vmc", "127.0.0.1:70000"}, 2, "the port must be a number in 1..65535"},
      {{"--expression-names", "vrm2"}, 2, "is not vrm0 or vrm1"},
      {{"--frobnicate"}, 2, "unknown argument"},
      {{"--rate", "0"}, 2, "--rate: \"0\" is not a number of frames per second in 1..240"},
      {{"--rate", "240.5"}, 2, "in 1..240"},
      {{"--rate", "fast"}, 2, "--rate: \"fast\""},
      {{"--record", (folder.path() / "missing" / "take.bvh").string()},
       1,
       "--record: cannot create " + (folder.path() / "missing" / "take.bvh").string()},
      {{"--record", folder.path().string()}, 1, "it is a folder"},
      {{"--record", "take.bvh", "--record-fps", "0"}, 2, "\"0\" is not a positive number"},
      {{"--record", "take.bvh", "--record-fps", "1000000"},
       2,
       "--record-fps: \"1000000\" is above the most, 240 frames per second"},
      {{"--record", "take.bvh", "--record-fps", "240.5"}, 2, "is above the most, 240"},
      {{"--record-fps", "30"}, 2, "--record-fps needs --record"},
      {{"--view", "70000"}, 2, "--view: \"70000\" is not a port number in 0..65535"},
      {{"--help"}, 0, "usage: orvane-avatar"},
  };
  for (const Case& c : cases) {
    auto avatar = start(c.arguments);
    EXPECT_EQ(avatar->wait_for_exit(kPatience), c.exit_code) << c.arguments[0];
    EXPECT_NE(avatar->output().find(c.says), std::string::npos) << avatar->output();
    // Refused before listening.
    EXPECT_EQ(avatar->output().find("listening on"), std::string::npos) << avatar->output();
  }
}

}  // namespace
}  // namespace orvane::avatar
