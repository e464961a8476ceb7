/*
 * Lets the user edit the frame rate for sending and choose whether the GUI updates during
 * playback. The two settings take effect at different times: the check box reports each toggle at
 * once through the callback, while the FPS text reaches the sender only when OK is clicked and the
 * text parses as a positive number.
 */
#include "orvane/window/look.h"
#include "orvane/window/motion_target_check.h"
#include "orvane/window/settings_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "fps_line.h"

namespace orvane::window {

PlaySettingsDialog::PlaySettingsDialog(app::Labels& labels, Prompts& prompts,
                                       projects::Sender& sender,
                                       diagnostics::Diagnostics& diagnostics, GuiUpdate gui_update,
                                       SetGuiUpdate set_gui_update, QWidget* parent)
    : QDialog(parent, Qt::Window),
      labels_(labels),
      prompts_(prompts),
      sender_(sender),
      diagnostics_(diagnostics),
      fps_entry_(new QLineEdit(QString::number(sender.fps()), this)),
      gui_update_check_button_(
          new QCheckBox(QString::fromStdString(labels.get("Update GUI during playback")), this)),
      ok_button_(new QPushButton("OK", this)) {
  // The dialog is deleted when it closes, so it must be created with new, and a plain pointer to
  // it must not be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(labels.get("Play Settings")));
  // Comes before the widths below, because character_width() measures in the font that the
  // children inherit from here.
  apply_look(*this);

  auto* grid = new QGridLayout(this);
  auto* fps_label = new QLabel(QString::fromStdString(labels.get("Video FPS: ")), this);
  fps_label->setMinimumWidth(character_width(*fps_label, 10));
  grid->addWidget(fps_label, 0, 0, Qt::AlignLeft);
  fps_entry_->setAlignment(Qt::AlignRight);
  fps_entry_->setFixedWidth(character_width(*fps_entry_, 8));
  grid->addWidget(fps_entry_, 0, 1, Qt::AlignLeft);
  // Set before the signal is connected, so the initial state is not reported back as a change by
  // the user.
  gui_update_check_button_->setChecked(gui_update == GuiUpdate::during_play);
  grid->addWidget(gui_update_check_button_, 1, 0, 1, 2, Qt::AlignLeft);
  ok_button_->setFixedWidth(character_width(*ok_button_, 15));
  grid->addWidget(ok_button_, 2, 0, 1, 2, Qt::AlignHCenter);
  grid->setVerticalSpacing(4);

  connect(gui_update_check_button_, &QCheckBox::toggled, this,
          [set_gui_update = std::move(set_gui_update)](bool on) {
            set_gui_update(on ? GuiUpdate::during_play : GuiUpdate::at_end_only);
          });
  connect(ok_button_, &QPushButton::clicked, this, &PlaySettingsDialog::set_fps);
}

void PlaySettingsDialog::set_fps() {
  const auto fps = parse_fps(fps_entry_->text().toStdString());
  // The dialog stays open with the typed text, so the user can correct it; sender and diagnostics
  // are left untouched.
  if (!fps) {
    prompts_.information(labels_.get("Invalid value"),
                         labels_.get("Please enter a positive number for FPS"));
    return;
  }
  sender_.set_fps(*fps);
  diagnostics_.info(video_fps_line(*fps));
  close();
}

}  // namespace orvane::window
