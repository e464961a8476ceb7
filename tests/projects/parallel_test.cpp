#include "fake_detect.h"
#include "folder_contents.h"
#include "orvane/projects/chunk_worker.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"
#include "synthetic_records.h"
#include "temp_folder.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orvane::projects {
namespace {

using orvane::test::folder_contents;
using test::fake_detect;
using test::file_text;
using test::same_bits;
using test::TempFolder;

// 65 frames, 360 x 640: small enough to decode many times.
std::filesystem::path test_video() {
  return orvane::test::testdata_dir() / "media" / "fullbody_squats.mp4";
}

constexpr std::size_t kVideoFrames = 65;

// Sets an environment variable for the length of a test; worker processes inherit it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  const char* name_;
};

bool has_child_processes() { return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

// The project of a longer video, with corrections, and a file of the user's beside it.
constexpr std::size_t kPreviousFrames = 80;
void write_previous_project(const std::filesystem::path& folder) {
  create_dir_if_not_exist(picture_folder_path(folder));
  for (std::size_t i = 0; i < kPreviousFrames; ++i)
    std::ofstream(picture_path(folder, i), std::ios::binary) << "previous picture " << i;
  write_project_data_file(data_file_path(folder), test::synthetic_records(3));
  write_fix_string_entries(folder, {"1-2", "", "", "5"});
  write_video_info(folder, {"previous.mp4", 2, 2, 24.0, 3});
  std::ofstream(folder / "notes.txt") << "the user's notes";
}

std::set<std::string> entry_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The id of a process that has ended and been reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

FrameRecords process(const std::filesystem::path& folder, unsigned processors,
                     std::vector<double>* progress = nullptr) {
  ProcessedVideo processed =
      process_video_into_project("resources", test_video(), folder,
                                 [&](double percent) {
                                   if (progress) progress->push_back(percent);
                                 },
                                 fake_detect, {.logical_processors = processors});
  return processed.records;
}

// The whole video in this process alone, computed once for every comparison.
const FrameRecords& records_of_one_process() {
  static const FrameRecords records = [] {
    TempFolder alone;
    return process(alone.path(), 1);
  }();
  return records;
}

class ParallelProcessing : public testing::TestWithParam<unsigned> {};

TEST_P(ParallelProcessing, WorkersGiveTheRecordsOfOneProcessInFrameOrder) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder parallel;
  const FrameRecords& expected = records_of_one_process();
  ASSERT_EQ(expected.size(), kVideoFrames);

  std::vector<double> progress;
  const FrameRecords records = process(parallel.path(), GetParam(), &progress);

  EXPECT_TRUE(same_bits(records, expected));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].pose_full[0], double(i));
    EXPECT_TRUE(std::filesystem::exists(picture_path(parallel.path(), i))) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(picture_path(parallel.path(), kVideoFrames)));
  EXPECT_TRUE(same_bits(read_project_data_file(data_file_path(parallel.path())), expected));
  EXPECT_EQ(read_video_info(parallel.path()),
            (VideoInfo{"fullbody_squats.mp4", 360, 640, 5.0, std::int64_t(kVideoFrames)}));
  // Only chunk 0, the calling process's own, reports progress.
  const auto chunk0 = split_into_chunks(kVideoFrames, GetParam())[0];
  ASSERT_EQ(progress.size(), std::size_t(chunk0.last_frame));
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_FALSE(has_child_processes());
}

// 4 processors: two chunks, one worker; 6: three chunks, two workers at once.
INSTANTIATE_TEST_SUITE_P(Processors, ParallelProcessing, testing::Values(4u, 6u));

struct FailureCase {
  const char* name;
  const char* variable;
  std::int64_t chunk_start;
  std::vector<std::string> message_parts;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FailedProcessing : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedProcessing, FailsNamingTheChunkAndKeepsThePreviousProject) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder folder;
  write_previous_project(folder.path());
  const auto previous = folder_contents(folder.path());

  ScopedVariable fault(GetParam().variable, std::to_string(GetParam().chunk_start));
  try {
    process(folder.path(), 4);
    FAIL() << "processing succeeded";
  } catch (const ProcessingError& error) {
    for (const std::string& part : GetParam().message_parts)
      EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
  }
  EXPECT_EQ(folder_contents(folder.path()), previous);
  EXPECT_FALSE(has_child_processes());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedProcessing,
    testing::Values(FailureCase{"WorkerThrows",
                                "ORVANE_TEST_FAIL_AT",
                                33,
                                {"chunk 1 (frames 33 to 64)", "fake failure at frame 33"}},
                    FailureCase{"WorkerKilled",
                                "ORVANE_TEST_DIE_AT",
                                33,
                                {"chunk 1 (frames 33 to 64)", "killed by signal 9"}},
                    FailureCase{"OwnChunkThrows",
                                "ORVANE_TEST_FAIL_AT",
                                0,
                                {"chunk 0 (frames 0 to 32)", "fake failure at frame 0"}},
                    FailureCase{
                        "OwnChunkEndsEarly",
                        "ORVANE_TEST_SHORT_AT",
                        0,
                        {"chunk 0 (frames 0 to 32) returned 1 records", "would not line up"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reprocessing, ReplacesThePreviousProjectWholeAndKeepsOtherFiles) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder folder;
  write_previous_project(folder.path());

  const FrameRecords records = process(folder.path(), 4);

  ASSERT_EQ(records.size(), kVideoFrames);
  std::set<std::string> pictures;
  for (std::size_t i = 0; i < kVideoFrames; ++i) pictures.insert(picture_name(i));
  EXPECT_EQ(entry_names(picture_folder_path(folder.path())), pictures);
  EXPECT_TRUE(same_bits(read_project_data_file(data_file_path(folder.path())), records));
  // The previous corrections may name frames the new project lacks.
  EXPECT_EQ(file_text(folder.path() / kFixStringEntriesFileName), "\n\n\n\n");
  EXPECT_EQ(file_text(folder.path() / "notes.txt"), "the user's notes");
  EXPECT_EQ(entry_names(folder.path()),
            (std::set<std::string>{"data.json", "fix_string_entries", "img", "notes.txt",
                                   "video_info.json"}));
  // The previous video's rate would play the new project at the wrong speed.
  EXPECT_EQ(read_video_info(folder.path())->frame_count, static_cast<std::int64_t>(kVideoFrames));
}

TEST(Reprocessing, RemovesWhatAKilledRunLeftButNotTheFolderOfARunningOne) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder folder;
  const auto staging_of = [&](pid_t owner) {
    const auto path = folder.path() / (".orvane-run-" + std::to_string(owner) + "-Ab12Cd");
    create_dir_if_not_exist(picture_folder_path(path));
    std::ofstream(picture_path(path, 0)) << "half-written picture";
    return path;
  };
  const auto abandoned = staging_of(ended_process());
  const auto running = staging_of(::getppid());

  process(folder.path(), 4);

  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(picture_path(running, 0)));
}

