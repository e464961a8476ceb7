#include "child_process.h"
#include "orvane/projects/frame_record.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"
#include "osc_message.h"
#include "synthetic_records.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "tool_run.h"
#include "unusual_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace orvane::projects {
namespace {

using orvane::test::ChildProcess;
using orvane::test::file_content;
using orvane::test::TempFolder;
using test::OscMessage;
using test::UdpReceiver;

constexpr std::size_t kProjectFrames = 5;

// Every frame's y_scale is its number, so /MP/AUX tells which frame a datagram belongs to.
FrameRecords numbered_records() {
  FrameRecords records = test::synthetic_records(kProjectFrames);
  for (std::size_t frame = 0; frame < records.size(); ++frame)
    records[frame].y_scale = static_cast<double>(frame);
  records[2].face_lm.clear();
  records[2].blendshapes.clear();
  records[3].pose_full.clear();
  return records;
}

void write_project(const std::filesystem::path& folder, const FrameRecords& records) {
  create_dir_if_not_exist(picture_folder_path(folder));
  write_project_data_file(data_file_path(folder), records);
}

std::size_t osc_string_bytes(const std::string& text) { return (text.size() / 4 + 1) * 4; }

// A message as the receiver must see it, worked out from the record alone.
struct Expected {
  std::string address;
  std::string type_tags;
  std::vector<float> values;

  std::size_t size() const {
    const bool blob = type_tags == ",b";
    return osc_string_bytes(address) + osc_string_bytes(type_tags) + (blob ? 4 : 0) +
           4 * values.size();
  }
};

Expected floats(std::string address, const std::vector<double>& values) {
  return {
      std::move(address), "," + std::string(values.size(), 'f'), {values.begin(), values.end()}};
}

// A list sent as one blob, or with no arguments when nothing was found.
Expected blob_or_empty(std::string address, const std::vector<double>& values) {
  if (values.empty()) return {std::move(address), ",", {}};
  return {std::move(address), ",b", {values.begin(), values.end()}};
}

enum class HandMessage { sent, kept };

std::vector<Expected> frame_messages(const FrameRecord& record, HandMessage left,
                                     HandMessage right) {
  std::vector<Expected> messages{floats("/MP/AUX", {record.y_scale})};
  if (!record.face_lm.empty()) {
    messages.push_back(floats("/MP/FACELM", record.face_lm));
    messages.push_back(blob_or_empty("/MP/BS", record.blendshapes));
  }
  messages.push_back(blob_or_empty("/MP/POSEFULL", record.pose_full));
  if (left == HandMessage::sent) messages.push_back(blob_or_empty("/MP/LH", record.lh));
  if (right == HandMessage::sent) messages.push_back(blob_or_empty("/MP/RH", record.rh));
  return messages;
}

std::vector<float> received_values(const OscMessage& message) {
  std::vector<float> values;
  for (const auto& argument : message.arguments) {
    if (const auto* blob = std::get_if<std::vector<float>>(&argument))
      values.insert(values.end(), blob->begin(), blob->end());
    else
      values.push_back(std::get<float>(argument));
  }
  return values;
}

class PlayTool : public testing::Test {
 protected:
  std::filesystem::path program() const { return orvane::test::executable_dir() / "orvane-play"; }
  std::filesystem::path log() const { return folder.path() / "log.txt"; }
  std::filesystem::path project() const { return folder.path() / "project"; }
  std::string target() const { return "127.0.0.1:" + std::to_string(receiver.port()); }

  std::vector<OscMessage> received(int quiet_ms = 200) {
    std::vector<OscMessage> messages;
    while (auto datagram = receiver.receive(quiet_ms))
      messages.push_back(test::decode_osc(*datagram));
    return messages;
  }

  TempFolder folder;
  UdpReceiver receiver;
};

TEST_F(PlayTool, SendsTheRangeFrameByFrameWithTheSavedCorrections) {
  FrameRecords records = numbered_records();
  write_project(project(), records);
  // Frame 2: left hand discarded (sent as not found). Frame 3: right hand kept (not sent).
  write_fix_string_entries(project(), {"2", "", "", "3"});
  // Without --fps the project plays at its video's rate.
  write_video_info(project(), {"clip.mp4", 640, 360, 500.0, kProjectFrames});

  ChildProcess play(program(),
                    {project().string(), "--target", target(), "--from", "1", "--to", "3"}, log());
  ASSERT_EQ(play.wait(), 0) << file_content(log());

  records[2].lh.clear();
  std::vector<Expected> expected;
  for (std::size_t frame = 1; frame <= 3; ++frame) {
    const HandMessage right = frame == 3 ? HandMessage::kept : HandMessage::sent;
    for (Expected& message : frame_messages(records[frame], HandMessage::sent, right))
      expected.push_back(std::move(message));
  }
  const std::vector<OscMessage> got = received();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i) + " " + expected[i].address);
    EXPECT_EQ(got[i].address, expected[i].address);
    EXPECT_EQ(got[i].type_tags, expected[i].type_tags);
    EXPECT_EQ(got[i].size, expected[i].size());
    EXPECT_EQ(received_values(got[i]), expected[i].values);
  }
  EXPECT_EQ(got[1].type_tags.size(), 1 + kFaceValues);
  EXPECT_NE(file_content(log()).find("500 fps, to " + target()), std::string::npos)
      << file_content(log());
}

class PlayToolUnusualVideoInfo : public PlayTool,
                                 public testing::WithParamInterface<orvane::test::UnusualFile> {};

