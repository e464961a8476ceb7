/*
 * Checks how the two small settings files, selected_camera.txt and hide_webcam.txt, are read over
 * defaults and written back. The camera tests that read take a selection from defaults(), apply a
 * file to it and compare fields, so whatever the file leaves alone shows up as a default value.
 * The saving tests compare the written text, and those for a good save of a camera then read it
 * back through the same apply function. The read calls are given no diagnostics: a missing or
 * unusual file just leaves the defaults. Each test works in a TempFolder of its own, so the tests
 * can run in any order.
 */
#include "orvane/app/settings_files.h"
#include "app_test_support.h"
#include "orvane/app/capture_backend.h"
#include "recording_diagnostics.h"
#include "unusual_files.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// Discovery defaults before the file is applied: DirectShow, camera 2.
CameraSelection defaults() { return CameraSelection{2, "640 x 360", cap_dshow(), true, false, ""}; }

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores. The expected selection is the whole result, untouched defaults
// included, not just the fields that the content changes.
struct SelectedCameraCase {
  std::string name;
  std::string content;
  CameraSelection expected;
};

// Only the TEST_P below runs on this class, once per table row; the plain TESTs with the same
// suite name derive from ::testing::Test and have no parameter.
class SelectedCameraFile : public ::testing::TestWithParam<SelectedCameraCase> {};

TEST_P(SelectedCameraFile, AppliesOverTheDefaults) {
  TempFolder folder;
  write_file(folder.path() / "selected_camera.txt", GetParam().content);
  auto selection = defaults();
  apply_selected_camera_file(folder.path() / "selected_camera.txt", CapAnyBackend::kAvailable,
                             selection);
  const auto& expected = GetParam().expected;
  EXPECT_EQ(selection.webcam_id, expected.webcam_id);
  EXPECT_EQ(selection.current_resolution, expected.current_resolution);
  // Backends are compared by name, so a mismatch is reported as two names instead of two bare
  // numbers.
  EXPECT_EQ(backend_name(selection.capture_api_backends),
            backend_name(expected.capture_api_backends));
  EXPECT_EQ(selection.flip_h, expected.flip_h);
  EXPECT_EQ(selection.flip_v, expected.flip_v);
  EXPECT_EQ(selection.video_file, expected.video_file);
}

const int any = cap_any();
const int dshow = cap_dshow();

// Lines count by position, and their number decides how much applies. One line changes nothing;
// two set the index and resolution; a third can set the backend; the flips need both of their
// lines. So with "False" as the fourth and last line flip_h stays true, while a fifth line makes
// both flips count. An index that is signed, too large or not a number keeps camera 2, but the
// resolution after it is still taken. Case matters: "cap_any" keeps DirectShow and "true" turns a
// flip off. A sixth line without video_file= is ignored.
INSTANTIATE_TEST_SUITE_P(
    Contents, SelectedCameraFile,
    ::testing::Values(
        SelectedCameraCase{"OneLineIsIgnored", "1\n", {2, "640 x 360", dshow, true, false, ""}},
        SelectedCameraCase{"Empty", "", {2, "640 x 360", dshow, true, false, ""}},
        SelectedCameraCase{
            "TwoLines", "1\n1280 x 720\n", {1, "1280 x 720", dshow, true, false, ""}},
        SelectedCameraCase{"ThreeLinesKeepFlipDefaults",
                           "1\n1280 x 720\nCAP_ANY\n",
                           {1, "1280 x 720", any, true, false, ""}},
        SelectedCameraCase{"FourLinesKeepFlipDefaults",
                           "1\n1280 x 720\nCAP_ANY\nFalse\n",
                           {1, "1280 x 720", any, true, false, ""}},
        SelectedCameraCase{"FiveLines",
                           "0\n320 x 240\nCAP_ANY\nFalse\nTrue\n",
                           {0, "320 x 240", any, false, true, ""}},
        SelectedCameraCase{"SixthLineIgnored",
                           "0\n320 x 240\nCAP_DSHOW\nTrue\nTrue\nextra\n",
                           {0, "320 x 240", dshow, true, true, ""}},
        SelectedCameraCase{"SixthLineNamesTheVideo",
                           "0\n320 x 240\nCAP_ANY\nTrue\nFalse\nvideo_file=clips/a b.mp4\n",
                           {0, "320 x 240", any, true, false, "clips/a b.mp4"}},
        SelectedCameraCase{"CrLfAndNoFinalLineEnd",
                           "3\r\n800 x 600\r\nCAP_ANY\r\nFalse\r\nFalse",
                           {3, "800 x 600", any, false, false, ""}},
        SelectedCameraCase{"OldMacLineEnds",
                           "3\r800 x 600\rCAP_ANY\rTrue\rTrue\r",
                           {3, "800 x 600", any, true, true, ""}},
        SelectedCameraCase{"NotANumberStillSetsResolution",
                           "cam\n1920 x 1080\n",
                           {2, "1920 x 1080", dshow, true, false, ""}},
        SelectedCameraCase{"SignedIndexIsNotDigitsOnly",
                           "-1\n1920 x 1080\n",
                           {2, "1920 x 1080", dshow, true, false, ""}},
        SelectedCameraCase{"IndexTooLargeIsIgnored",
                           "99999999999999999999\n640 x 480\n",
                           {2, "640 x 480", dshow, true, false, ""}},
        SelectedCameraCase{
            "ResolutionKeptUnchecked", "1\nwhatever \n", {1, "whatever ", dshow, true, false, ""}},
        SelectedCameraCase{"LowerCaseFlagsAreOff",
                           "1\n640 x 360\ncap_any\ntrue\nTRUE\n",
                           {1, "640 x 360", dshow, false, false, ""}},
        SelectedCameraCase{
            "EmptyLinesCount", "\n\n\nTrue\nTrue\n", {2, "", dshow, true, true, ""}}),
    [](const auto& info) { return info.param.name; });

