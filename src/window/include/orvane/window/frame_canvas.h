#pragma once

#include "orvane/projects/canvas.h"

#include <opencv2/core/mat.hpp>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

namespace orvane::window {

// The white drawing area shared by the live preview and the project frames. It holds one
// picture and one centred text at most; each is replaced whole. Window thread only.
class FrameCanvas : public QWidget, public projects::Canvas {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 360;

  explicit FrameCanvas(QWidget* parent = nullptr);

  // Live preview.
  void set_size(int width, int height);
  // Shows an 8-bit RGB image with its top-left corner at (x, y); returns the item's identifier.
  int create_image(int x, int y, std::shared_ptr<const cv::Mat> rgb);
  // Makes the existing item show another image.
  void set_image(int item_id, std::shared_ptr<const cv::Mat> rgb);

  // Project frames: the canvas takes the picture's size.
  void show_picture(const QImage& picture) override;

  // Writes `text` in black, lines centred, around the middle of the configured size.
  void show_text(const QString& text, const QFont& font);
  // Deletes everything drawn.
  void delete_all();

  const QImage& image() const { return image_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void show_rgb(QPoint corner, std::shared_ptr<const cv::Mat> rgb);

  QImage image_;
  // Keeps the pixels of a preview image alive while image_ points into them.
  std::shared_ptr<const cv::Mat> rgb_;
  QPoint corner_;
  int next_item_id_ = 1;
  QString text_;
  QFont text_font_;
};

}  // namespace orvane::window
