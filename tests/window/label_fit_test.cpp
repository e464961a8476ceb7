// Every label and button of every layout and dialog has room for its whole text, with the English
// and with the shipped Japanese label table.

#include "loopback_socket.h"
#include "orvane/window/settings_dialogs.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace orvane::window::test {
namespace {

enum class Language { english, japanese };

// The width the style leaves for the text inside the widget.
int text_room(QWidget& widget) {
  QStyleOptionButton option;
  option.initFrom(&widget);
  if (qobject_cast<QPushButton*>(&widget))
    return widget.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &widget).width();
  if (qobject_cast<QRadioButton*>(&widget))
    return widget.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &widget).width();
  if (qobject_cast<QCheckBox*>(&widget))
    return widget.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &widget).width();
  return widget.contentsRect().width();
}

QString shown_text(QWidget& widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(&widget)) return label->text();
  return {};
}

class LabelFit : public WindowTest, public ::testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    if (GetParam() == Language::japanese) {
      fs::copy_file(LABEL_JAPANESE_JSON, application_path() / "label_japanese.json");
      shell.set_up_folders_log_and_labels();
      ASSERT_TRUE(shell.labels.is_replacement());
    }
  }

  // Each shown label or button of `top` whose text is wider than its room, as "name: text".
  std::vector<std::string> clipped(QWidget& top, const std::string& layout) {
    settle();
    std::vector<std::string> found;
    for (QWidget* widget : top.findChildren<QWidget*>()) {
      const QString text = shown_text(*widget);
      if (text.isEmpty() || !widget->isVisibleTo(&top)) continue;
      const int needed = QFontMetrics(widget->font()).horizontalAdvance(text);
      const int room = text_room(*widget);
      if (needed > room)
        found.push_back(layout + ": " + widget->objectName().toStdString() + " \"" +
                        text.toStdString() + "\" needs " + std::to_string(needed) + " px, has " +
                        std::to_string(room));
    }
    return found;
  }

  static void settle() {
    for (int round = 0; round < 5; ++round) QApplication::processEvents();
  }

  template <typename Dialog>
  Dialog& last_dialog() {
    return *window->findChildren<Dialog*>().back();
  }
};

TEST_P(LabelFit, EveryTextHasRoomInEveryLayoutAndDialog) {
  with_cameras();
  open_window();
  std::vector<std::string> problems = clipped(*window, "webcam layout");
  const auto add = [&problems](std::vector<std::string> more) {
    problems.insert(problems.end(), more.begin(), more.end());
  };

  QTest::mouseClick(&widget<QPushButton>("source_Video"), Qt::LeftButton);
  add(clipped(*window, "new video"));

  const fs::path project = root.path() / "project";
  FakeProcessing::write_project(project, 3);
  QTest::mouseClick(&widget<QRadioButton>("source_existing_project"), Qt::LeftButton);
  prompts.answers = {project};
  QTest::mouseClick(&widget<QPushButton>("project_folder"), Qt::LeftButton);
  ASSERT_TRUE(window->is_processed_video_ready());
  add(clipped(*window, "existing project"));

  window->open_ip_address_window();
  add(clipped(last_dialog<IpAddressDialog>(), "IP address dialog"));
  window->open_play_settings_window();
  add(clipped(last_dialog<PlaySettingsDialog>(), "play settings dialog"));

  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST_P(LabelFit, EveryTextHasRoomInBothLayoutsWithoutACamera) {
  open_window();
  std::vector<std::string> problems = clipped(*window, "video-only video layout");
  QTest::mouseClick(&widget<QPushButton>("source_Live"), Qt::LeftButton);
  const auto live = clipped(*window, "video-only live layout");
  problems.insert(problems.end(), live.begin(), live.end());
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST_P(LabelFit, TheStatusLineHasRoomWithThePreviewHidden) {
  with_cameras();
  shell.hide_webcam = true;
  tracking.processing = true;
  open_window();
  ASSERT_EQ(window->canvas().size(), QSize(0, 0));
  EXPECT_EQ(clipped(*window, "webcam layout, preview hidden"), std::vector<std::string>{});
}

TEST_P(LabelFit, TheViewerAddressHasRoomWithThePreviewHidden) {
  with_cameras();
  shell.hide_webcam = true;
  tracking.processing = true;
  shell.port = free_udp_port();
  open_window();
  AvatarViewerSettings& settings = window->avatar_viewer().settings();
  settings.program = QCoreApplication::applicationDirPath().toStdString() + "/orvane-avatar";
  settings.view_port = 0;
  settings.open_page = [](const QUrl&, const BrowserFailure&) {};
  window->open_avatar_viewer();
  ASSERT_TRUE(prompts.boxes.empty()) << prompts.boxes[0].text;
  EXPECT_EQ(clipped(*window, "webcam layout, viewer running"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Languages, LabelFit,
                         ::testing::Values(Language::english, Language::japanese),
                         [](const auto& info) {
                           return info.param == Language::english ? "English" : "Japanese";
                         });

}  // namespace
}  // namespace orvane::window::test
