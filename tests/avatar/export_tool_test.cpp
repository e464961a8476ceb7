// orvane-export as a real child process on project folders made here.

#include "bvh_reader.h"
#include "export_tool_run.h"
#include "orvane/avatar/calibration.h"
#include "orvane/avatar/clip_smoothing.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/stream_values.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_info.h"
#include "temporary_folder.h"
#include "test_paths.h"
#include "unusual_files.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>

namespace orvane::avatar {
namespace {

namespace fs = std::filesystem;
using orvane::test::TempFolder;
using namespace export_test;

// Skeletons and poses are in metres, the positions read from the BVH files in centimetres.
constexpr double kCentimetresPerMetre = 100.0;
constexpr double kToleranceCm = 0.1;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Lists the folder's direct entries only. A set makes the comparison independent of the order in
// which the directory is read, which is unspecified.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A project of frames in which nothing was found, as a folder without a video would give.
fs::path empty_project(const fs::path& folder, std::size_t frames) {
  // Callers pass a folder that does not exist yet, so this comes before the data file, which needs
  // a place to go.
  projects::create_dir_if_not_exist(projects::picture_folder_path(folder));
  projects::FrameRecords records(frames);
  for (auto& record : records) record.y_scale = 0.5625;
  // No video_info.json is written, so the project has no frame rate of its own: exports that
  // should succeed must pass --fps, and the NoFrameRate case depends on its absence.
  projects::write_project_data_file(projects::data_file_path(folder), records);
  return folder;
}

// The poses orvane-export writes with each --smoothing.
std::vector<HumanoidPose> exported_poses(const std::vector<MotionFrame>& frames,
                                         const Skeleton& skeleton, const std::string& smoothing,
                                         double fps) {
  SolverOptions options;
  // Only "live" filters during the solve. Both "clip" and "off" solve unfiltered, and "clip" is
  // smoothed afterwards, once all the poses are there; `fps` matters to that last step alone.
  options.smoothing.enabled = smoothing == "live";
  HumanoidSolver solver(options);
  // Set before the first solve, so that all poses are solved on the same skeleton that worst_joint
  // later uses to place the joints.
  solver.set_skeleton(skeleton);
  std::vector<HumanoidPose> poses;
  for (const MotionFrame& frame : frames) poses.push_back(solver.solve(frame));
  if (smoothing == "clip") smooth_clip(poses, fps);
  return poses;
}

// The joint of the file furthest from where the poses put it, in centimetres.
struct WorstJoint {
  double error_cm = 0.0;
  std::size_t frame = 0;
  HumanoidBone bone = HumanoidBone::hips;
};

// Places each joint twice, by forward kinematics from the poses and from the file's own offsets
// and channels, and keeps the largest distance. The file must have at least as many frames as
// there are poses; callers that care about the exact number check it themselves.
WorstJoint worst_joint(const test::BvhFile& bvh, const Skeleton& skeleton,
                       const std::vector<HumanoidPose>& poses) {
  WorstJoint worst;
  for (std::size_t f = 0; f < poses.size(); ++f) {
    const auto expected = forward_kinematics(skeleton, poses[f]);
    const auto parsed = test::bvh_world_positions(bvh, f);
    for (std::size_t b = 0; b < kHumanoidBoneCount; ++b) {
      const auto bone = static_cast<HumanoidBone>(b);
      // Joints are matched by name, not by their order in the file, and at() throws if the file
      // lacks one of the bones.
      const auto& position = parsed.at(std::string(unity_bone_name(bone)));
      const double error_cm = std::hypot(position[0] - expected[b].x * kCentimetresPerMetre,
                                         position[1] - expected[b].y * kCentimetresPerMetre,
                                         position[2] - expected[b].z * kCentimetresPerMetre);
      // Strictly greater, so of equal errors the earliest frame and bone is reported, and a
      // perfect match leaves the zero error at frame 0, hips.
      if (error_cm > worst.error_cm) worst = {error_cm, f, bone};
    }
  }
  return worst;
}

// Lets a failed expectation say which joint in which frame was off, not just by how much.
std::ostream& operator<<(std::ostream& os, const WorstJoint& worst) {
  return os << worst.error_cm << " cm at frame " << worst.frame << " " << vrm_bone_name(worst.bone);
}

// Runs the two tools one after the other, then rebuilds the expected poses in this process from
// the data file the first one wrote, with the same corrections, and compares joint positions.
TEST(ExportTool, AProcessedVideoBecomesTheMotionPlaybackWouldDrive) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* model :
       {"pose_landmarker_heavy.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(model);
  TempFolder scratch;
  const fs::path project = scratch.path() / "project";
  constexpr int kFrames = 10;
  const ToolRun processed = process_squats(scratch.path(), kFrames, project);
  ASSERT_EQ(processed.exit_status, 0) << processed.output;
  // The 0.2 second frame time and the 5.0 passed to frames_as_played below rest on this rate.
  ASSERT_EQ(projects::read_video_info(project)->fps, 5.0);
  // The first entry discards the left hand in frames 2 to 3 and the last keeps the right hand in
  // frames 5 to 8, ends included; the sets given to frames_as_played below must say the same.
  projects::write_fix_string_entries(project, {"2-3", "", "", "5-8"});

  const fs::path out = scratch.path() / "squats.bvh";
  const ToolRun exported =
      run_tool("orvane-export", quoted(project) + " " + quoted(out), scratch.path());
  ASSERT_EQ(exported.exit_status, 0) << exported.output;
  const test::BvhFile bvh = test::read_bvh_file(out.string());
  ASSERT_EQ(bvh.joints.size(), kHumanoidBoneCount);
  ASSERT_EQ(bvh.frame_count, std::size_t(kFrames));
  EXPECT_NEAR(bvh.frame_time, 0.2, 1e-9);

  const auto records = projects::read_project_data_file(projects::data_file_path(project));
  const auto frames = frames_as_played(records, 5.0, {2, 3}, {5, 6, 7, 8});
  // With nobody found, both sides could agree on poses without motion and the comparison would
  // prove little.
  ASSERT_TRUE(frames[1].pose.present);
  const Skeleton skeleton = measure_skeleton(frames);
  // By default the whole clip is smoothed (at 5 fps its Gaussian is narrower than a frame).
  EXPECT_LT(worst_joint(bvh, skeleton, exported_poses(frames, skeleton, "clip", 5.0)).error_cm,
            kToleranceCm);

  // --fps overrides the project's rate; at 30 fps the clip's Gaussian spans frames, so each
  // --smoothing writes its own poses.
  const auto frames_at_30 = frames_as_played(records, 30.0, {2, 3}, {5, 6, 7, 8});
  std::map<std::string, std::vector<HumanoidPose>> poses;
  // "clip" has to come first: the later passes compare their file with poses["clip"], and
  // operator[] would otherwise make an empty list there, for which worst_joint reports no error at
  // all.
  for (const std::string smoothing : {"clip", "live", "off"}) {
    poses[smoothing] = exported_poses(frames_at_30, skeleton, smoothing, 30.0);
    // Each pass writes to the same output, so it also replaces the export of the pass before.
    const ToolRun run = run_tool(
        "orvane-export", quoted(project) + " " + quoted(out) + " --fps 30 --smoothing " + smoothing,
        scratch.path());
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const test::BvhFile smoothed = test::read_bvh_file(out.string());
    EXPECT_NEAR(smoothed.frame_time, 1.0 / 30, 1e-9);
    // The skeleton measured from the 5 fps frames serves here too, since the 30 fps frames differ
    // from them only in their times.
    const WorstJoint worst = worst_joint(smoothed, skeleton, poses[smoothing]);
    EXPECT_LT(worst.error_cm, kToleranceCm) << smoothing << ": " << worst;
    // The live and unfiltered files are far from the clip's poses, so the file shows which
    // smoothing was applied.
    if (smoothing != "clip")
      EXPECT_GT(worst_joint(smoothed, skeleton, poses["clip"]).error_cm, 10 * kToleranceCm)
          << smoothing;
  }
}

// With --calibrate-frames, the skeleton comes from the frames where the person stands still (the
// clip's first four), and the poses are solved on it.
TEST(ExportTool, CalibrationFramesGiveTheSkeleton) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* model :
       {"pose_landmarker_heavy.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(model);
  TempFolder scratch;
  const fs::path project = scratch.path() / "project";
  constexpr int kFrames = 10;
  const ToolRun processed = process_squats(scratch.path(), kFrames, project);
  ASSERT_EQ(processed.exit_status, 0) << processed.output;
  const auto records = projects::read_project_data_file(projects::data_file_path(project));
  const auto frames = frames_as_played(records, 5.0);
  // The first four frames are numbers 0 to 3, the same range as --calibrate-frames 0-3 below,
  // whose ends are both included.
  const Calibration calibration = calibrate(std::span(frames).first(4));

  const fs::path out = scratch.path() / "squats.bvh";
  const ToolRun exported =
      run_tool("orvane-export",
               quoted(project) + " " + quoted(out) + " --smoothing off --calibrate-frames 0-3",
               scratch.path());
  ASSERT_EQ(exported.exit_status, 0) << exported.output;
  const test::BvhFile bvh = test::read_bvh_file(out.string());
  // The forearms as the standing frames show them, not shortened by the squat's.
  const std::size_t forearm = index_of(HumanoidBone::leftHand);
  const auto length_cm = [](Vec3 v) { return std::hypot(v.x, v.y, v.z) * kCentimetresPerMetre; };
  // A joint's offset runs from its parent, so the length of the hand's offset is the length of the
  // forearm.
  const double standing_cm = length_cm(calibration.skeleton.offsets[forearm]);
  const double whole_cm = length_cm(measure_skeleton(frames).offsets[forearm]);
  // Makes sure the two skeletons can be told apart. If they were nearly equal, the checks below
  // would pass whichever one the tool had used; a gap of over 1 cm is a hundred times the 0.01 cm
  // allowed for the offset.
  ASSERT_GT(std::abs(standing_cm - whole_cm), 1.0);
  // Unlike worst_joint, this relies on the file listing its joints in the order of HumanoidBone.
  const auto& joint = bvh.joints[forearm];
  EXPECT_NEAR(std::hypot(joint.offset[0], joint.offset[1], joint.offset[2]), standing_cm, 0.01);
  // The offset alone would not show that the motion was solved on the calibrated skeleton, so the
  // joint positions are compared as well, unfiltered to match --smoothing off.
  EXPECT_LT(worst_joint(bvh, calibration.skeleton,
                        exported_poses(frames, calibration.skeleton, "off", 5.0))
                .error_cm,
            kToleranceCm);
}

// One command line that must fail. In the table, status 2 goes with a command line that is wrong
// in itself, and status 1 with one that reads well but does not fit the project or the files, such
// as calibration frames 1-3 of a three-frame project.
struct RefusalCase {
  const char* name;
  std::string arguments;  // PROJECT and OUT stand for the folders made by the test
  int exit_status;
  std::string message;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ExportRefusals : public testing::TestWithParam<RefusalCase> {};

// Builds the whole set of folders and files for each case, though a case names only a few of them,
// then puts the real paths into its arguments and runs the tool once.
TEST_P(ExportRefusals, RefusedWithAClearMessageAndThePreviousFileKept) {
  using orvane::test::make_unusual_file;
  using orvane::test::UnusualFile;
  TempFolder scratch;
  // Three frames, numbered 0 to 2, which is the range the CalibrationBeyondTheProject message
  // quotes.
  const fs::path no_rate = empty_project(scratch.path() / "no_rate", 3);
  const fs::path not_project = scratch.path() / "pictures";
  // Has the picture folder but no data file, so it differs from a project only in that.
  fs::create_directories(not_project / "img");
  const fs::path fifo_info = empty_project(scratch.path() / "fifo_info", 3);
  // Opening a FIFO for reading normally waits until someone writes to it. A tool that tried would
  // hang until the time limit in run_tool ended it, and so fail the check of the exit status.
  make_unusual_file(UnusualFile::fifo, projects::video_info_path(fifo_info), "");
  const fs::path zero_info = empty_project(scratch.path() / "zero_info", 3);
  // Reading this one to its end would never finish, so the tool has to look at the kind of file
  // before reading.
  make_unusual_file(UnusualFile::endless_device, projects::video_info_path(zero_info), "");
  const fs::path huge_rate = empty_project(scratch.path() / "huge_rate", 3);
  // A finite number that a double can hold, so only a check of the range from 1 to 1000 can turn
  // it down.
  projects::write_video_info(huge_rate, {"clip.mp4", 640, 360, 1e308, 3});
  const fs::path fifo_data = scratch.path() / "fifo_data";
  // Made by hand because empty_project would put a regular data file where the FIFO has to go.
  fs::create_directories(fifo_data / "img");
  make_unusual_file(UnusualFile::fifo, projects::data_file_path(fifo_data), "");
  const fs::path fifo_out = scratch.path() / "out.fifo";
  make_unusual_file(UnusualFile::fifo, fifo_out, "");
  const fs::path out = scratch.path() / "out.bvh";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // tool runs.
  std::ofstream(out) << "previous export";

  std::string arguments = GetParam().arguments;
  // OUT must stay last: it is also the end of FIFO_OUT, which would be broken up if OUT were
  // replaced first. Each search starts again from the beginning, so a path that itself held one of
  // these names would be replaced without end; the names given to the files here are in lower case
  // and do not match.
  for (const auto& [name, path] :
       {std::pair{"NO_RATE", no_rate}, std::pair{"NOT_PROJECT", not_project},
        std::pair{"FIFO_INFO", fifo_info}, std::pair{"ZERO_INFO", zero_info},
        std::pair{"HUGE_RATE", huge_rate}, std::pair{"FIFO_DATA", fifo_data},
        std::pair{"FIFO_OUT", fifo_out}, std::pair{"MISSING", scratch.path() / "missing"},
        std::pair{"OUT", out}})
    for (std::size_t at; (at = arguments.find(name)) != std::string::npos;)
      arguments.replace(at, std::string(name).size(), quoted(path));
  const ToolRun run = run_tool("orvane-export", arguments, scratch.path());
  EXPECT_EQ(run.exit_status, GetParam().exit_status) << run.output;
  EXPECT_TRUE(contains(run.output, GetParam().message)) << run.output;
  // Checked for all cases, including those whose arguments do not mention this file.
  EXPECT_EQ(file_text(out), "previous export");
  // An export that writes a new file and renames it over the output would leave a regular file
  // here instead of the FIFO.
  EXPECT_TRUE(fs::is_fifo(fifo_out));
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there and no repeats, so the names in the table must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportRefusals,
    testing::Values(
        RefusalCase{"NotAProject", "NOT_PROJECT OUT --fps 30", 1, "is not a processed project"},
        RefusalCase{"MissingFolder", "MISSING OUT --fps 30", 1, "is not a folder"},
        RefusalCase{"NoFrameRate", "NO_RATE OUT", 1, "give --fps"},
        // The project's small files are read only when regular and of a sane size.
        RefusalCase{"VideoInfoFifo", "FIFO_INFO OUT", 1, "video_info.json: not a regular file"},
        RefusalCase{"VideoInfoDevZero", "ZERO_INFO OUT", 1, "video_info.json: not a regular file"},
        RefusalCase{"ProjectRateTooHigh", "HUGE_RATE OUT", 1,
                    "video_info.json gives 1e+308 fps; an export's rate is from 1 to 1000 fps "
                    "(give --fps)"},
        // The reason orvane-play gives.
        RefusalCase{"DataFifo", "FIFO_DATA OUT --fps 30", 1, "data.json: not a regular file"},
        RefusalCase{"OutputFifo", "NO_RATE FIFO_OUT --fps 30", 1,
                    "out.fifo is not a regular file; give the name of a file"},
        RefusalCase{"NoArguments", "", 2, "usage: orvane-export"},
        RefusalCase{"OneArgument", "NO_RATE", 2, "expected a project folder and an output file"},
        RefusalCase{"ZeroFps", "NO_RATE OUT --fps 0", 2,
                    "--fps must be a number of frames per second from 1 to 1000, not '0'"},
        RefusalCase{"WordFps", "NO_RATE OUT --fps fast", 2,
                    "--fps must be a number of frames per second from 1 to 1000, not 'fast'"},
        RefusalCase{"FpsTooHigh", "NO_RATE OUT --fps 1e300", 2,
                    "--fps must be a number of frames per second from 1 to 1000, not '1e300'"},
        RefusalCase{"FpsTooLow", "NO_RATE OUT --fps 1e-300", 2,
                    "--fps must be a number of frames per second from 1 to 1000, not '1e-300'"},
        RefusalCase{"FpsWithoutValue", "NO_RATE OUT --fps", 2, "--fps needs a number"},
        RefusalCase{"WordSmoothing", "NO_RATE OUT --fps 30 --smoothing heavy", 2,
                    "--smoothing must be clip, live or off, not 'heavy'"},
        RefusalCase{"SmoothingWithoutValue", "NO_RATE OUT --smoothing", 2,
                    "--smoothing needs clip, live or off"},
        RefusalCase{"CalibrationBackwards", "NO_RATE OUT --fps 30 --calibrate-frames 2-1", 2,
                    "--calibrate-frames must be two frame numbers A-B with A <= B, not '2-1'"},
        RefusalCase{"CalibrationOneFrameNumber", "NO_RATE OUT --fps 30 --calibrate-frames 2", 2,
                    "--calibrate-frames must be two frame numbers A-B with A <= B, not '2'"},
        RefusalCase{"CalibrationBeyondTheProject", "NO_RATE OUT --fps 30 --calibrate-frames 1-3", 1,
                    "--calibrate-frames 1-3: the project's frames are 0-2"},
        RefusalCase{"CalibrationWithoutValue", "NO_RATE OUT --calibrate-frames", 2,
                    "--calibrate-frames needs frames A-B"},
        RefusalCase{"UnknownOption", "NO_RATE OUT --loop", 2, "unknown option --loop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportTool, HelpExitsZero) {
  // Needed only as the place for run_tool's log file.
  TempFolder scratch;
  const ToolRun run = run_tool("orvane-export", "--help", scratch.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(
      run.output,
      "usage: orvane-export PROJECT_FOLDER OUT.bvh [--fps F] [--smoothing clip|live|off]"));
}

// Also shows that frames in which nobody was found are still exported, one for one: three records
// give three frames.
TEST(ExportTool, AProjectWithoutItsRateExportsAtTheGivenRate) {
  TempFolder scratch;
  const fs::path project = empty_project(scratch.path() / "project", 3);
  const fs::path out = scratch.path() / "out.bvh";
  const ToolRun run =
      run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 24", scratch.path());
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const test::BvhFile bvh = test::read_bvh_file(out.string());
  EXPECT_EQ(bvh.frame_count, 3u);
  EXPECT_NEAR(bvh.frame_time, 1.0 / 24, 1e-9);
}

// Where OUT.bvh is a symbolic link, the link stays and the file it leads to is written: in
// `links`, each link's name and its target ("ABS/" for the scratch folder's absolute path).
struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // the first is OUT.bvh
  std::string written;                                     // relative to the scratch folder
  // When false, the last link leads to a path where nothing exists yet, and the export has to
  // create the file there.
  bool written_exists;
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class ExportThroughLinks : public testing::TestWithParam<LinkCase> {};

// Makes the links, exports to the first one's name, and checks the message, the links and the file
// at their end.
TEST_P(ExportThroughLinks, TheLinkStaysAndTheFileItLeadsToIsReplaced) {
  TempFolder scratch;
  const LinkCase& c = GetParam();
  const fs::path project = empty_project(scratch.path() / "project", 3);
  // Made beforehand even when the target file is not, so a case without a target lacks only the
  // file and not its folder.
  fs::create_directories(scratch.path() / "motion");
  const fs::path written = scratch.path() / c.written;
  if (c.written_exists) std::ofstream(written) << "previous export";
  // The pairs are taken by value because the target may be rewritten in the loop.
  for (auto [link, target] : c.links) {
    // Dropping the four characters of "ABS/" leaves a relative path, such as motion/real.bvh, to
    // join to the scratch folder. With a leading slash left on, the operator would discard the
    // scratch folder and use the target alone.
    if (target.starts_with("ABS/")) target = (scratch.path() / target.substr(4)).string();
    // The target is stored as written and need not exist, so a chain can be made from its first
    // link onwards. A relative target is resolved from the folder holding the link, here the
    // scratch folder.
    fs::create_symlink(target, scratch.path() / link);
  }
  const fs::path out = scratch.path() / c.links.front().first;

  const ToolRun run =
      run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 24", scratch.path());
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "(the file it leads to, " + written.string() + ")"))
      << run.output;
  // is_symlink looks at the link itself without following it, so a link replaced by a regular file
  // would fail here.
  for (const auto& [link, target] : c.links)
    EXPECT_TRUE(fs::is_symlink(scratch.path() / link)) << link;
  EXPECT_EQ(test::read_bvh_file(written.string()).frame_count, 3u);
  // Nothing but the exported file may be in the target's folder, so a temporary file left beside
  // it would show.
  EXPECT_EQ(names_in(scratch.path() / "motion"), std::set<std::string>{written.filename()});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportThroughLinks,
    testing::Values(
        LinkCase{"AbsoluteLink", {{"out.bvh", "ABS/motion/real.bvh"}}, "motion/real.bvh", true},
        LinkCase{"RelativeLink", {{"out.bvh", "motion/real.bvh"}}, "motion/real.bvh", true},
        LinkCase{"ChainOfLinks",
                 {{"out.bvh", "next.bvh"}, {"next.bvh", "motion/real.bvh"}},
                 "motion/real.bvh",
                 true},
        LinkCase{
            "LinkToAFileNotYetMade", {{"out.bvh", "motion/new.bvh"}}, "motion/new.bvh", false}),
    [](const auto& info) { return std::string(info.param.name); });

// `limit` is passed as the prefix of run_tool, which puts the word exec straight after it. It must
// therefore end with a separator, and what it sets in the shell carries over to the tool.
struct FailedWriteCase {
  const char* name;
  std::string limit;  // shell commands run before the tool
  std::string out;    // the output file's name, which picks its format
  friend void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }
};

class ExportFailedWrite : public testing::TestWithParam<FailedWriteCase> {};

TEST_P(ExportFailedWrite, IsReportedWithThePreviousFileKeptAndNothingLeft) {
  TempFolder scratch;
  // Enough frames for the export to go over the file size limit, while the project itself is
  // written here, by this process, without any limit.
  const fs::path project = empty_project(scratch.path() / "project", 500);
  const fs::path out = scratch.path() / GetParam().out;
  std::ofstream(out) << "previous export";
  const ToolRun run = run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 30",
                               scratch.path(), GetParam().limit);
  // A tool ended by the signal would not give status 1, so this tells a reported error from a
  // killed process.
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "cannot write")) << run.output;
  EXPECT_EQ(file_text(out), "previous export");
  // log.txt is run_tool's own. The exact list shows that no partly written temporary file stays
  // behind.
  EXPECT_EQ(names_in(scratch.path()),
            (std::set<std::string>{"log.txt", GetParam().out, "project"}));
}

