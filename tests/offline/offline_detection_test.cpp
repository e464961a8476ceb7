/*
 * Runs process_video on short stretches of video and checks the records it returns, the pictures
 * it leaves in the project's img folder, its progress reports and its errors. Several tests read
 * the shared result of whole_clip(), which also serves as the reference for runs that start later
 * in the same clip. The others run their own stretch in a ProjectFolder of their own. A stretch
 * includes its start frame and excludes its last frame. The final test checks only the arithmetic
 * that divides processor threads.
 */
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>

#include "offline_fixture.h"
#include "orvane/projects/project_folder.h"

namespace orvane::offline {
namespace {

using test::ProjectFolder;
using test::whole_clip;

// An empty list is a valid result, meaning nothing was found in that frame; a partly filled one is
// not. The check does not stop the test, so every bad frame is reported.
void expect_full_or_empty(const std::vector<double>& values, std::size_t full, const char* key,
                          std::size_t frame) {
  if (!values.empty()) {
    EXPECT_EQ(values.size(), full) << key << " of frame " << frame;
  }
}

TEST(OfflineDetection, RecordsHoldFullOrEmptyListsAndThePersonIsFound) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  const auto& records = whole_clip().records;
  ASSERT_EQ(records.size(), static_cast<std::size_t>(test::kClipFrames));
  std::size_t poses = 0, faces = 0, hands = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    EXPECT_DOUBLE_EQ(record.y_scale, 640.0 / 360.0);
    expect_full_or_empty(record.pose_full, projects::kPoseValues, "pose_full", i);
    expect_full_or_empty(record.lh, projects::kHandValues, "lh", i);
    expect_full_or_empty(record.rh, projects::kHandValues, "rh", i);
    expect_full_or_empty(record.face_lm, projects::kFaceValues, "face_lm", i);
    expect_full_or_empty(record.blendshapes, 52, "blendshapes", i);
    // Blendshapes may not appear without face landmarks. The reverse is tolerated here, but such a
    // frame is not counted as a face below.
    if (record.face_lm.empty()) {
      EXPECT_TRUE(record.blendshapes.empty()) << "frame " << i;
    }
    // Hands and face depend on the pose: a frame without one must have none of the others.
    if (record.pose_full.empty()) {
      EXPECT_TRUE(record.lh.empty() && record.rh.empty() && record.face_lm.empty()) << i;
    }
    poses += !record.pose_full.empty();
    faces += !record.face_lm.empty() && !record.blendshapes.empty();
    hands += !record.lh.empty() || !record.rh.empty();
  }
  // The squatting person is in full view throughout.
  EXPECT_EQ(poses, records.size());
  // Hands and face may be missed in single frames, so one hit in the clip is enough, unlike the
  // pose, which every frame must have.
  EXPECT_GT(faces, 0u);
  EXPECT_GT(hands, 0u);
}

TEST(OfflineDetection, EveryRecordedFrameHasItsPictureAt640x360) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  const auto& clip = whole_clip();
  std::size_t pictures = 0;
  // The count rules out extra files, and the loop below looks up each frame's picture by name, so
  // together they demand exactly one per record.
  for (const auto& entry : std::filesystem::directory_iterator(clip.folder.path() / "img")) {
    (void)entry;
    ++pictures;
  }
  EXPECT_EQ(pictures, clip.records.size());
  for (std::size_t frame = 0; frame < clip.records.size(); ++frame) {
    const auto path = projects::picture_path(clip.folder.path(), frame);
    std::ifstream file(path, std::ios::binary);
    char magic[2] = {};
    file.read(magic, 2);
    // A JPEG file starts with the bytes FF D8. The cast is needed because plain char may be
    // signed, making 0xFF read as -1. If the file is missing, magic stays zero and the check
    // fails.
    EXPECT_EQ(static_cast<unsigned char>(magic[0]), 0xFF) << path;
    EXPECT_EQ(static_cast<unsigned char>(magic[1]), 0xD8) << path;
    const cv::Mat picture = cv::imread(path.string());
    EXPECT_EQ(picture.cols, 640) << path;
    EXPECT_EQ(picture.rows, 360) << path;
  }
}

