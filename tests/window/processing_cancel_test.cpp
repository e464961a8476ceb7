// Cancel during real processing: chunk 0 in the test process, chunk 1 in a worker process of
// this executable (main.cpp hands workers over).

#include "folder_contents.h"
#include "orvane/projects/video_info.h"
#include "orvane/window/live_and_video_parts.h"
#include "test_paths.h"
#include "window_fixture.h"

#include <sys/wait.h>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cerrno>

namespace orvane::window::test {
namespace {

// Two chunks: one in this process, one in a worker.
constexpr unsigned kLogicalProcessors = 4;

bool has_child_processes() { return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }
// Children exist and none of them has ended.
bool child_process_running() { return ::waitpid(-1, nullptr, WNOHANG) == 0; }

TEST_F(WindowTest, CancelStopsTheWorkersAndLeavesThePreviousProjectAsItWas) {
  ORVANE_REQUIRE_TESTDATA();
  for (const char* bundle :
       {"pose_landmarker_heavy.task", "hand_landmarker.task", "face_landmarker.task"})
    ORVANE_REQUIRE_MODEL(bundle);
  const fs::path out = root.path() / "out";
  FakeProcessing::write_project(out, 5);
  projects::write_fix_string_entries(out, {"1-2", "", "", "4"});
  projects::write_video_info(out, {"previous.mp4", 640, 360, 25.0, 5});
  std::ofstream(out / "notes.txt") << "the user's notes";
  const auto before = orvane::test::folder_contents(out);

  ParallelVideoProcessing real_processing(orvane::test::executable_dir(),
                                          {.logical_processors = kLogicalProcessors});
  window = std::make_unique<Interface>(shell, sender, real_processing, prompts);
  window->show();
  window->start(tracking);
  prompts.answers = {orvane::test::testdata_dir() / "media" / "hand_reaching.mp4", out};
  prompts.question_answers = {true};
  QTest::mouseClick(&widget<QPushButton>("open_video"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("output_folder"), Qt::LeftButton);

  // Cancel once this process's chunk is under way and the worker runs.
  bool worker_ran = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* bar = window->findChild<QProgressBar*>("progress_bar");
    auto* cancel = window->findChild<QPushButton*>("cancel_button");
    if (!bar || !cancel || !cancel->isEnabled() || bar->value() < 2) return;
    worker_ran = child_process_running();
    if (worker_ran) QTest::mouseClick(cancel, Qt::LeftButton);
  });
  probe.start(10);
  QTest::mouseClick(&widget<QPushButton>("process_button"), Qt::LeftButton);
  probe.stop();

  EXPECT_TRUE(worker_ran);
  EXPECT_FALSE(has_child_processes());
  // Whole pictures would flood the report; a name list tells what differs.
  const auto after = orvane::test::folder_contents(out);
  EXPECT_TRUE(after == before) << "the previous project folder changed";
  ASSERT_EQ(prompts.boxes.size(), 2u);
  EXPECT_EQ(prompts.boxes[1].kind, "information");
  EXPECT_EQ(prompts.boxes[1].text,
            "Processing was cancelled. The output folder is as it was before.");
  EXPECT_EQ(window->findChild<QPushButton*>("cancel_button"), nullptr);
  EXPECT_EQ(window->findChild<QProgressBar*>("progress_bar"), nullptr);
  EXPECT_EQ(window->shown_frames(),
            (std::vector<std::string>{"source", "source_selection", "input_video_buttons"}));
  EXPECT_EQ(window->shown_menu(), &window->menubar_video());
  EXPECT_FALSE(window->is_processed_video_ready());
  EXPECT_TRUE(logged("Processing: cancelled"));
}

}  // namespace
}  // namespace orvane::window::test
