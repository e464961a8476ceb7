#include "orvane/app/camera_lists.h"
#include "discovery_fixture.h"
#include "orvane/app/capture_backend.h"
#include "unusual_files.h"

#include <gmock/gmock.h>

namespace orvane::app {
namespace {

using test::rendered;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::Pair;

const std::string three_cameras =
    R"({"connected_cameras": {"Front": 0, "Back": "1", "Desk": 2}, )"
    R"("camera_supported_resolutions": {"0": ["640 480"], "1": ["1280 720", "640 360"], )"
    R"("2": ["320 240"]}})";

class CameraListsTest : public test::DiscoveryFixture {
 protected:
  CameraInfo info(const std::string& record = three_cameras) {
    return {{"CAP_ANY", DiscoveryRecord::parse(record)}};
  }
  CameraLists compute(int& webcam_id, Platform platform = Platform::linux) {
    return compute_camera_lists(camera_info, cap_any(), webcam_id, platform, user(), log);
  }
  void remap(const std::string& content) {
    write_file(user() / "camera_name_id_pair.json", content);
  }

  CameraInfo camera_info = info();
};

TEST_F(CameraListsTest, FollowTheRecordOrderWithWholeNumbers) {
  int webcam_id = 1;
  const auto lists = compute(webcam_id);
  EXPECT_THAT(lists.cameras, ElementsAre(Pair("Front", 0), Pair("Back", 1), Pair("Desk", 2)));
  ASSERT_EQ(lists.resolutions.size(), 3u);
  EXPECT_THAT(lists.resolutions[1], Pair(1, ElementsAre("1280 720", "640 360")));
  EXPECT_EQ(lists.selected_device_name, "Back");
  EXPECT_EQ(log_lines(), rendered({"webcam_id Init 1 : Front,Back,Desk",
                                   "webcam_id Used 1, selected_device_name: Back"}));
}

TEST_F(CameraListsTest, UnknownStoredCameraFallsBackToTheFirst) {
  int webcam_id = 7;
  const auto lists = compute(webcam_id);
  EXPECT_EQ(webcam_id, 0);
  EXPECT_EQ(lists.selected_device_name, "Front");
}

TEST_F(CameraListsTest, LastNameWinsWhenSeveralShareTheIndex) {
  camera_info = info(
      R"({"connected_cameras": {"A": 0, "B": 0}, "camera_supported_resolutions": {"0": ["1 1"]}})");
  int webcam_id = 0;
  EXPECT_EQ(compute(webcam_id).selected_device_name, "B");
}

TEST_F(CameraListsTest, IndexWithoutCameraNameSelectsNoName) {
  camera_info =
      info(R"({"connected_cameras": {"A": 3}, "camera_supported_resolutions": {"0": ["1 1"]}})");
  int webcam_id = 0;
  EXPECT_EQ(compute(webcam_id).selected_device_name, "");
}

TEST_F(CameraListsTest, RemappingMovesNamedCamerasToTheirIndex) {
  remap(R"({"Desk": "1", "Back": 2, "Gone": 5})");
  int webcam_id = 2;
  const auto lists = compute(webcam_id);
  EXPECT_THAT(lists.cameras, ElementsAre(Pair("Front", 0), Pair("Back", 2), Pair("Desk", 1)));
  // The resolutions stay with the index: Back is now served by camera 2's list.
  EXPECT_THAT(lists.resolutions[2], Pair(2, ElementsAre("320 240")));
  EXPECT_EQ(lists.selected_device_name, "Back");
  EXPECT_EQ(log_lines(), rendered({"Reassign: Desk -> 1", "Reassign: Back -> 2",
                                   "webcam_id Init 2 : Front,Back,Desk",
                                   "webcam_id Used 2, selected_device_name: Back"}));
}

TEST_F(CameraListsTest, RemappingIsNotAppliedOnWindows) {
  remap(R"({"Desk": 1, "Back": 2})");
  int webcam_id = 0;
  const auto lists = compute(webcam_id, Platform::windows);
  EXPECT_THAT(lists.cameras, ElementsAre(Pair("Front", 0), Pair("Back", 1), Pair("Desk", 2)));
}

struct IgnoredRemapCase {
  std::string name;
  std::string content;
  std::vector<std::string> extra_log;  // plain ASCII starts of lines before the webcam_id lines
};

class IgnoredRemapping : public CameraListsTest,
                         public ::testing::WithParamInterface<IgnoredRemapCase> {};

TEST_P(IgnoredRemapping, ChangesNothing) {
  remap(GetParam().content);
  int webcam_id = 0;
  const auto lists = compute(webcam_id);
  EXPECT_THAT(lists.cameras, ElementsAre(Pair("Front", 0), Pair("Back", 1), Pair("Desk", 2)));
  auto expected = GetParam().extra_log;
  expected.push_back("webcam_id Init 0 : Front,Back,Desk");
  expected.push_back("webcam_id Used 0, selected_device_name: Front");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_THAT(lines[i], ::testing::HasSubstr(expected[i]));
  }
}

const std::string remap_path_note = "camera_name_id_pair.json ignored: ";

INSTANTIATE_TEST_SUITE_P(
    Files, IgnoredRemapping,
    ::testing::Values(
        IgnoredRemapCase{"IdenticalToDiscovered", R"({"Desk": 2, "Front": 0, "Back": "1"})", {}},
        IgnoredRemapCase{"DuplicateIndices",
                         R"({"Front": 1, "Desk": "1"})",
                         {"camera_name_id_pair values are not unique"}},
        IgnoredRemapCase{"NotJson", "{Front: 1}", {remap_path_note}},
        IgnoredRemapCase{"NotAnObject", "[1, 2]", {remap_path_note}},
        IgnoredRemapCase{"IndexNotANumber", R"({"Front": "one"})", {remap_path_note}}),
    [](const auto& info) { return info.param.name; });

class UnusualRemapping : public CameraListsTest,
                         public ::testing::WithParamInterface<orvane::test::UnusualFile> {};

TEST_P(UnusualRemapping, IsLoggedAndChangesNothing) {
  orvane::test::make_unusual_file(GetParam(), user() / "camera_name_id_pair.json",
                                  R"({"Front": 2, "Desk": 0, "Back": "1"})");
  int webcam_id = 0;
  const auto lists = compute(webcam_id);
  EXPECT_THAT(lists.cameras, ElementsAre(Pair("Front", 0), Pair("Back", 1), Pair("Desk", 2)));
  EXPECT_THAT(log_lines(), ::testing::Contains(::testing::HasSubstr(remap_path_note)));
}

INSTANTIATE_TEST_SUITE_P(Table, UnusualRemapping,
                         ::testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

TEST_F(CameraListsTest, NumberAndTextOfTheSameIndexDifferFromTheDiscoveredRecord) {
  // "Back" is discovered as the text "1"; the number 1 makes the file different, so it applies
  // (and moves nothing).
  remap(R"({"Front": 0, "Back": 1, "Desk": 2})");
  int webcam_id = 0;
  compute(webcam_id);
  EXPECT_EQ(log_lines().front(), render_log_line("Reassign: Front -> 0"));
}

}  // namespace
}  // namespace orvane::app