// Nothing is written to the folder, so the path names no file; the call must return without
// throwing.
TEST(SelectedCameraFile, AbsentFileKeepsTheDefaults) {
  TempFolder folder;
  auto selection = defaults();
  apply_selected_camera_file(folder.path() / "selected_camera.txt", CapAnyBackend::kAvailable,
                             selection);
  EXPECT_EQ(selection.webcam_id, 2);
  EXPECT_EQ(selection.capture_api_backends, cap_dshow());
}

// With kUnavailable the third line cannot move the backend off DirectShow, yet the rest of the
// file still applies: the index goes from 2 to 1.
TEST(SelectedCameraFile, CapAnyWithoutItsRecordKeepsDirectShow) {
  TempFolder folder;
  write_file(folder.path() / "selected_camera.txt", "1\n640 x 360\nCAP_ANY\n");
  auto selection = defaults();
  apply_selected_camera_file(folder.path() / "selected_camera.txt", CapAnyBackend::kUnavailable,
                             selection);
  EXPECT_EQ(selection.capture_api_backends, cap_dshow());
  EXPECT_EQ(selection.webcam_id, 1);
}

TEST(SelectedCameraFile, WritesFiveLinesAndReadsThemBack) {
  TempFolder folder;
  const auto file = folder.path() / "selected_camera.txt";
  // Starts with more text than the save will write, so a save that did not cut the old file short
  // would leave a tail and fail the exact comparison.
  write_file(file, "old content that is longer than the new one\n\n\n\n\n\n\n");
  orvane::test::RecordingDiagnostics out;
  save_selected_camera_file(file, {1, "1280 x 720", cap_any(), false, true, ""}, out);
  EXPECT_EQ(read_file(file), "1\n1280 x 720\nCAP_ANY\nFalse\nTrue\n");
  EXPECT_TRUE(out.lines().empty());
  // A fresh selection is needed here: its index and both flips differ from the saved ones, so the
  // checks below can pass only if the values came from the file.
  auto selection = defaults();
  apply_selected_camera_file(file, CapAnyBackend::kAvailable, selection);
  EXPECT_EQ(selection.webcam_id, 1);
  EXPECT_FALSE(selection.flip_h);
  EXPECT_TRUE(selection.flip_v);
}

// The video path goes on a sixth line after the five usual ones, and only when it is not empty.
// The blank in "a b.mp4" must survive both ways, as the line is neither quoted nor split.
TEST(SelectedCameraFile, AVideoSourceAddsItsLineAndReadsBack) {
  TempFolder folder;
  const auto file = folder.path() / "selected_camera.txt";
  orvane::test::RecordingDiagnostics out;
  save_selected_camera_file(file, {1, "640 x 360", cap_any(), true, false, "clips/a b.mp4"}, out);
  EXPECT_EQ(read_file(file), "1\n640 x 360\nCAP_ANY\nTrue\nFalse\nvideo_file=clips/a b.mp4\n");
  auto selection = defaults();
  apply_selected_camera_file(file, CapAnyBackend::kAvailable, selection);
  EXPECT_EQ(selection.video_file, "clips/a b.mp4");
  EXPECT_EQ(selection.webcam_id, 1);
}

