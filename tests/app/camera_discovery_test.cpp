/*
 * Tests camera discovery with a finder program whose output, exit status, delay and salvage file
 * are scripted for each backend. A test installs the finder, may put files into the user folder,
 * calls discover() and then checks the result and the log. Together the tests follow the sources
 * of a record: the program's standard output first, then the salvage file if the run failed, and
 * finally a stored selection that overrides what was discovered. The exact log lines matter,
 * because they show which of these paths was taken.
 */
#include "discovery_fixture.h"
#include "orvane/app/capture_backend.h"
#include "unusual_files.h"

#include <gmock/gmock.h>

namespace orvane::app {
namespace {

using test::rendered;
using test::two_cameras;
using test::write_file;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

class Discovery : public test::DiscoveryFixture {};

TEST_F(Discovery, ValidRecordChoosesTheCameraWithMostResolutions) {
  install_finder(Platform::linux, {{"CAP_ANY", {{"stdout", two_cameras}, {"stderr", "note"}}}});
  const auto result = discover(Platform::linux);
  ASSERT_TRUE(result.webcam_available);
  EXPECT_EQ(result.camera_info.at("CAP_ANY"), DiscoveryRecord::parse(two_cameras));
  EXPECT_FALSE(result.directshow_available);
  EXPECT_EQ(result.capture_api_backends, cap_any());
  EXPECT_EQ(result.webcam_id, 1);
  // The same resolution comes back below when no camera is found, so it is a default and not taken
  // from the record.
  EXPECT_EQ(result.current_resolution, "640 x 360");
  EXPECT_TRUE(result.flip_h);
  EXPECT_FALSE(result.flip_v);
  EXPECT_THAT(finder_calls(), ElementsAre("CAP_ANY"));
  // The second line joins exit status, standard output and standard error with single spaces. The
  // salvage file is looked for even though the run succeeded, hence the line about its absence.
  EXPECT_EQ(log_lines(),
            rendered({"CAP_ANY: camera_finder.exe started.", "CAP_ANY: 0 " + two_cameras + " note",
                      "camera_info_file: " + salvage_path("CAP_ANY") + " does not exist.",
                      "backend: CAP_ANY webcam_id: 1"}));
}

TEST_F(Discovery, TieOfResolutionCountsChoosesTheEarlierCamera) {
  // B has index 1 and is listed first, A has index 0, and both offer four resolutions. Expecting 1
  // shows that "earlier" means the order in the record; going by index or by name would choose A.
  const std::string record =
      R"({"connected_cameras": {"B": 1, "A": 0}, "camera_supported_resolutions": )"
      R"({"1": ["1 1", "2 2", "3 3", "4 4"], "0": ["1 1", "2 2", "3 3", "4 4"]}})";
  install_finder(Platform::linux, {{"CAP_ANY", {{"stdout", record}}}});
  EXPECT_EQ(discover(Platform::linux).webcam_id, 1);
}

TEST_F(Discovery, ExitStatusOneStillYieldsTheSalvageFile) {
  // The run prints no record and fails, so the cameras can only come from the file that it leaves
  // in the user folder.
  install_finder(Platform::linux, {{"CAP_ANY",
                                    {{"exit", 1},
                                     {"stderr", "oops"},
                                     {"salvage", two_cameras},
                                     {"salvage_folder", user().string()}}}});
  const auto result = discover(Platform::linux);
  ASSERT_TRUE(result.webcam_available);
  EXPECT_EQ(result.camera_info.at("CAP_ANY"), DiscoveryRecord::parse(two_cameras));
  // Standard output was empty, which leaves two spaces between the status 1 and "oops".
  EXPECT_EQ(log_lines(),
            rendered({"CAP_ANY: camera_finder.exe started.", "CAP_ANY: 1  oops",
                      "CAP_ANY: exit status 1", "CAP_ANY: Finding connected cameras failed.",
                      "Salvage from camera_info_file: " + salvage_path("CAP_ANY"),
                      "backend: CAP_ANY webcam_id: 1"}));
}

TEST_F(Discovery, RunOverTheLimitIsEndedAndAnEarlierSalvageFileIsUsed) {
  // The finder sleeps 20 seconds against a limit of 300 ms, so its own record comes too late and
  // the camera has to come from the file written on the next line.
  install_finder(Platform::linux, {{"CAP_ANY", {{"sleep_ms", 20000}, {"stdout", two_cameras}}}});
  write_file(salvage_path("CAP_ANY"), two_cameras);
  const auto start = std::chrono::steady_clock::now();
  const auto result = discover(Platform::linux, std::chrono::milliseconds(300));
  // Ten seconds lie far above the limit, which leaves room for a slow machine, yet below the 20
  // second sleep, so a discovery that waits for the program to finish fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(result.webcam_available);
  EXPECT_EQ(result.webcam_id, 1);
  const auto lines = log_lines();
  // Stops the test before the lines are indexed if the log has another length.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[1], HasSubstr("did not finish within 300 ms and was ended"));
  EXPECT_EQ(lines[2], render_log_line("CAP_ANY: Finding connected cameras failed."));
  EXPECT_EQ(lines[3], render_log_line("Salvage from camera_info_file: " + salvage_path("CAP_ANY")));
}

TEST_F(Discovery, RecordWithoutCamerasIsDroppedWithoutAFailureLine) {
  // Valid JSON with resolutions but no connected camera: the program did its job, so the record is
  // dropped without the line that reports a failed run.
  const std::string empty =
      R"({"connected_cameras": {}, "camera_supported_resolutions": {"0": ["640 480"]}})";
  install_finder(Platform::linux, {{"CAP_ANY", {{"stdout", empty}}}});
  const auto result = discover(Platform::linux);
  EXPECT_FALSE(result.webcam_available);
  EXPECT_TRUE(result.camera_info.empty());
  EXPECT_EQ(result.webcam_id, 0);
  EXPECT_EQ(result.current_resolution, "640 x 360");
  EXPECT_EQ(result.capture_api_backends, cap_any());
  // The second line ends in a space because standard error was empty.
  EXPECT_EQ(log_lines(),
            rendered({"CAP_ANY: camera_finder.exe started.", "CAP_ANY: 0 " + empty + " ",
                      "camera_info_file: " + salvage_path("CAP_ANY") + " does not exist."}));
}

// One way for a run to fail: behaviour scripts the finder, and name becomes the last part of the
// test's name.
struct FailedRunCase {
  std::string name;
  Json behaviour;
  std::string reason;  // part of the line before the failure line
};

class FailedRun : public Discovery, public ::testing::WithParamInterface<FailedRunCase> {};

TEST_P(FailedRun, IsLoggedAndLeavesVideoOnlyMode) {
  install_finder(Platform::linux, {{"CAP_ANY", GetParam().behaviour}});
  const auto result = discover(Platform::linux);
  EXPECT_FALSE(result.webcam_available);
  const auto lines = log_lines();
  // Below four lines the log would lack the start, the reason, the failure or the missing salvage
  // file.
  ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines, Contains(HasSubstr(GetParam().reason)));
  // Counted from the end, because the number of lines before the failure may differ; a plain exit
  // status, for example, logs both the output and the status.
  EXPECT_EQ(lines[lines.size() - 2], render_log_line("CAP_ANY: Finding connected cameras failed."));
  EXPECT_EQ(lines.back(),
            render_log_line("camera_info_file: " + salvage_path("CAP_ANY") + " does not exist."));
}

// The crash case is given a valid record to print, which shows that output from a program that
// ended abnormally is not used. GoogleTest allows only letters, digits and underscores in the case
// names.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedRun,
    ::testing::Values(FailedRunCase{"NotJson", {{"stdout", "cameras: none"}}, "parse error"},
                      FailedRunCase{"Crash", {{"stdout", two_cameras}, {"crash", true}}, "crashed"},
                      FailedRunCase{"UnknownBackendExit3", {{"exit", 3}}, "exit status 3"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Discovery, ProgramThatCannotStartIsAFailedRun) {
  // The file is there but holds plain text, so starting it fails, unlike a program that starts and
  // then fails.
  write_file(camera_finder_path(Platform::linux, resource()), "not a program");
  EXPECT_FALSE(discover(Platform::linux).webcam_available);
  EXPECT_THAT(log_lines()[1], HasSubstr("cannot start"));
  EXPECT_EQ(log_lines()[2], render_log_line("CAP_ANY: Finding connected cameras failed."));
}

// Salvage content that must be refused, with a part of the log line that says why.
struct BadSalvageCase {
  std::string name;
  std::string content;
  std::string reason;
};

class BadSalvageFile : public Discovery, public ::testing::WithParamInterface<BadSalvageCase> {};

TEST_P(BadSalvageFile, IsLoggedAndIgnored) {
  // The finder fails without printing anything, so the salvage file is the only possible source of
  // cameras.
  install_finder(Platform::linux, {{"CAP_ANY", {{"exit", 1}}}});
  write_file(salvage_path("CAP_ANY"), GetParam().content);
  EXPECT_FALSE(discover(Platform::linux).webcam_available);
  const auto lines = log_lines();
  // The six lines are start, output, exit status, failure, salvage and refusal. The salvage line
  // is logged before the content is judged, so it appears for a bad file too.
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[4], render_log_line("Salvage from camera_info_file: " + salvage_path("CAP_ANY")));
  EXPECT_THAT(lines[5], HasSubstr(GetParam().reason));
}

// The cases fail at different depths: the first is cut off and does not parse, while the other two
// are valid JSON with a wrong type, once for a camera index and once for a resolution list.
INSTANTIATE_TEST_SUITE_P(
    Contents, BadSalvageFile,
    ::testing::Values(
        BadSalvageCase{"NotJson", "{\"connected", "camera_info_file ignored"},
        BadSalvageCase{"IndexNotANumber",
                       R"({"connected_cameras": {"A": "zero"}, )"
                       R"("camera_supported_resolutions": {"0": ["1 1"]}})",
                       "index of camera \"A\" is not a whole number"},
        BadSalvageCase{
            "ResolutionsNotAList",
            R"({"connected_cameras": {"A": 0}, "camera_supported_resolutions": {"0": 5}})",
            "resolutions of camera 0 are not a list"}),
    [](const auto& info) { return info.param.name; });

class UnusualSalvageFile : public Discovery,
                           public ::testing::WithParamInterface<orvane::test::UnusualFile> {};

TEST_P(UnusualSalvageFile, IsLoggedAndIgnored) {
  install_finder(Platform::linux, {{"CAP_ANY", {{"exit", 1}}}});
  // The record passed in is a good one, so the file has to be refused for what it is and not for
  // its JSON.
  orvane::test::make_unusual_file(GetParam(), salvage_path("CAP_ANY"), two_cameras);
  EXPECT_FALSE(discover(Platform::linux).webcam_available);
  EXPECT_THAT(log_lines(),
              Contains(HasSubstr("camera_info_file ignored: " + salvage_path("CAP_ANY"))));
}

// Runs once for each entry of the shared table, so a kind added there is tested here as well.
INSTANTIATE_TEST_SUITE_P(Table, UnusualSalvageFile,
                         ::testing::ValuesIn(orvane::test::kEveryUnusualFile),
                         [](const auto& info) { return unusual_file_name(info.param); });

// Windows runs both backends with the per-user folder and writes the output into files.
TEST_F(Discovery, WindowsPrefersDirectShowAndKeepsTheOutputFiles) {
  install_finder(Platform::windows, {{"CAP_DSHOW", {{"stdout", two_cameras}, {"stderr", "ds"}}},
                                     {"CAP_ANY", {{"stdout", two_cameras}}}});
  const auto result = discover(Platform::windows);
  EXPECT_TRUE(result.directshow_available);
  EXPECT_EQ(result.capture_api_backends, cap_dshow());
  EXPECT_EQ(result.camera_info.size(), 2u);
  // DirectShow runs first. Each call carries the user folder after the backend name, whereas the
  // Linux run above got the name alone.
  EXPECT_THAT(finder_calls(),
              ElementsAre("CAP_DSHOW|" + user().string(), "CAP_ANY|" + user().string()));
  EXPECT_EQ(test::read_file(user() / "CAP_DSHOW_stdout.log"), two_cameras);
  EXPECT_EQ(test::read_file(user() / "CAP_DSHOW_stderr.log"), "ds");
  // The output goes to files here, so the log reports success in words instead of repeating the
  // record. Both backends run before the first salvage file is looked for.
  EXPECT_EQ(log_lines(),
            rendered({"CAP_DSHOW: camera_finder.exe started.",
                      "CAP_DSHOW: camera_finder.exe done without an error!",
                      "CAP_DSHOW: Finding connected cameras succeeded.",
                      "CAP_ANY: camera_finder.exe started.",
                      "CAP_ANY: camera_finder.exe done without an error!",
                      "CAP_ANY: Finding connected cameras succeeded.",
                      "camera_info_file: " + salvage_path("CAP_DSHOW") + " does not exist.",
                      "camera_info_file: " + salvage_path("CAP_ANY") + " does not exist.",
                      "backend: CAP_DSHOW webcam_id: 1"}));
}

TEST_F(Discovery, WindowsWithOnlyCapAnyUsesIt) {
  // A failed DirectShow run must not end discovery; CAP_ANY still gets its turn and supplies the
  // cameras.
  install_finder(Platform::windows,
                 {{"CAP_DSHOW", {{"exit", 1}}}, {"CAP_ANY", {{"stdout", two_cameras}}}});
  const auto result = discover(Platform::windows);
  EXPECT_FALSE(result.directshow_available);
  EXPECT_EQ(result.capture_api_backends, cap_any());
  EXPECT_EQ(log_lines()[1], render_log_line("CAP_DSHOW: exit status 1"));
  EXPECT_EQ(log_lines()[2], render_log_line("CAP_DSHOW: Finding connected cameras failed."));
}

TEST_F(Discovery, WindowsSalvageFileWrittenByTheRunIsUsed) {
  // No salvage folder is scripted, because on Windows the finder receives the user folder as an
  // argument. The limit applies to each run: after DirectShow has used up its 300 ms, CAP_ANY
  // still has time to write its file.
  install_finder(Platform::windows, {{"CAP_DSHOW", {{"sleep_ms", 20000}, {"salvage", two_cameras}}},
                                     {"CAP_ANY", {{"exit", 1}, {"salvage", two_cameras}}}});
  const auto result = discover(Platform::windows, std::chrono::milliseconds(300));
  // The DirectShow run was ended before it wrote its file; the CAP_ANY run left one.
  EXPECT_EQ(result.camera_info.size(), 1u);
  EXPECT_TRUE(result.camera_info.contains("CAP_ANY"));
  EXPECT_EQ(result.capture_api_backends, cap_any());
}

TEST_F(Discovery, StoredSelectionIsAppliedButTheLogNamesTheChosenBackend) {
  install_finder(Platform::windows, {{"CAP_DSHOW", {{"stdout", two_cameras}}},
                                     {"CAP_ANY", {{"stdout", two_cameras}}}});
  // The lines are webcam index, resolution, backend, horizontal flip and vertical flip. Each one
  // differs from what discovery would give by itself, so a line that is not applied shows up
  // below.
  write_file(user() / "selected_camera.txt", "0\n1280 x 720\nCAP_ANY\nFalse\nTrue\n");
  const auto result = discover(Platform::windows);
  EXPECT_EQ(result.capture_api_backends, cap_any());
  EXPECT_EQ(result.webcam_id, 0);
  EXPECT_EQ(result.current_resolution, "1280 x 720");
  EXPECT_FALSE(result.flip_h);
  EXPECT_TRUE(result.flip_v);
  // The line mixes both sources: CAP_DSHOW is discovery's choice, while index 0 is the stored one,
  // where discovery alone gives 1.
  EXPECT_EQ(log_lines().back(), render_log_line("backend: CAP_DSHOW webcam_id: 0"));
}

TEST_F(Discovery, StoredVideoFileIsTheLiveSourceWithoutACamera) {
  // An empty object has no cameras, so only the stored selection is left to fill the result.
  install_finder(Platform::linux, {{"CAP_ANY", {{"stdout", "{}"}}}});
  // A sixth line may name a video file; everything after the equals sign belongs to the path,
  // including the space.
  write_file(user() / "selected_camera.txt",
             "1\n1280 x 720\nCAP_ANY\nFalse\nTrue\nvideo_file=clips/a b.mp4\n");
  const auto result = discover(Platform::linux);
  EXPECT_FALSE(result.webcam_available);
  EXPECT_EQ(result.video_file, "clips/a b.mp4");
  // Kept for a camera plugged in later.
  EXPECT_EQ(result.webcam_id, 1);
  EXPECT_EQ(result.current_resolution, "1280 x 720");
  EXPECT_FALSE(result.flip_h);
  EXPECT_TRUE(result.flip_v);
}

TEST(AcceptanceTest, NeedsBothMembersWithEntries) {
  EXPECT_TRUE(passes_acceptance_test(DiscoveryRecord::parse(two_cameras)));
  // Each text is valid JSON, so it is the acceptance test that refuses it: for a wrong top-level
  // type, a missing or empty member, or cameras given as a list instead of an object.
  for (const char* text :
       {"{}", "[]", "3", R"({"connected_cameras": {"A": 0}})",
        R"({"connected_cameras": {"A": 0}, "camera_supported_resolutions": {}})",
        R"({"connected_cameras": [0], "camera_supported_resolutions": {"0": ["1 1"]}})"}) {
    EXPECT_FALSE(passes_acceptance_test(DiscoveryRecord::parse(text))) << text;
  }
}

}  // namespace
}  // namespace orvane::app
