// The IP Address and Port dialog and the Play Settings dialog, driven through their widgets.

#include "orvane/window/motion_target_check.h"
#include "orvane/window/settings_dialogs.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace orvane::window::test {
namespace {

class DialogsTest : public WindowTest {
 protected:
  void SetUp() override {
    with_cameras();
    open_window();
  }

  std::vector<IpAddressDialog*> address_dialogs() const {
    std::vector<IpAddressDialog*> open;
    for (auto* dialog : window->findChildren<IpAddressDialog*>())
      if (dialog->isVisible()) open.push_back(dialog);
    return open;
  }

  // Opens the dialog from the webcam menu bar's item, types both entries and presses OK.
  IpAddressDialog& submit_address(const std::string& address, const std::string& port) {
    window->open_ip_address_window();
    IpAddressDialog& dialog = *address_dialogs().back();
    dialog.address_entry().setText(QString::fromStdString(address));
    dialog.port_entry().setText(QString::fromStdString(port));
    QTest::mouseClick(&dialog.ok_button(), Qt::LeftButton);
    return dialog;
  }

  PlaySettingsDialog& open_play_settings() {
    window->open_play_settings_window();
    return *window->findChildren<PlaySettingsDialog*>().back();
  }
};

struct TargetCase {
  std::string address;
  std::string port;
  const char* refusal;  // nullptr: accepted
};

class AddressAndPortTable : public DialogsTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(AddressAndPortTable, OkAcceptsOrRefuses) {
  const TargetCase& entry = GetParam();
  IpAddressDialog& dialog = submit_address(entry.address, entry.port);
  if (!entry.refusal) {
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(shell.ip_address, entry.address);
    EXPECT_EQ(shell.port, std::stoi(entry.port));
    // Live tracking keeps running: its motion sender is replaced, nothing restarts.
    EXPECT_EQ(tracking.calls,
              (std::vector<std::string>{"client " + entry.address + ":" + entry.port}));
    EXPECT_TRUE(address_dialogs().empty());
    return;
  }
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, "information");
  EXPECT_EQ(prompts.boxes[0].title, "Invalid value");
  EXPECT_EQ(prompts.boxes[0].text, entry.refusal);
  EXPECT_EQ(shell.ip_address, "127.0.0.1");
  EXPECT_EQ(shell.port, receiver.port());
  EXPECT_TRUE(tracking.calls.empty());
  EXPECT_TRUE(dialog.isVisible());
}

constexpr const char* kBadAddress = "IP address is invalid.";
constexpr const char* kBadPort = "Port is invalid.";

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressAndPortTable,
    ::testing::Values(
        TargetCase{"127.0.0.1", "39540", nullptr}, TargetCase{"127.0.0.2", "39540", nullptr},
        // Digits and dots, but no address the sender can send to.
        TargetCase{"1.2.3", "39540", kBadAddress}, TargetCase{"300.1.1.1", "39540", kBadAddress},
        TargetCase{"", "39540", kBadAddress}, TargetCase{"localhost", "39540", kBadAddress},
        TargetCase{"...", "39540", kBadAddress}, TargetCase{" 127.0.0.1", "39540", kBadAddress}));

INSTANTIATE_TEST_SUITE_P(Ports, AddressAndPortTable,
                         ::testing::Values(TargetCase{"127.0.0.1", "65535", nullptr},
                                           TargetCase{"127.0.0.1", "", kBadPort},
                                           TargetCase{"127.0.0.1", "-1", kBadPort},
                                           TargetCase{"127.0.0.1", "39540 ", kBadPort},
                                           TargetCase{"127.0.0.1", "395a0", kBadPort},
                                           TargetCase{"127.0.0.1", "65536", kBadPort},
                                           TargetCase{"127.0.0.1", "99999999999", kBadPort},
                                           TargetCase{"127.0.0.1", "0", kBadPort}));

// Only the address message when both are wrong.
INSTANTIATE_TEST_SUITE_P(BothInvalid, AddressAndPortTable,
                         ::testing::Values(TargetCase{"host", "port", kBadAddress},
                                           TargetCase{"1.2.3", "70000", kBadAddress}));

TEST_F(DialogsTest, TheNewTargetReachesPlaybackAtItsNextFrame) {
  FakeProcessing::write_project(root.path() / "project", 3);
  prompts.answers = {root.path() / "project"};
  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
  window->open_input(InputTarget::project);
  ASSERT_EQ(frames_sent(), 1);

  orvane::test::UdpReceiver other;
  submit_address("127.0.0.1", std::to_string(other.port()));
  QTest::mouseClick(&widget<QPushButton>("next_button"), Qt::LeftButton);
  EXPECT_EQ(frames_sent(), 0);
  EXPECT_TRUE(other.receive(1000).has_value());
}

