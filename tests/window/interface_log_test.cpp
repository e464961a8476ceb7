// interface.log tells when processing and playback start, end or fail.

#include "window_fixture.h"

#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace orvane::window::test {
namespace {

class InterfaceLogTest : public WindowTest {
 public:
  void SetUp() override {
    open_window();  // without cameras: the video layout
  }

  fs::path input() const { return root.path() / "input.mp4"; }
  fs::path output() const { return root.path() / "out"; }

  void process(std::size_t frames) {
    processing.frames = frames;
    prompts.answers = {input(), output()};
    QTest::mouseClick(&widget<QPushButton>("open_video"), Qt::LeftButton);
    QTest::mouseClick(&widget<QPushButton>("output_folder"), Qt::LeftButton);
    QTest::mouseClick(&widget<QPushButton>("process_button"), Qt::LeftButton);
  }

  void play_to_the_end() {
    const fs::path folder = root.path() / "project";
    FakeProcessing::write_project(folder, 4);
    QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
    prompts.answers = {folder};
    QTest::mouseClick(&widget<QPushButton>("project_folder"), Qt::LeftButton);
    sender.set_fps(200);
    QTest::mouseClick(&widget<QPushButton>("play_button"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sender.is_playing(); }, 5000));
  }
};

struct LogCase {
  const char* name;
  std::function<void(InterfaceLogTest&)> act;
  // Each message's start, with <in>, <out> and <root> for the test's paths.
  std::vector<std::string> messages;
};

std::string with_paths(std::string text, const InterfaceLogTest& test) {
  for (const auto& [name, path] :
       {std::pair{"<in>", test.input()}, {"<out>", test.output()}, {"<root>", test.root.path()}})
    if (const auto at = text.find(name); at != std::string::npos)
      text.replace(at, std::string(name).size(), path.string());
  return text;
}

class LogTable : public InterfaceLogTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogTable, OneLineForEachStartEndOrFailure) {
  GetParam().act(*this);
  for (const std::string& message : GetParam().messages)
    EXPECT_TRUE(logged(with_paths(message, *this)))
        << with_paths(message, *this) << "\n"
        << read_file(shell.log_file_path / "interface.log");
}

INSTANTIATE_TEST_SUITE_P(
    InterfaceLog, LogTable,
    ::testing::Values(
        LogCase{"ProcessingEnds",
                [](InterfaceLogTest& test) { test.process(4); },
                {"Processing: started on <in> into <out>", "Processing: ended, 4 records written"}},
        LogCase{"ProcessingFails",
                [](InterfaceLogTest& test) {
                  test.processing.failure = "the video cannot be read";
                  test.process(4);
                },
                {"Processing: started on <in> into <out>",
                 "Processing: failed: the video cannot be read"}},
        LogCase{"PlaybackRunsToTheEnd",
                [](InterfaceLogTest& test) { test.play_to_the_end(); },
                {"Playback: started at frame 1 of <root>/project", "Playback: ended at frame 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::window::test
