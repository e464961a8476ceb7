#pragma once

#include "orvane/app/labels.h"
#include "orvane/diagnostics/diagnostics.h"
#include "orvane/projects/sender.h"
#include "orvane/window/collaborators.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvane::window {

// Sets the motion target for this run. Non-modal; closing it without OK applies nothing.
class IpAddressDialog : public QDialog {
  Q_OBJECT

 public:
  using Apply = std::function<void(const std::string& address, int port)>;

  IpAddressDialog(app::Labels& labels, Prompts& prompts, const std::string& ip_address, int port,
                  Apply apply, QWidget* parent);

  QLineEdit& address_entry() const { return *address_entry_; }
  QLineEdit& port_entry() const { return *port_entry_; }
  QPushButton& ok_button() const { return *ok_button_; }

 public slots:
  // OK: refuses an invalid entry with an information box and stays open; otherwise applies
  // the target and closes.
  void set_new_ip_and_port();

 private:
  app::Labels& labels_;
  Prompts& prompts_;
  Apply apply_;
  QLineEdit* address_entry_;
  QLineEdit* port_entry_;
  QPushButton* ok_button_;
};

// Sets the playback frame rate and whether the window follows a running playback.
class PlaySettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // The check button acts at once, without OK.
  using SetGuiUpdate = std::function<void(GuiUpdate)>;

  PlaySettingsDialog(app::Labels& labels, Prompts& prompts, projects::Sender& sender,
                     diagnostics::Diagnostics& diagnostics, GuiUpdate gui_update,
                     SetGuiUpdate set_gui_update, QWidget* parent);

  QLineEdit& fps_entry() const { return *fps_entry_; }
  QCheckBox& gui_update_check_button() const { return *gui_update_check_button_; }
  QPushButton& ok_button() const { return *ok_button_; }

 public slots:
  // OK: a positive number becomes the Sender's fps and the dialog closes; anything else is
  // refused with an information box and the dialog stays open.
  void set_fps();

 private:
  app::Labels& labels_;
  Prompts& prompts_;
  projects::Sender& sender_;
  diagnostics::Diagnostics& diagnostics_;
  QLineEdit* fps_entry_;
  QCheckBox* gui_update_check_button_;
  QPushButton* ok_button_;
};

}  // namespace orvane::window
