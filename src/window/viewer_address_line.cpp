/*
 * Shows the address of a page in a row, as selectable text with a button that copies it. The row
 * is visible only while it has an address: it starts hidden, and an empty URL clears and hides it
 * again.
 */
#include "orvane/window/viewer_address_line.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace orvane::window {

ViewerAddressLine::ViewerAddressLine(const QString& title, const QString& copy_text,
                                     QWidget* parent)
    : QWidget(parent), address_(new QLabel(this)), copy_(new QPushButton(copy_text, this)) {
  setObjectName("viewer_address_line");
  address_->setObjectName("viewer_address");
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  copy_->setObjectName("copy_viewer_address");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel(title, this));
  row->addWidget(address_);
  row->addWidget(copy_);
  row->addStretch();
  // The label is read at the click, so the address shown last is the one copied.
  connect(copy_, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(address_->text()); });
  // An explicit hide() keeps the row hidden when its parent is shown later.
  hide();
}

void ViewerAddressLine::show_address(const QUrl& page) {
  address_->setText(page.toString());
  setVisible(!page.isEmpty());
}

QString ViewerAddressLine::address() const { return address_->text(); }

}  // namespace orvane::window