// Progress is reported before a frame is done, so it starts at 0 and never reaches 100: a clip of
// 4 frames would give 0, 25, 50 and 75.
TEST(OfflineDetection, ProgressGivesTheShareRecordedBeforeEachFrame) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  const auto& progress = whole_clip().progress;
  ASSERT_EQ(progress.size(), static_cast<std::size_t>(test::kClipFrames));
  for (std::size_t i = 0; i < progress.size(); ++i)
    EXPECT_DOUBLE_EQ(progress[i], static_cast<double>(i) / test::kClipFrames * 100.0);
}

struct PreBufferCase {
  const char* name;
  const char* video;  // empty: the short clip
  std::int64_t start_frame;
  // Exclusive: 250 to 251 records one frame.
  std::int64_t last_frame;
  // Starting at 250, the 30 frames from 220 are detected first, giving 30 + 1 = 31. Starting at
  // 10, only 10 earlier frames exist, giving 10 + 2 = 12.
  std::int64_t detected_frames;  // pre-buffer frames plus recorded frames
  // For the 640 x 480 video this is 480 / 640 = 0.75, height over width of the source.
  double y_scale;
};

class PreBuffer : public testing::TestWithParam<PreBufferCase> {};

TEST_P(PreBuffer, FramesBeforeTheStartAreDetectedButNotRecorded) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  const PreBufferCase& c = GetParam();
  const auto video = *c.video ? test::media(c.video) : test::short_clip();
  ProjectFolder folder;
  StageTimes times;
  const auto records = process_video(test::test_models(), video, folder.path(), c.start_frame,
                                     c.last_frame, {}, test::tool_options(&times));

  const auto recorded = c.last_frame - c.start_frame;
  ASSERT_EQ(static_cast<std::int64_t>(records.size()), recorded);
  // The three counters separate the stages: the case starting at 250 decodes 251 frames, detects
  // on 31 and encodes 1 picture.
  EXPECT_EQ(times.pose.runs, c.detected_frames);
  EXPECT_EQ(times.decoding.runs, c.last_frame);  // read one after another from the first frame
  EXPECT_EQ(times.jpeg_encoding.runs, recorded);
  for (const auto& record : records) EXPECT_DOUBLE_EQ(record.y_scale, c.y_scale);
  std::vector<std::string> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "img"))
    pictures.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order. The names are zero-padded, so sorting them as text
  // puts the lowest frame first.
  std::sort(pictures.begin(), pictures.end());
  ASSERT_FALSE(pictures.empty());
  // Pictures are numbered by frame in the video, not by position in the records, so a start at 10
  // must give frame 10's name first.
  EXPECT_EQ(pictures.front(), projects::picture_name(static_cast<std::size_t>(c.start_frame)));
  EXPECT_EQ(static_cast<std::int64_t>(pictures.size()), recorded);

  // Frames detected after the same history give the same records as in the stretch from 0.
  if (c.start_frame <= NUM_PRE_BUFFER_FRAMES && video == test::short_clip()) {
    // Record i of this run belongs to frame start_frame + i, so with a start of 10 record 0 is
    // compared with whole[10].
    const auto& whole = whole_clip().records;
    for (std::int64_t i = 0; i < recorded; ++i)
      EXPECT_EQ(records[static_cast<std::size_t>(i)],
                whole[static_cast<std::size_t>(c.start_frame + i)])
          << "frame " << c.start_frame + i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PreBuffer,
    testing::Values(PreBufferCase{"start_0_no_pre_buffer", "", 0, 2, 2, 640.0 / 360.0},
                    PreBufferCase{"start_10_frames_0_to_9", "", 10, 12, 12, 640.0 / 360.0},
                    // 640 x 480: the pictures are stretched to 640 x 360.
                    PreBufferCase{"start_250_frames_220_to_249", "webcam_sign_language_c.mp4", 250,
                                  251, 31, 0.75}),
    [](const auto& info) { return std::string(info.param.name); });