// Read when the project opens, as the window reads it: nothing there may make playback wait or
// fill memory; the project plays at the default rate.
TEST_P(PlayToolUnusualVideoInfo, IsIgnoredAndTheProjectPlaysAtTheDefaultRate) {
  write_project(project(), numbered_records());
  orvane::test::make_unusual_file(
      GetParam(), video_info_path(project()),
      R"({"video": "a.mp4", "width": 2, "height": 2, "fps": 500, "frame_count": 5})");
  ChildProcess play(program(), {project().string(), "--target", target(), "--to", "0"}, log());
  ASSERT_EQ(play.wait(), 0) << file_content(log());
  const std::string reason = GetParam() == orvane::test::UnusualFile::over_limit
                                 ? "larger than 1048576 bytes"
                                 : "not a regular file";
  EXPECT_NE(file_content(log()).find(video_info_path(project()).string() + ": " + reason),
            std::string::npos)
      << file_content(log());
  EXPECT_NE(file_content(log()).find("29.97 fps, to " + target()), std::string::npos)
      << file_content(log());
  EXPECT_EQ(received().size(),
            frame_messages(numbered_records()[0], HandMessage::sent, HandMessage::sent).size());
}

INSTANTIATE_TEST_SUITE_P(Table, PlayToolUnusualVideoInfo,
                         testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

enum class Folder { project, empty, project_with_bad_correction, data_fifo };

struct RefusedRun {
  const char* name;
  Folder folder;
  std::vector<std::string> arguments;  // after the folder
  int exit_status;
  const char* message;
};

class PlayToolRefuses : public PlayTool, public testing::WithParamInterface<RefusedRun> {};

TEST_P(PlayToolRefuses, WithAClearMessage) {
  const RefusedRun& run = GetParam();
  create_dir_if_not_exist(project());
  if (run.folder == Folder::data_fifo) {
    create_dir_if_not_exist(picture_folder_path(project()));
    orvane::test::make_unusual_file(orvane::test::UnusualFile::fifo, data_file_path(project()), "");
  } else if (run.folder != Folder::empty) {
    write_project(project(), numbered_records());
  }
  if (run.folder == Folder::project_with_bad_correction)
    write_fix_string_entries(project(), {"", "7", "", ""});
  std::vector<std::string> arguments{project().string(), "--target", target()};
  arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());

  ChildProcess play(program(), arguments, log());
  ASSERT_EQ(play.wait(), run.exit_status) << file_content(log());
  EXPECT_NE(file_content(log()).find(run.message), std::string::npos) << file_content(log());
  EXPECT_TRUE(received(50).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayToolRefuses,
    testing::Values(
        RefusedRun{"Help", Folder::project, {"--help"}, 0, "usage: orvane-play"},
        RefusedRun{"NotAProject", Folder::empty, {}, 1, "data.json"},
        // orvane-export gives the same reason.
        RefusedRun{"DataFifo", Folder::data_fifo, {}, 1, "data.json: not a regular file"},
        RefusedRun{"CorrectionBeyondTheProject",
                   Folder::project_with_bad_correction,
                   {},
                   1,
                   "Discard right"},
        RefusedRun{"FromBeyondTheLastFrame",
                   Folder::project,
                   {"--from", "5"},
                   2,
                   "--from 5 is beyond the last frame (the project has frames 0 to 4)"},
        RefusedRun{"ToBeyondTheLastFrame",
                   Folder::project,
                   {"--to", "9"},
                   2,
                   "--to 9 is beyond the last frame"},
        RefusedRun{"ToBeforeFrom",
                   Folder::project,
                   {"--from", "3", "--to", "2"},
                   2,
                   "--to 2 is before --from 3"},
        RefusedRun{"FromNotANumber",
                   Folder::project,
                   {"--from", "-1"},
                   2,
                   "--from must be a frame number (0 or more), not '-1'"},
        RefusedRun{"NoPort",
                   Folder::project,
                   {"--target", "127.0.0.1"},
                   2,
                   "--target must be ADDRESS:PORT"},
        RefusedRun{"UnusableAddress",
                   Folder::project,
                   {"--target", "localhost:9"},
                   2,
                   "--target localhost:9"},
        RefusedRun{"ZeroFps", Folder::project, {"--fps", "0"}, 2, "--fps must be a positive"},
        RefusedRun{"UnknownOption", Folder::project, {"--speed"}, 2, "unknown option --speed"}),
    [](const testing::TestParamInfo<RefusedRun>& info) { return info.param.name; });

class PlayToolStops : public PlayTool, public testing::WithParamInterface<int> {};

TEST_P(PlayToolStops, LoopingCleanlyOnTheSignal) {
  write_project(project(), numbered_records());
  ChildProcess play(program(),
                    {project().string(), "--target", target(), "--fps", "200", "--from", "1",
                     "--to", "2", "--loop"},
                    log());

  std::vector<float> frames;
  while (frames.size() < 6) {
    auto datagram = receiver.receive(5000);
    ASSERT_TRUE(datagram) << file_content(log());
    const OscMessage message = test::decode_osc(*datagram);
    if (message.address == "/MP/AUX") frames.push_back(std::get<float>(message.arguments[0]));
  }
  EXPECT_EQ(frames, (std::vector<float>{1, 2, 1, 2, 1, 2}));

  play.send_signal(GetParam());
  EXPECT_EQ(play.wait(), 0) << file_content(log());
  EXPECT_NE(file_content(log()).find("200 fps, to " + target()), std::string::npos)
      << file_content(log());
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayToolStops, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "Interrupt" : "Terminate";
                         });

}  // namespace
}  // namespace orvane::projects
