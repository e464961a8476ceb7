// orvane-avatar --calibrate and --reset-calibration as a real child process, fed the stream on
// 127.0.0.1, with its per-user folder in a folder of the test's (XDG_DATA_HOME).
#include "child_process.h"
#include "orvane/avatar/humanoid.h"
#include "orvane/avatar/udp_endpoint.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"
#include "synthetic_records.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "udp_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::avatar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

constexpr auto kPatience = 10s;  // for the child to start, calibrate or stop; never a speed check

std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

// Port 0 lets the system pick a free port. The temporary socket is closed when the function
// returns, which leaves the port for the child to bind.
int free_port() { return UdpSocket::listen_on({"127.0.0.1", 0}).endpoint().port; }

// Each test gets its own data folder through XDG_DATA_HOME, set in this process before a child is
// started so that the child inherits it. Without this the tool would read and remove the
// calibration of the person running the tests.
class CalibrationToolTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied into a string at once, since the pointer from getenv may no longer be valid after the
    // setenv below.
    if (previous) previous_data_home_ = previous;
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset is unset again rather than made empty, so later tests in this
    // process find the environment as it was.
    if (previous_data_home_)
      ::setenv("XDG_DATA_HOME", previous_data_home_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  fs::path calibration_file() const {
    return folder.path() / "data" / "Orvane" / "calibration.json";
  }

  // Adds the two addresses to the test's own arguments. Each run writes to its own file, run1.txt,
  // run2.txt and so on, so a search in one run's output cannot match what an earlier run said.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--listen", local(listen_port), "--vmc", local(vmc.port())});
    return std::make_unique<ChildProcess>(
        orvane::test::executable_dir() / "orvane-avatar", arguments,
        folder.path() / ("run" + std::to_string(++runs) + ".txt"));
  }

  // Plays a project of synthetic frames over and over until the tool says `text`.
  bool stream_until(ChildProcess& avatar, const std::string& text) {
    const auto project = folder.path() / "project";
    std::filesystem::create_directories(projects::picture_folder_path(project));
    const projects::FrameRecords records = projects::test::synthetic_records(6);
    projects::write_project_data_file(projects::data_file_path(project), records);
    // Any message from the sender fails the test, so a broken stream is not mistaken for a tool
    // that never answers.
    projects::Sender sender(
        {}, [](const std::string&, const std::string& message) { ADD_FAILURE() << message; });
    sender.setup_client("127.0.0.1", listen_port);
    sender.set_project_dir(project);
    EXPECT_TRUE(sender.read_data({}));
    // The loop is bounded by time and not by frames: with 30 ms between frames, ten seconds allow
    // at most about 333 sends, which go through the six records again and again.
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    for (std::size_t frame = 0; std::chrono::steady_clock::now() < give_up; ++frame) {
      // Looked up before each send, so streaming ends as soon as the text is there.
      if (avatar.output().find(text) != std::string::npos) return true;
      sender.send_data(frame % records.size());
      std::this_thread::sleep_for(30ms);
    }
    return false;
  }

  orvane::test::TempFolder folder;
  orvane::test::UdpReceiver vmc;
  // Chosen once per test, so all of its runs listen on the same port and each must have exited
  // before the next one starts.
  int listen_port = free_port();
  int runs = 0;

 private:
  // Empty when the variable was not set before the test.
  std::optional<std::string> previous_data_home_;
};

// Three runs share one data folder: the first saves the calibration, the second loads it, the
// third removes it. The ASSERTs guard steps without which the later ones would only time out.
TEST_F(CalibrationToolTest, CalibrateSavesTheFileWhichTheNextRunUsesUntilReset) {
  auto calibrating = start({"--calibrate", "1"});
  ASSERT_TRUE(calibrating->wait_for_output("calibrating:", kPatience)) << calibrating->output();
  ASSERT_TRUE(stream_until(*calibrating, "calibrated from")) << calibrating->output();
  // No signal is sent here: a calibrating run ends by itself once it has saved, while the two runs
  // below keep listening until SIGINT.
  EXPECT_EQ(calibrating->wait_for_exit(kPatience), 0) << calibrating->output();
  EXPECT_NE(calibrating->output().find("saved to " + calibration_file().string()),
            std::string::npos)
      << calibrating->output();
  // Written aside and renamed: the file alone is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(calibration_file().parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"calibration.json"});

  auto using_it = start({});
  EXPECT_TRUE(using_it->wait_for_output("using the calibration in " + calibration_file().string(),
                                        kPatience))
      << using_it->output();
  using_it->send_signal(SIGINT);
  EXPECT_EQ(using_it->wait_for_exit(kPatience), 0) << using_it->output();

  auto reset = start({"--reset-calibration"});
  ASSERT_TRUE(reset->wait_for_output("listening on", kPatience)) << reset->output();
  reset->send_signal(SIGINT);
  EXPECT_EQ(reset->wait_for_exit(kPatience), 0) << reset->output();
  // Read after the exit, when the output is complete. The reset run goes on to listen like a
  // normal one, so it must also not claim to use the calibration it has just removed.
  EXPECT_NE(reset->output().find("calibration reset: removed " + calibration_file().string()),
            std::string::npos)
      << reset->output();
  EXPECT_EQ(reset->output().find("using the calibration"), std::string::npos) << reset->output();
  EXPECT_FALSE(fs::exists(calibration_file()));
}

