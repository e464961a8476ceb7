#include "orvane/projects/video_info.h"
#include "recording_diagnostics.h"
#include "temp_folder.h"
#include "unusual_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

namespace orvane::projects {
namespace {

using test::file_text;
using test::TempFolder;

TEST(VideoInfo, WrittenAsFiveJsonValuesAndReadBack) {
  TempFolder folder;
  const VideoInfo info{"スクワット 5fps.mp4", 360, 640, 5.0, 65};
  write_video_info(folder.path(), info);

  const auto json = nlohmann::json::parse(file_text(folder.path() / "video_info.json"));
  EXPECT_EQ(json, nlohmann::json::parse(R"({"video": "スクワット 5fps.mp4", "width": 360,
      "height": 640, "fps": 5.0, "frame_count": 65})"));
  EXPECT_EQ(read_video_info(folder.path()), info);
  EXPECT_EQ(project_playback_fps(folder.path()), 5.0);

  write_video_info(folder.path(), {"b.mp4", 1280, 720, 30000.0 / 1001.0, 3});
  EXPECT_EQ(read_video_info(folder.path())->fps, 30000.0 / 1001.0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "video_info.json.tmp"));
}

TEST(VideoInfo, AProjectWithoutTheFilePlaysAtTheDefaultRateSilently) {
  TempFolder folder;
  orvane::test::RecordingDiagnostics diagnostics;
  EXPECT_EQ(read_video_info(folder.path(), diagnostics), std::nullopt);
  EXPECT_EQ(project_playback_fps(folder.path(), diagnostics), kDefaultPlaybackFps);
  EXPECT_TRUE(diagnostics.lines().empty());
  EXPECT_EQ(kDefaultPlaybackFps, 29.97);
}

TEST(VideoInfo, InvalidContentIsIgnoredWithOneLineNamingTheFile) {
  const std::pair<const char*, const char*> table[] = {
      {"", "parse error"},
      {"[1, 2]", "not a JSON object"},
      {R"({"video": "a.mp4", "width": 2, "height": 2, "frame_count": 3})", "no \"fps\""},
      {R"({"video": "a.mp4", "width": 2, "height": 2, "fps": 0, "frame_count": 3})", "\"fps\""},
      {R"({"video": "a.mp4", "width": 2, "height": 2, "fps": -5, "frame_count": 3})", "\"fps\""},
      {R"({"video": "a.mp4", "width": 2, "height": 2, "fps": "5", "frame_count": 3})", "\"fps\""},
      {R"({"video": 7, "width": 2, "height": 2, "fps": 5, "frame_count": 3})", "\"video\""},
      {R"({"video": "a.mp4", "width": 2.5, "height": 2, "fps": 5, "frame_count": 3})", "\"width\""},
      {R"({"video": "a.mp4", "width": 2, "height": 2, "fps": 5, "frame_count": 0})",
       "\"frame_count\""},
      {R"({"video": "a.mp4", "width": 2, "height": 2, "fps": 5, "frame_count": 3)", "parse error"},
  };
  for (const auto& [content, reason] : table) {
    TempFolder folder;
    std::ofstream(folder.path() / "video_info.json", std::ios::binary) << content;
    orvane::test::RecordingDiagnostics diagnostics;
    EXPECT_EQ(project_playback_fps(folder.path(), diagnostics), kDefaultPlaybackFps) << content;
    const auto lines = diagnostics.lines();
    ASSERT_EQ(lines.size(), 1u) << content;
    const std::string& printed = lines[0].second;
    EXPECT_NE(printed.find((folder.path() / "video_info.json").string()), std::string::npos)
        << printed;
    EXPECT_NE(printed.find(reason), std::string::npos) << content << " printed " << printed;
  }
}

class UnusualVideoInfo : public testing::TestWithParam<orvane::test::UnusualFile> {};

// The window and the tools read the file when a project opens: nothing there may make them wait
// or fill memory.
TEST_P(UnusualVideoInfo, IsIgnoredAtOnceWithOneLineNamingTheFile) {
  TempFolder folder;
  const auto path = folder.path() / "video_info.json";
  orvane::test::make_unusual_file(
      GetParam(), path,
      R"({"video": "a.mp4", "width": 2, "height": 2, "fps": 5, "frame_count": 3})");
  orvane::test::RecordingDiagnostics diagnostics;
  EXPECT_EQ(project_playback_fps(folder.path(), diagnostics), kDefaultPlaybackFps);
  const auto lines = diagnostics.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string reason = GetParam() == orvane::test::UnusualFile::over_limit
                                 ? "larger than 1048576 bytes"
                                 : "not a regular file";
  EXPECT_NE(lines[0].second.find(path.string() + ": " + reason), std::string::npos)
      << lines[0].second;
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualVideoInfo,
                         testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

}  // namespace
}  // namespace orvane::projects