TEST(SelectedCameraFile, WriteFailureIsReportedNamingTheFile) {
  TempFolder folder;
  orvane::test::RecordingDiagnostics out;
  // The "missing" folder is never created, so the file cannot be opened for writing. The save must
  // then report one error and return, not throw.
  const auto file = folder.path() / "missing" / "selected_camera.txt";
  save_selected_camera_file(file, defaults(), out);
  const auto errors = out.at(diagnostics::Level::error);
  // ASSERT rather than EXPECT, because errors[0] is read next and an empty list has no such
  // element.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
}

struct HideWebcamCase {
  std::string name;
  // std::nullopt means that no file is created at all, which differs from "", an existing file of
  // no bytes.
  std::optional<std::string> content;
  bool hidden;
};

class HideWebcamFile : public ::testing::TestWithParam<HideWebcamCase> {};

// Only the exact word, with or without a line end, hides the webcam; another case, a trailing
// blank, an empty file or no file all read as false.
TEST_P(HideWebcamFile, IsOnOnlyForTrue) {
  TempFolder folder;
  const auto file = folder.path() / "hide_webcam.txt";
  if (GetParam().content) write_file(file, *GetParam().content);
  EXPECT_EQ(read_hide_webcam_file(file), GetParam().hidden);
}

INSTANTIATE_TEST_SUITE_P(Contents, HideWebcamFile,
                         ::testing::Values(HideWebcamCase{"True", "True", true},
                                           HideWebcamCase{"TrueWithLineEnd", "True\n", true},
                                           HideWebcamCase{"LowerCase", "true", false},
                                           HideWebcamCase{"False", "False", false},
                                           HideWebcamCase{"Empty", "", false},
                                           HideWebcamCase{"Absent", std::nullopt, false},
                                           HideWebcamCase{"TrailingBlank", "True ", false}),
                         [](const auto& info) { return info.param.name; });

// The text is the bare word in the spelling that the reader accepts. Unlike the camera save, this
// one takes no diagnostics, so a failed write leaves no trace for the caller.
TEST(HideWebcamFile, WritesOneWordWithoutLineEnd) {
  TempFolder folder;
  const auto file = folder.path() / "hide_webcam.txt";
  write_hide_webcam_file(file, true);
  EXPECT_EQ(read_file(file), "True");
  write_hide_webcam_file(file, false);
  EXPECT_EQ(read_file(file), "False");
  write_hide_webcam_file(folder.path() / "missing" / "hide_webcam.txt", true);  // ignored
}

class UnusualSettingsFile : public ::testing::TestWithParam<orvane::test::UnusualFile> {};

// Read at start-up: anything but a small regular file leaves the defaults, at once.
TEST_P(UnusualSettingsFile, KeepsTheDefaults) {
  TempFolder folder;
  const auto camera_file = folder.path() / "selected_camera.txt";
  const auto hide_file = folder.path() / "hide_webcam.txt";
  // The text is a valid setting that differs from every default checked below (camera 1 against 2,
  // both flips reversed, and so on), so applying it by mistake would be noticed.
  orvane::test::make_unusual_file(GetParam(), camera_file, "1\n320 x 240\nCAP_ANY\nFalse\nTrue\n");
  orvane::test::make_unusual_file(GetParam(), hide_file, "True");
  auto selection = defaults();
  apply_selected_camera_file(camera_file, CapAnyBackend::kAvailable, selection);
  EXPECT_EQ(selection.webcam_id, 2);
  EXPECT_EQ(selection.current_resolution, "640 x 360");
  EXPECT_EQ(selection.capture_api_backends, cap_dshow());
  EXPECT_TRUE(selection.flip_h);
  EXPECT_FALSE(selection.flip_v);
  EXPECT_FALSE(read_hide_webcam_file(hide_file));
}

// The rows come from the shared list of kinds, so a kind added there is tried here too without a
// change to this table.
INSTANTIATE_TEST_SUITE_P(Table, UnusualSettingsFile,
                         ::testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

}  // namespace
}  // namespace orvane::app