// A calibration file as the tool writes it, every bone and score, with one field's text
// replaced (`field` is the JSON text up to the value, `value` the value written instead).
std::string calibration_text(const std::string& field = "", const std::string& value = "") {
  std::string text = "{\"bones\": {";
  for (std::size_t i = 0; i < kHumanoidBoneCount; ++i)
    text += std::string(i ? ", " : "") + "\"" +
            std::string(vrm_bone_name(static_cast<HumanoidBone>(i))) + "\": [0, 0.1, 0]";
  text += "}, \"resting_face\": {";
  for (std::size_t i = 0; i < kBlendshapeCount; ++i)
    text += std::string(i ? ", " : "") + "\"" + std::string(blendshape_name(i)) + "\": 0.05";
  text += "}, \"camera_height_metres\": 1.2}";
  if (!field.empty()) {
    // The field must occur in the text exactly, quotes and blanks included. The value runs from
    // there to the first comma or closing brace after its first digit. For "leftHand": [0, the
    // search lands on 0.1, stops at the comma behind it, and a value of 7 gives [0, 7, 0]. A value
    // followed directly by a square bracket does not fit this scheme.
    const std::size_t at = text.find(field) + field.size();
    const std::size_t end = text.find_first_of(",}", text.find_first_of("0123456789", at));
    text.replace(at, end - at, value);
  }
  return text;
}

struct FileCase {
  const char* name;
  std::string content;
  std::string line;  // what the tool says about it
};

class CalibrationFiles : public CalibrationToolTest,
                         public testing::WithParamInterface<FileCase> {};

// Whatever the file holds, the tool must still start, listen and exit with 0; only the line it
// prints differs. The "Valid" row is the control: it shows that the unchanged text is accepted, so
// the other rows fail for the field they alter.
TEST_P(CalibrationFiles, ADamagedFileIsIgnoredWithALine) {
  fs::create_directories(calibration_file().parent_path());
  // The unnamed stream is closed at the end of this statement, so the content is on disk before
  // the child starts.
  std::ofstream(calibration_file()) << GetParam().content;
  auto avatar = start({});
  ASSERT_TRUE(avatar->wait_for_output("listening on", kPatience)) << avatar->output();
  avatar->send_signal(SIGINT);
  EXPECT_EQ(avatar->wait_for_exit(kPatience), 0) << avatar->output();
  EXPECT_NE(avatar->output().find(GetParam().line), std::string::npos) << avatar->output();
  EXPECT_TRUE(fs::exists(calibration_file()));  // left for the person to look at
}

const std::string kIgnored = "ignoring a damaged calibration file: ";

// Each row looks for a part of the tool's line, mostly the reason. Values lie just outside a
// stated range or have the wrong type: 1.5 against 0..1, 7 against -2..2, text for a number. In
// bones.leftHand[1] the index counts from 0, so it names the middle number of the three.
INSTANTIATE_TEST_SUITE_P(
    Table, CalibrationFiles,
    testing::Values(
        FileCase{"Valid", calibration_text(), "using the calibration in "},
        FileCase{"NotJson", "{\"bones\": ", kIgnored},
        FileCase{"Truncated", calibration_text().substr(0, 400), "not JSON"},
        FileCase{"ScoreAboveOne", calibration_text("\"jawOpen\": ", "1.5"),
                 "resting_face.jawOpen is 1.5, not within 0..1"},
        FileCase{"BoneTooLong", calibration_text("\"leftHand\": [0, ", "7"),
                 "bones.leftHand[1] is 7, not within -2..2"},
        FileCase{"CameraHeightText", calibration_text("\"camera_height_metres\": ", "\"high\""),
                 "camera_height_metres is not a number"},
        FileCase{"UnknownField", "{\"version\": 1}", "unknown field \"version\""},
        FileCase{"BoneMissing", "{\"bones\": {}, \"resting_face\": {}}", "bones has no \"hips\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::avatar
