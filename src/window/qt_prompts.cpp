/*
 * Shows messages, questions and file choosers as modal Qt dialogs and turns the answers into plain
 * values. The message functions go through show_box() and the choosers through chosen(); both
 * return only after the user has closed the dialog. A cancelled chooser gives an empty optional.
 */
#include "orvane/window/qt_prompts.h"

#include "orvane/window/file_choosers.h"
#include "orvane/window/look.h"

#include <QFileDialog>
#include <QMessageBox>

namespace orvane::window {

namespace {

void show_box(QWidget* parent, QMessageBox::Icon icon, const std::string& title,
              const std::string& text) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  apply_look(box);
  // Runs a nested event loop, so timers and repaints go on while the caller waits here.
  box.exec();
}

std::optional<std::filesystem::path> chosen(QFileDialog& dialog) {
  // An accepted dialog without a selected file is treated like a cancelled one, which also keeps
  // front() off an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace

void QtPrompts::information(const std::string& title, const std::string& text) {
  show_box(parent_, QMessageBox::Information, title, text);
}

void QtPrompts::warning(const std::string& title, const std::string& text) {
  show_box(parent_, QMessageBox::Warning, title, text);
}

void QtPrompts::error(const std::string& title, const std::string& text) {
  show_box(parent_, QMessageBox::Critical, title, text);
}

bool QtPrompts::question(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent_);
  // Pressing Enter straight away must not confirm the question.
  box.setDefaultButton(QMessageBox::No);
  apply_look(box);
  // Escape and the window's close button count as No, so only a deliberate Yes gives true.
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::filesystem::path> QtPrompts::choose_file(const std::string& title,
                                                            const std::filesystem::path& start) {
  const VideoFilterNames names{QString::fromStdString(labels_.get("Video Files")),
                               QString::fromStdString(labels_.get("All Files"))};
  return chosen(*video_file_dialog(parent_, QString::fromStdString(title), start, names));
}

std::optional<std::filesystem::path> QtPrompts::choose_folder(const std::filesystem::path& start) {
  return chosen(*folder_dialog(parent_, start));
}

void MessageBoxShellUi::show_error(const std::string& title, const std::string& text) {
  // Without a parent the box is a window of its own and needs no main window to exist.
  show_box(nullptr, QMessageBox::Critical, title, text);
}

void MessageBoxShellUi::show_warning(const std::string& title, const std::string& text) {
  show_box(nullptr, QMessageBox::Warning, title, text);
}

}  // namespace orvane::window
