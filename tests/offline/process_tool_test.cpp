#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "damaged_videos.h"
#include "folder_contents.h"
#include "offline_fixture.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "tool_run.h"

namespace orvane::offline {
namespace {

using test::ProjectFolder;

using orvane::test::quoted;
using orvane::test::ToolRun;

// `shell_prefix`: shell commands run before the tool, such as limits it inherits.
ToolRun run_tool(const std::string& arguments, const std::filesystem::path& log,
                 const std::string& shell_prefix = "") {
  const auto tool = orvane::test::executable_dir() / "orvane-process";
  return orvane::test::run_shell(shell_prefix + quoted(tool) + " " + arguments, log);
}

extern "C" char** environ;

// The tool started directly, so that a signal reaches it alone.
pid_t start_tool(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  const std::string tool = (orvane::test::executable_dir() / "orvane-process").string();
  std::vector<std::string> words{tool};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + tool);
  return pid;
}

// State letter and parent of a process from /proc/<pid>/stat; nothing once it is gone.
struct ProcessState {
  char state;
  pid_t parent;
};
std::optional<ProcessState> process_state(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name in parentheses may hold blanks; the fields after it do not.
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  ProcessState state{};
  rest >> state.state >> state.parent;
  return state;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (const auto state = process_state(pid); state && state->parent == parent)
      children.push_back(pid);
  }
  return children;
}

bool running(pid_t pid) {
  const auto state = process_state(pid);
  return state && state->state != 'Z';
}

// Polls `condition` every 50 ms for at most `limit`.
template <class Condition>
bool wait_until(Condition condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The project of a longer video, with corrections, and a file of the user's beside it.
void write_previous_project(const std::filesystem::path& folder) {
  std::filesystem::create_directories(projects::picture_folder_path(folder));
  for (std::size_t i = 0; i < 20; ++i)
    std::ofstream(projects::picture_path(folder, i)) << "previous picture " << i;
  projects::write_project_data_file(projects::data_file_path(folder), projects::FrameRecords(20));
  projects::write_fix_string_entries(folder, {"1-2", "", "", "19"});
  std::ofstream(folder / "notes.txt") << "the user's notes";
}

// The first frames of the squats video as an MJPG clip in `folder`.
std::filesystem::path clip_of(int frames, const std::filesystem::path& folder) {
  const auto path = folder / ("clip" + std::to_string(frames) + ".avi");
  cv::VideoCapture source(test::media("fullbody_squats.mp4").string(), cv::CAP_FFMPEG);
  cv::Mat frame;
  cv::VideoWriter writer;
  for (int i = 0; i < frames && source.read(frame); ++i) {
    if (!writer.isOpened())
      writer.open(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                  source.get(cv::CAP_PROP_FPS), frame.size());
    writer.write(frame);
  }
  return path;
}

TEST(ProcessTool, WorkersReplaceAPreviousProjectWithTheProjectOfOneProcess) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder project;
  ProjectFolder scratch;
  const auto output = project.path() / "project";
  write_previous_project(output);
  // Two chunks, (0, 6) here and (6, 12) in a worker whose pre-buffer starts at frame 0, so every
  // frame has the same history as in one stretch from 0.
  const ToolRun run = run_tool("--processors " + std::to_string(test::kToolProcessors) + " " +
                                   quoted(test::short_clip()) + " " + quoted(output),
                               scratch.path() / "log.txt");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("Chunks: 2"), std::string::npos) << run.output;
  // Written to a file, progress comes as whole lines, not redrawn ones.
  EXPECT_NE(run.output.find("progress: 100%\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\r'), std::string::npos) << run.output;

  const auto records = projects::read_project_data_file(projects::data_file_path(output));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(test::kClipFrames));
  const auto& expected = test::whole_clip().records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i], expected[i]) << "frame " << i;
    EXPECT_TRUE(std::filesystem::is_regular_file(projects::picture_path(output, i))) << i;
  }
  // Nothing of the longer previous project remains; its corrections would not fit.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(projects::picture_folder_path(output)),
                    std::filesystem::directory_iterator()),
      test::kClipFrames);
  EXPECT_EQ(projects::read_fix_string_entries(output), projects::FixStringEntries{});
  const auto folder = orvane::test::folder_contents(output);
  EXPECT_EQ(folder.at("notes.txt"), "the user's notes");
  // data.json, video_info.json, corrections, notes, img, pictures
  EXPECT_EQ(folder.size(), 5u + test::kClipFrames);
}

