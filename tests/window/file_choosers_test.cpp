// The Qt dialogs behind the choosers, inspected as Qt's own widget dialogs.

#include "orvane/window/file_choosers.h"
#include "window_fixture.h"

#include <QFileDialog>
#include <QToolButton>

namespace orvane::window::test {
namespace {

TEST(FileChoosers, VideoDialogOpensAtStartAndListsVideosFirst) {
  TempFolder start;
  const auto dialog =
      video_file_dialog(nullptr, "Open a Video", start.path(), {"Video Files", "All Files"});
  EXPECT_EQ(dialog->windowTitle(), "Open a Video");
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), start.path().string());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->nameFilters(),
            (QStringList{"Video Files (*.mp4 *.avi *.mov *.mkv *.webm *.m4v *.mpg *.mpeg *.wmv)",
                         "All Files (*)"}));
  EXPECT_EQ(dialog->selectedNameFilter(), dialog->nameFilters().front());
}

TEST(FileChoosers, FolderDialogOpensAtStartAndCanMakeAFolder) {
  TempFolder start;
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  const auto dialog = folder_dialog(nullptr, start.path());
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), start.path().string());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
  dialog->show();
  QApplication::processEvents();
  auto* new_folder = dialog->findChild<QToolButton*>("newFolderButton");
  ASSERT_NE(new_folder, nullptr);
  EXPECT_TRUE(new_folder->isVisible());
  EXPECT_TRUE(new_folder->isEnabled());
  dialog->close();
}

}  // namespace
}  // namespace orvane::window::test
