#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace orvane::window {

// The viewer page's address under the status line, selectable and with a Copy button, so the
// page can be opened by hand when no browser opens it. Hidden while no viewer runs.
class ViewerAddressLine : public QWidget {
 public:
  ViewerAddressLine(const QString& title, const QString& copy_text, QWidget* parent);

  // Shows `page`, or hides the line for an empty address.
  void show_address(const QUrl& page);
  QString address() const;

 private:
  QLabel* address_ = nullptr;
  QPushButton* copy_ = nullptr;
};

}  // namespace orvane::window