TEST_F(DialogsTest, TwoDialogsEachApplyTheirOwnEntries) {
  window->open_ip_address_window();
  shell.port = 40000;
  window->open_ip_address_window();
  auto dialogs = address_dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]->port_entry().text().toInt(), receiver.port());
  EXPECT_EQ(dialogs[1]->port_entry().text(), "40000");

  dialogs[1]->address_entry().setText("127.0.0.2");
  QTest::mouseClick(&dialogs[1]->ok_button(), Qt::LeftButton);
  EXPECT_EQ(shell.ip_address, "127.0.0.2");
  ASSERT_EQ(address_dialogs().size(), 1u);

  QTest::mouseClick(&dialogs[0]->ok_button(), Qt::LeftButton);
  EXPECT_EQ(shell.ip_address, "127.0.0.1");
  EXPECT_EQ(shell.port, receiver.port());
  EXPECT_TRUE(address_dialogs().empty());
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(DialogsTest, ClosingWithoutOkAppliesNothing) {
  window->open_ip_address_window();
  IpAddressDialog& dialog = *address_dialogs().back();
  dialog.address_entry().setText("127.0.0.2");
  dialog.close();
  EXPECT_EQ(shell.ip_address, "127.0.0.1");
  EXPECT_TRUE(tracking.calls.empty());
}

TEST_F(DialogsTest, TheMenuItemsOpenTheDialogs) {
  const auto item = [](QMenu& menu, const char* text) {
    for (QAction* action : menu.actions())
      if (action->text() == text) return action;
    throw std::runtime_error(std::string("no item ") + text);
  };
  item(window->menubar_webcam(), "IP Address/Port")->trigger();
  item(window->menubar_video(), "IP Address/Port")->trigger();
  item(window->menubar_video(), "Play Settings")->trigger();
  EXPECT_EQ(address_dialogs().size(), 2u);
  EXPECT_EQ(window->findChildren<PlaySettingsDialog*>().size(), 1u);
  EXPECT_EQ(address_dialogs().front()->windowTitle(), "IP Address/Port");
  EXPECT_EQ(window->findChildren<PlaySettingsDialog*>().front()->windowTitle(), "Play Settings");
}

TEST_F(WindowTest, TheDialogTitlesFollowTheJapaneseLabels) {
  fs::copy_file(LABEL_JAPANESE_JSON, application_path() / "label_japanese.json");
  shell.set_up_folders_log_and_labels();
  open_window();
  window->open_ip_address_window();
  window->open_play_settings_window();
  EXPECT_EQ(window->findChildren<IpAddressDialog*>().front()->windowTitle(), "IPアドレス/ポート");
  EXPECT_EQ(window->findChildren<PlaySettingsDialog*>().front()->windowTitle(), "再生設定");
}

struct FpsCase {
  std::string text;
  std::optional<double> accepted;
};

class FrameRateTable : public DialogsTest, public ::testing::WithParamInterface<FpsCase> {};

TEST_P(FrameRateTable, OkAcceptsOnlyAPositiveNumber) {
  PlaySettingsDialog& dialog = open_play_settings();
  EXPECT_EQ(dialog.fps_entry().text(), "29.97");
  dialog.fps_entry().setText(QString::fromStdString(GetParam().text));
  QTest::mouseClick(&dialog.ok_button(), Qt::LeftButton);
  if (GetParam().accepted) {
    EXPECT_DOUBLE_EQ(sender.fps(), *GetParam().accepted);
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_FALSE(dialog.isVisible());
    return;
  }
  EXPECT_DOUBLE_EQ(sender.fps(), 29.97);
  EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"Please enter a positive number for FPS"}));
  EXPECT_EQ(prompts.boxes[0].title, "Invalid value");
  EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    FrameRates, FrameRateTable,
    ::testing::Values(FpsCase{"30", 30.0}, FpsCase{"29.97", 29.97}, FpsCase{"0.5", 0.5},
                      FpsCase{"0", std::nullopt}, FpsCase{"0.0", std::nullopt},
                      FpsCase{"-5", std::nullopt}, FpsCase{"1e3", std::nullopt},
                      FpsCase{"1.2.3", std::nullopt}, FpsCase{"", std::nullopt}));

TEST_F(DialogsTest, UpdateGuiCheckButtonActsWithoutOk) {
  PlaySettingsDialog& dialog = open_play_settings();
  EXPECT_TRUE(dialog.gui_update_check_button().isChecked());
  QTest::mouseClick(&dialog.gui_update_check_button(), Qt::LeftButton);
  EXPECT_EQ(window->gui_update_during_play(), GuiUpdate::at_end_only);
  dialog.close();
  EXPECT_EQ(window->gui_update_during_play(), GuiUpdate::at_end_only);
  EXPECT_FALSE(open_play_settings().gui_update_check_button().isChecked());
}

TEST(MotionTargetCheck, DigitsAndDotsOnly) {
  EXPECT_TRUE(is_address_text("1.2.3"));
  EXPECT_FALSE(is_address_text("..."));
  EXPECT_FALSE(is_address_text("1.2.3.4 "));
  EXPECT_TRUE(is_port_text("007"));
  EXPECT_FALSE(is_port_text("+7"));
}

}  // namespace
}  // namespace orvane::window::test