TEST(ProcessTool, SkipsUndecodableFramesAndReportsThem) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder scratch;
  const auto output = scratch.path() / "project";
  // 63 of the 65 frames decode. One process: the heavy models are slow.
  const ToolRun run =
      run_tool("--processors 2 " + quoted(orvane::test::corrupted_squats(scratch.path())) + " " +
                   quoted(output),
               scratch.path() / "log.txt");
  EXPECT_EQ(run.exit_status, 3) << run.output;
  EXPECT_NE(run.output.find("warning: video"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 frames could not be decoded (2 before frame 27)"), std::string::npos)
      << run.output;

  const auto records = projects::read_project_data_file(projects::data_file_path(output));
  ASSERT_EQ(records.size(), 63u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_FALSE(records[i].pose_full.empty()) << "frame " << i;
    EXPECT_TRUE(std::filesystem::is_regular_file(projects::picture_path(output, i))) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(projects::picture_path(output, records.size())));
}

TEST(ProcessTool, AFailedPictureWriteKeepsThePreviousPicture) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder project;
  const auto picture = projects::picture_path(project.path(), 0);
  std::ofstream(picture, std::ios::binary) << "the previous picture";
  const ToolRun run =
      run_tool("--processors 2 " + quoted(test::short_clip()) + " " + quoted(project.path()),
               project.path() / "log.txt", orvane::test::kFileSizeLimit);
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_NE(run.output.find("000000.jpg"), std::string::npos) << run.output;
  EXPECT_EQ(orvane::test::file_content(picture), "the previous picture");
  EXPECT_FALSE(std::filesystem::exists(picture.string() + ".tmp"));
}

TEST(ProcessTool, BoundsTheProcessorsByTheFramesAndTheMachine) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder scratch;
  const auto output = scratch.path() / "project";
  const ToolRun run =
      run_tool("--processors 64 " + quoted(clip_of(1, scratch.path())) + " " + quoted(output),
               scratch.path() / "log.txt");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("--processors 64 lowered to 2: at most two processes per logical "
                            "processor of this machine"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Chunks: 1"), std::string::npos) << run.output;
}

struct StopCase {
  const char* name;
  int signal;
  // Entries a run that cannot clean up leaves beside the untouched project.
  const char* leftover_prefix;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StoppedTool : public testing::TestWithParam<StopCase> {};

TEST_P(StoppedTool, TakesItsWorkerAlongAndLeavesThePreviousProject) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder scratch;
  const auto output = scratch.path() / "project";
  write_previous_project(output);
  const auto previous = orvane::test::folder_contents(output);
  // 65 frames in two chunks: the second in a worker.
  const pid_t tool = start_tool(
      {"--processors", "4", test::media("fullbody_squats.mp4").string(), output.string()},
      scratch.path() / "log.txt");
  std::vector<pid_t> workers;
  ASSERT_TRUE(
      wait_until([&] { return !(workers = children_of(tool)).empty(); }, std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  ::kill(tool, GetParam().signal);
  int status = 0;
  ASSERT_TRUE(wait_until([&] { return ::waitpid(tool, &status, WNOHANG) == tool; },
                         std::chrono::seconds(60)));

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
  for (pid_t worker : workers)
    EXPECT_TRUE(wait_until([&] { return !running(worker); }, std::chrono::seconds(10)))
        << "worker " << worker << " survived";
  EXPECT_EQ(orvane::test::folder_contents(output, GetParam().leftover_prefix), previous);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedTool,
                         testing::Values(StopCase{"Interrupt", SIGINT, ""},
                                         StopCase{"Terminate", SIGTERM, ""},
                                         StopCase{"Kill", SIGKILL, ".orvane-run-"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessTool, RefusesWhatIsNotAVideoWithoutWritingAProject) {
  ORVANE_REQUIRE_TESTDATA();
  ProjectFolder scratch;
  const std::pair<std::filesystem::path, std::string> table[] = {
      {scratch.path() / "missing.mp4", "cannot open video"},
      {test::media("hand_thumb_up.png"), "is a still picture, not a video"}};
  for (const auto& [video, reason] : table) {
    const auto output = scratch.path() / "project";
    const ToolRun run = run_tool(quoted(video) + " " + quoted(output), scratch.path() / "log.txt");
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.output.find(video.string()), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST(ProcessTool, ExplainsWrongArguments) {
  ProjectFolder scratch;
  const std::pair<std::string, std::string> table[] = {
      {"", "usage: orvane-process"},
      {"only-one", "usage: orvane-process"},
      {"a b c", "usage: orvane-process"},
      {"--processors", "--processors needs a number"},
      {"--processors 0 a b", "not \"0\""},
      {"--processors -3 a b", "not \"-3\""},
      {"--processors many a b", "not \"many\""},
      {"--processors 99999999999 a b", "not \"99999999999\""}};
  for (const auto& [arguments, answer] : table) {
    const ToolRun run = run_tool(arguments, scratch.path() / "log.txt");
    EXPECT_EQ(run.exit_status, 2) << arguments;
    EXPECT_NE(run.output.find(answer), std::string::npos) << arguments << ": " << run.output;
  }
}

}  // namespace
}  // namespace orvane::offline
