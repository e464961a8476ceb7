/*
 * Keeps the starting folder for choosers and builds the Qt dialogs that pick a video or a folder.
 * The builders only configure a dialog; showing it and passing the result to remember() is left to
 * the caller.
 */
#include "orvane/window/file_choosers.h"

#include <QFileDialog>

namespace orvane::window {

namespace fs = std::filesystem;

fs::path ChooserStart::folder() const {
  std::error_code error;
  // The error_code overload makes a folder that was removed or can't be examined fall back to home
  // instead of throwing.
  if (!last_folder_.empty() && fs::is_directory(last_folder_, error)) return last_folder_;
  return home_;
}

void ChooserStart::remember(const fs::path& chosen, ChosenKind kind) {
  last_folder_ = kind == ChosenKind::file ? chosen.parent_path() : chosen;
}

// The returned pointer must be destroyed before `parent`, since a Qt parent deletes its remaining
// children too.
std::unique_ptr<QFileDialog> video_file_dialog(QWidget* parent, const QString& title,
                                               const fs::path& start,
                                               const VideoFilterNames& names) {
  auto dialog =
      std::make_unique<QFileDialog>(parent, title, QString::fromStdString(start.string()));
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt starts with the first filter selected, so the order matters.
  dialog->setNameFilters({QString("%1 (%2)").arg(names.videos, kVideoPatterns),
                          QString("%1 (*)").arg(names.all_files)});
  return dialog;
}

std::unique_ptr<QFileDialog> folder_dialog(QWidget* parent, const fs::path& start) {
  // Not ReadOnly, which takes away the button for a new folder; the files stay visible so the
  // user sees what a folder holds.
  auto dialog =
      std::make_unique<QFileDialog>(parent, QString(), QString::fromStdString(start.string()));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  return dialog;
}

}  // namespace orvane::window