// Asks for six frames from the clip's last one on. Running out of video ends the stretch without
// an error, leaving the one record that exists.
TEST(OfflineDetection, StretchPastTheEndOfTheVideoIsShorter) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder folder;
  const auto records =
      process_video(test::test_models(), test::short_clip(), folder.path(), test::kClipFrames - 1,
                    test::kClipFrames + 5, {}, test::tool_options());
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front(), whole_clip().records.back());
}

// Covers an equal and a reversed range. The model paths are empty and the video does not exist, so
// returning normally shows that the range is checked before either is opened.
TEST(OfflineDetection, EmptyStretchOpensAndWritesNothing) {
  ProjectFolder folder;
  for (const auto& [start, last] : {std::pair<std::int64_t, std::int64_t>{5, 5}, {7, 3}})
    EXPECT_TRUE(
        process_video({}, folder.path() / "missing.mp4", folder.path(), start, last).empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "img"));
}

TEST(OfflineDetection, UnreadableVideoIsRefusedNamingTheFile) {
  ProjectFolder folder;
  const auto not_a_video = folder.path() / "notes.mp4";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // video is opened.
  std::ofstream(not_a_video) << "not a video";
  for (const auto& video : {folder.path() / "missing.mp4", not_a_video}) {
    try {
      process_video(test::test_models(), video, folder.path(), 0, 10);
      // Records the failure without leaving the loop, so the second file is still tried. An
      // exception of another type is not caught and fails the test.
      ADD_FAILURE() << "no error for " << video;
    } catch (const projects::VideoError& error) {
      EXPECT_NE(std::string(error.what()).find(video.string()), std::string::npos) << error.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "img"));
}

TEST(OfflineDetection, MissingModelIsRefusedNamingItsFile) {
  ORVANE_REQUIRE_TESTDATA();
  ProjectFolder folder;
  tracking::ModelFiles models = test::test_models();
  // Only this path is replaced, so the error must name this file and not another model.
  models.pose_heavy = folder.path() / "absent_pose.task";
  try {
    process_video(models, test::short_clip(), folder.path(), 0, 1);
    ADD_FAILURE() << "no error for a missing model";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("absent_pose.task"), std::string::npos)
        << error.what();
  }
}

TEST(OfflineDetection, UnwritablePictureFolderFailsNamingTheFrame) {
  ORVANE_REQUIRE_OFFLINE_MODELS();
  ProjectFolder folder;
  // remove() deletes a directory only when it is empty, which img still is here. Without it the
  // first picture cannot be written.
  std::filesystem::remove(folder.path() / "img");
  try {
    process_video(test::test_models(), test::short_clip(), folder.path(), 0, 1, {},
                  test::tool_options());
    ADD_FAILURE() << "no error without a picture folder";
  } catch (const OfflineDetectionError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("frame 0"), std::string::npos) << text;
    EXPECT_NE(text.find("000000.jpg"), std::string::npos) << text;
  }
}

TEST(OfflineDetection, LandmarkerThreadsShareTheHardwareAmongTheProcesses) {
  // One process per two logical processors of the split, each running two networks at a time.
  struct Case {
    unsigned logical_processors, hardware_processors;
    int threads;
  };
  // With 2 assumed and 8 present, one process runs two networks, so each gets 8 / 2 = 4 threads.
  // With 4 and 8, two processes run four networks, giving 2. Division rounds down but never below
  // 1: 16 and 2 would give 2 / 16, so 1.
  const Case table[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {2, 8, 4}, {8, 8, 1},
                        {9, 9, 1}, {4, 2, 1}, {4, 8, 2}, {16, 2, 1}};
  for (const auto& c : table)
    EXPECT_EQ(landmarker_threads(c.logical_processors, c.hardware_processors), c.threads)
        << c.logical_processors << " processors assumed, " << c.hardware_processors << " present";
}

}  // namespace
}  // namespace orvane::offline
