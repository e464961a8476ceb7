// The status line: where the motion stream goes and how many messages a second go there.

#include "orvane/window/settings_dialogs.h"
#include "window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace orvane::window::test {
namespace {

class StatusLineTest : public WindowTest {
 protected:
  // Looks the label up again on each call, so the polling lambdas below see the present text.
  QString status() { return widget<QLabel>("status_line").text(); }
};

TEST_F(StatusLineTest, ShowsTheTargetAndTheRateOfAPlayback) {
  const fs::path folder = root.path() / "project";
  // Two seconds at the default 29.97 frames a second.
  FakeProcessing::write_project(folder, 60);
  open_window();
  const QString target = "127.0.0.1:" + QString::number(receiver.port());
  EXPECT_EQ(status(), "Sending to: " + target + "    0 messages/s");

  QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
  // The click opens the chooser, which takes its answer at once, so the answer has to be queued
  // first.
  prompts.answers = {folder};
  QTest::mouseClick(&widget<QPushButton>("project_folder"), Qt::LeftButton);
  QTest::mouseClick(&widget<QPushButton>("play_button"), Qt::LeftButton);
  // The space before the 0 matters: "30 messages/s" also ends with "0 messages/s", but not with "
  // 0 messages/s".
  EXPECT_TRUE(QTest::qWaitFor([&] { return !status().endsWith(" 0 messages/s"); }, 3000))
      << status().toStdString();
  EXPECT_TRUE(status().startsWith("Sending to: " + target + "    "));

  QTest::mouseClick(&widget<QPushButton>("stop_button"), Qt::LeftButton);
  // Polled rather than checked once, because the rate may take a moment to fall after the stop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return status().endsWith(" 0 messages/s"); }, 3000))
      << status().toStdString();
}

TEST_F(StatusLineTest, FollowsANewTargetInTheWindowsLanguage) {
  // The fixture's constructor has already loaded labels without this file, so the set-up runs
  // again once it is written, and before the window is built.
  std::ofstream(application_path() / "label_japanese.json")
      << R"({"Motion target": "送信先", "Messages per second": "メッセージ/秒"})";
  shell.set_up_folders_log_and_labels();
  open_window();
  window->open_ip_address_window();
  auto& dialog = *window->findChildren<IpAddressDialog*>().back();
  dialog.address_entry().setText("127.0.0.2");
  dialog.port_entry().setText("9000");
  QTest::mouseClick(&dialog.ok_button(), Qt::LeftButton);
  // Nothing is playing, so the rate is 0; both translated words come from the two entries written
  // above.
  EXPECT_EQ(status(), "送信先: 127.0.0.2:9000    0 メッセージ/秒");
}

}  // namespace
}  // namespace orvane::window::test
