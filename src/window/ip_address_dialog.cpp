/*
 * Lets the user edit an address and a port and passes them on only when both are valid. The
 * constructor fills the entries with the current values, and OK runs the check: a problem brings a
 * message and leaves the dialog open, while a valid pair goes to the caller's callback before the
 * dialog closes.
 */
#include "orvane/window/look.h"
#include "orvane/window/motion_target_check.h"
#include "orvane/window/settings_dialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvane::window {

namespace {

QString text(app::Labels& labels, const char* key) {
  return QString::fromStdString(labels.get(key));
}

}  // namespace

IpAddressDialog::IpAddressDialog(app::Labels& labels, Prompts& prompts,
                                 const std::string& ip_address, int port, Apply apply,
                                 QWidget* parent)
    : QDialog(parent, Qt::Window),
      labels_(labels),
      prompts_(prompts),
      apply_(std::move(apply)),
      address_entry_(new QLineEdit(QString::fromStdString(ip_address), this)),
      port_entry_(new QLineEdit(QString::number(port), this)),
      ok_button_(new QPushButton("OK", this)) {
  // Closing also deletes the dialog, so its creator must not delete it or use a plain pointer to
  // it after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(text(labels, "IP Address/Port"));
  apply_look(*this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(text(labels, "IP address: "), this), 0, 0, Qt::AlignLeft);
  grid->addWidget(address_entry_, 0, 1);
  grid->addWidget(new QLabel(text(labels, "Port: "), this), 1, 0, Qt::AlignLeft);
  grid->addWidget(port_entry_, 1, 1);
  ok_button_->setFixedWidth(character_width(*ok_button_, 15));
  grid->addWidget(ok_button_, 2, 0, 1, 2, Qt::AlignHCenter);
  grid->setVerticalSpacing(4);

  connect(ok_button_, &QPushButton::clicked, this, &IpAddressDialog::set_new_ip_and_port);
}

void IpAddressDialog::set_new_ip_and_port() {
  const std::string address = address_entry_->text().toStdString();
  const std::string port = port_entry_->text().toStdString();
  switch (check_motion_target(address, port)) {
    case TargetProblem::address:
      prompts_.information(labels_.get("Invalid value"), labels_.get("IP address is invalid."));
      return;
    case TargetProblem::port:
      prompts_.information(labels_.get("Invalid value"), labels_.get("Port is invalid."));
      return;
    case TargetProblem::none:
      break;
  }
  // Reached only when the check found no problem, so port_value gets a text already accepted as a
  // port. close() stays last because it schedules the deletion.
  apply_(address, port_value(port));
  close();
}

}  // namespace orvane::window