// Files may grow to 64 KiB; the export needs far more. Whether or not the shell has set
// SIGXFSZ aside, the refused write is an error, not the end of the process.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportFailedWrite,
    testing::Values(
        FailedWriteCase{"SignalIgnoredByTheCaller", "trap '' XFSZ; ulimit -f 64; ", "out.bvh"},
        FailedWriteCase{"SignalAtItsDefault", "ulimit -f 64; ", "out.bvh"},
        FailedWriteCase{"VrmaSignalIgnoredByTheCaller", "trap '' XFSZ; ulimit -f 64; ", "out.vrma"},
        FailedWriteCase{"VrmaSignalAtItsDefault", "ulimit -f 64; ", "out.vrma"}),
    [](const auto& info) { return std::string(info.param.name); });

// A process id that no process has: a child that has ended and been reaped.
pid_t ended_process() {
  // The child leaves through _exit, so it neither runs the test program's exit handlers nor writes
  // its buffered output a second time.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // Waiting first matters: an ended child that has not been reaped still holds its id and would
  // look like an existing process.
  return child;
}

// Temporary names are made of the output's name, the process id and an attempt number. The next
// export to the same output may remove only those whose process is gone.
TEST(ExportTool, TemporaryFilesOfKilledExportsAreRemovedByTheNext) {
  TempFolder scratch;
  const fs::path project = empty_project(scratch.path() / "project", 3);
  const std::string ended = std::to_string(ended_process());
  // This test is alive for as long as the tool runs, so its own id stands for an export still
  // under way.
  const std::string running = std::to_string(::getpid());
  const std::set<std::string> kept{"out.bvh.tmp-" + running + "-0",   // an export still running
                                   "other.bvh.tmp-" + ended + "-0"};  // another file's
  for (const std::string& name : kept) std::ofstream(scratch.path() / name) << "partial";
  // Two leftovers of the same process, so that removing only the first one found is not enough.
  for (const char* attempt : {"-0", "-1"})
    std::ofstream(scratch.path() / ("out.bvh.tmp-" + ended + attempt)) << "partial";

  const fs::path out = scratch.path() / "out.bvh";
  const ToolRun run =
      run_tool("orvane-export", quoted(project) + " " + quoted(out) + " --fps 24", scratch.path());
  ASSERT_EQ(run.exit_status, 0) << run.output;
  std::set<std::string> expected = kept;
  // What the run itself adds or leaves in place; together with the kept files this is the full
  // contents of the folder, so both a leftover and a wrongly removed file fail the comparison.
  expected.insert({"log.txt", "out.bvh", "project"});
  EXPECT_EQ(names_in(scratch.path()), expected);
}

