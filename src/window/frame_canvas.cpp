/*
 * Stores one picture and one text and repaints them together on a white ground. Preview images
 * arrive through show_rgb and project pictures through show_picture; both replace the same image_,
 * and each change calls update() so that Qt runs paintEvent later.
 */
#include "orvane/window/frame_canvas.h"

#include <QPainter>

namespace orvane::window {

FrameCanvas::FrameCanvas(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameCanvas::set_size(int width, int height) { setFixedSize(width, height); }

int FrameCanvas::create_image(int x, int y, std::shared_ptr<const cv::Mat> rgb) {
  show_rgb(QPoint(x, y), std::move(rgb));
  return next_item_id_++;
}

// The identifier is ignored because there is only one picture; it keeps the corner last set.
void FrameCanvas::set_image(int, std::shared_ptr<const cv::Mat> rgb) {
  show_rgb(corner_, std::move(rgb));
}

void FrameCanvas::show_rgb(QPoint corner, std::shared_ptr<const cv::Mat> rgb) {
  rgb_ = std::move(rgb);
  corner_ = corner;
  // QImage wraps the matrix's pixels without copying them, and takes step because rows may be
  // padded.
  image_ = rgb_ && !rgb_->empty()
               ? QImage(rgb_->data, rgb_->cols, rgb_->rows, static_cast<qsizetype>(rgb_->step),
                        QImage::Format_RGB888)
               : QImage();
  update();
}

void FrameCanvas::show_picture(const QImage& picture) {
  rgb_.reset();
  image_ = picture;
  corner_ = QPoint();
  setFixedSize(picture.size());
  update();
}

void FrameCanvas::show_text(const QString& text, const QFont& font) {
  text_ = text;
  text_font_ = font;
  update();
}

// The widget's size and the corner stay as they were.
void FrameCanvas::delete_all() {
  image_ = QImage();
  rgb_.reset();
  text_.clear();
  update();
}

void FrameCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!image_.isNull()) painter.drawImage(corner_, image_);
  if (!text_.isEmpty()) {
    painter.setFont(text_font_);
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, text_);
  }
}

}  // namespace orvane::window