// Where the stop finds the run: chunk 0 running here, or chunk 0 done and the worker still busy,
// or the only chunk running here beside the frame count.
enum class StopMoment { during_own_chunk, while_waiting_for_the_worker, during_the_only_chunk };

class StoppedProcessing : public testing::TestWithParam<StopMoment> {};

TEST_P(StoppedProcessing, EndsTheWorkerAndKeepsThePreviousProject) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder folder;
  write_previous_project(folder.path());
  const auto previous = folder_contents(folder.path());
  // The worker of chunk 1 would take a minute; only the stop ends the run early.
  ScopedVariable hang("ORVANE_TEST_HANG_AT", "33");
  StopRequest stop;
  std::atomic<bool> own_chunk_done{false};
  std::atomic<bool> run_over{false};
  const auto progress = [&](double percent) {
    if (GetParam() != StopMoment::while_waiting_for_the_worker && percent > 5) stop.raise();
    // 32 of 33 frames: chunk 0's last report.
    if (percent > 96) own_chunk_done = true;
  };
  std::thread raiser;
  if (GetParam() == StopMoment::while_waiting_for_the_worker)
    raiser = std::thread([&] {
      while (!own_chunk_done && !run_over)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.raise();
    });

  const unsigned processors = GetParam() == StopMoment::during_the_only_chunk ? 2 : 4;
  EXPECT_THROW(
      process_video_into_project("resources", test_video(), folder.path(), progress, fake_detect,
                                 {.logical_processors = processors, .stop = &stop}),
      ProcessingStopped);
  run_over = true;
  if (raiser.joinable()) raiser.join();
  EXPECT_EQ(folder_contents(folder.path()), previous);
  EXPECT_FALSE(has_child_processes());
}

INSTANTIATE_TEST_SUITE_P(Moments, StoppedProcessing,
                         testing::Values(StopMoment::during_own_chunk,
                                         StopMoment::while_waiting_for_the_worker,
                                         StopMoment::during_the_only_chunk));

TEST(FailedProcessing, AWorkerFailureAbandonsTheOwnChunkEarly) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder folder;
  ScopedVariable fault("ORVANE_TEST_FAIL_AT", "33");
  ScopedVariable slow("ORVANE_TEST_SLOW_MS", "100");
  std::vector<double> progress;
  EXPECT_THROW(process(folder.path(), 4, &progress), ProcessingError);
  // 33 frames at 100 ms would take 3.3 s; the failure stops chunk 0 long before.
  EXPECT_LT(progress.size(), 33u);
  EXPECT_FALSE(std::filesystem::exists(data_file_path(folder.path())));
}

TEST(FailedProcessing, AVideoThatCannotBeReadIsRefusedBeforeAnyFileIsWritten) {
  ORVANE_REQUIRE_TESTDATA();
  TempFolder folder;
  const auto not_video = folder.path() / "notes.mp4";
  std::ofstream(not_video) << "not a video";
  const std::pair<std::filesystem::path, std::string> table[] = {
      {not_video, "cannot open video"},
      {folder.path() / "missing.mp4", "cannot open video"},
      {orvane::test::testdata_dir() / "media" / "hand_thumb_up.png",
       "is a still picture, not a video"}};
  for (const auto& [video, reason] : table) {
    const auto output = folder.path() / "project";
    try {
      process_video_into_project("resources", video, output, {}, fake_detect,
                                 {.logical_processors = 4});
      FAIL() << "accepted " << video;
    } catch (const VideoError& error) {
      EXPECT_NE(std::string(error.what()).find(video.string()), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

}  // namespace
}  // namespace orvane::projects

int main(int argc, char** argv) {
  // Worker processes of the tests above are this executable started again.
  orvane::projects::run_worker_if_requested(orvane::projects::test::fake_detect);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
