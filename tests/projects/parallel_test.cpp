#include "fake_detect.h"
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

#include <cerrno>
#include <fstream>
#include <sstream>

namespace orvane::projects {
namespace {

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

FrameRecords process(const std::filesystem::path& folder, unsigned processors,
                     std::vector<double>* progress = nullptr) {
  ProcessedVideo processed = process_video_into_project(
      "resources", test_video(), folder,
      [&](double percent) {
        if (progress) progress->push_back(percent);
      },
      fake_detect, processors);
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
  create_dir_if_not_exist(picture_folder_path(folder.path()));
  write_project_data_file(data_file_path(folder.path()), test::synthetic_records(3));
  write_video_info(folder.path(), {"previous.mp4", 2, 2, 24.0, 3});
  const std::string previous = file_text(data_file_path(folder.path()));
  const std::string previous_info = file_text(video_info_path(folder.path()));

  ScopedVariable fault(GetParam().variable, std::to_string(GetParam().chunk_start));
  try {
    process(folder.path(), 4);
    FAIL() << "processing succeeded";
  } catch (const ProcessingError& error) {
    for (const std::string& part : GetParam().message_parts)
      EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
  }
  EXPECT_EQ(file_text(data_file_path(folder.path())), previous);
  EXPECT_EQ(file_text(video_info_path(folder.path())), previous_info);
  EXPECT_FALSE(std::filesystem::exists(data_file_path(folder.path()).string() + ".tmp"));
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
  TempFolder folder;
  const auto not_video = folder.path() / "notes.mp4";
  std::ofstream(not_video) << "not a video";
  for (const auto& video : {not_video, folder.path() / "missing.mp4"}) {
    const auto output = folder.path() / "project";
    try {
      process_video_into_project("resources", video, output, {}, fake_detect, 4);
      FAIL() << "accepted " << video;
    } catch (const VideoError& error) {
      EXPECT_NE(std::string(error.what()).find(video.string()), std::string::npos) << error.what();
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