// A still picture made into a two-second video and exported: after the first second no arm or
// leg bone turns more than 5 degrees from one frame to the next, though the landmarks of a
// still picture still flicker around the visibility threshold.
TEST(ExportTool, AStillPictureGivesAStillAvatar) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* model :
       {"pose_landmarker_heavy.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(model);
  TempFolder scratch;
  const cv::Mat picture =
      cv::imread((orvane::test::testdata_dir() / "media" / "fullbody_warrior_pose.png").string());
  ASSERT_FALSE(picture.empty());
  constexpr double kFps = 30.0;
  const fs::path clip = scratch.path() / "still.avi";
  {
    // The writer lives in its own block because its destructor finishes the file, which must
    // happen before orvane-process opens it.
    cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG,
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, picture.size());
    // 2 * 30 makes 60 frames, numbered 0 to 59.
    for (int i = 0; i < 2 * kFps; ++i) writer.write(picture);
  }
  const fs::path project = scratch.path() / "project";
  const ToolRun processed =
      run_tool("orvane-process", quoted(clip) + " " + quoted(project), scratch.path());
  ASSERT_EQ(processed.exit_status, 0) << processed.output;
  const fs::path out = scratch.path() / "still.bvh";
  const ToolRun exported =
      run_tool("orvane-export", quoted(project) + " " + quoted(out), scratch.path());
  ASSERT_EQ(exported.exit_status, 0) << exported.output;

  const test::BvhFile bvh = test::read_bvh_file(out.string());
  // Each limb bone's direction from its joint to the next.
  const std::vector<std::pair<std::string, std::string>> limbs{
      {"LeftUpperArm", "LeftLowerArm"},   {"LeftLowerArm", "LeftHand"},
      {"RightUpperArm", "RightLowerArm"}, {"RightLowerArm", "RightHand"},
      {"LeftUpperLeg", "LeftLowerLeg"},   {"LeftLowerLeg", "LeftFoot"},
      {"RightUpperLeg", "RightLowerLeg"}, {"RightLowerLeg", "RightFoot"}};
  // Unit vectors between joints, so the hips' position and the bones' lengths drop out. A bone
  // rolling about its own length does not move its direction, so only its swing is measured.
  const auto directions = [&](std::size_t frame) {
    const auto at = test::bvh_world_positions(bvh, frame);
    std::vector<std::array<double, 3>> out;
    for (const auto& [from, to] : limbs) {
      const auto& a = at.at(from);
      const auto& b = at.at(to);
      const double n = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
      out.push_back({(b[0] - a[0]) / n, (b[1] - a[1]) / n, (b[2] - a[2]) / n});
    }
    return out;
  };
  double worst_deg = 0.0;
  // Begins at frame 30, one second in. With 60 frames the steps compared run from 30-31 to 58-59,
  // each frame against the one just before it, so a slow drift spread over many frames is not
  // added up.
  auto previous = directions(static_cast<std::size_t>(kFps));
  for (std::size_t f = static_cast<std::size_t>(kFps) + 1; f < bvh.frame_count; ++f) {
    const auto now = directions(f);
    for (std::size_t i = 0; i < now.size(); ++i) {
      const double c =
          now[i][0] * previous[i][0] + now[i][1] * previous[i][1] + now[i][2] * previous[i][2];
      // The dot product of two unit vectors is the cosine of the angle between them; 0.9962 is
      // about 5 degrees. Rounding can carry it slightly past 1, where acos gives NaN, hence the
      // clamp.
      worst_deg = std::max(worst_deg, std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI);
    }
    previous = now;
  }
  // Keeps the measured value in the test report even when the check passes, so one can see how
  // near the limit it is.
  RecordProperty("largest_limb_step_deg", std::to_string(worst_deg));
  EXPECT_LT(worst_deg, 5.0);
}

}  // namespace
}  // namespace orvane::avatar
