// The webcam layout: capture settings, the camera device panel and live tracking restarts.

#include "orvane/app/capture_backend.h"
#include "orvane/window/capture_choice.h"
#include "orvane/window/interface.h"
#include "orvane/window/look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::window {

namespace {

// The shell's flag decides for Windows, whatever current_platform() would say; the latter is asked
// only when the flag is off.
app::Platform platform_of(const app::Shell& shell) {
  return shell.is_windows ? app::Platform::windows : app::current_platform();
}

}  // namespace

// Takes a snapshot of the settings. A running session keeps the one it was started with, so a
// changed setting takes effect only through a restart, as set_webcam does.
tracking::CaptureSettings Interface::get_capture_settings() const {
  CaptureChoice choice;
  choice.capture_mode = str_capture_mode_;
  choice.ip_address = shell_.ip_address;
  choice.port = shell_.port;
  choice.webcam_id = shell_.webcam_id;
  choice.current_resolution = shell_.current_resolution;
  choice.hide_webcam = shell_.hide_webcam;
  choice.api_backends = shell_.capture_api_backends;
  choice.flip_h = shell_.flip_h;
  choice.flip_v = shell_.flip_v;
  // The qualification is needed: the plain name would find this member function instead of the
  // free one.
  return window::get_capture_settings(choice);
}

// Does nothing before start() has supplied the tracker. With one, it either shows the hint, starts
// a session and its preview, or reports the failure.
void Interface::start_live_tracking() {
  if (!detector_) return;
  // Without a camera there is nothing to track until a video is chosen; the canvas says so
  // instead of keeping a project's picture that would pass for a frozen preview.
  if (!shell_.webcam_available && shell_.video_file.empty()) {
    canvas_->delete_all();
    canvas_->set_size(FrameCanvas::kWidth, FrameCanvas::kHeight);
    canvas_->show_text(label("No Live Source Hint"), text_font());
    return;
  }
  // A start ends the running session first.
  preview_timer_->stop();
  try {
    detector_->process_webcam_stream(get_capture_settings(), shell_.video_file);
  } catch (const std::exception& error) {
    // A landmarker that cannot be created leaves live tracking off; the window goes on.
    shell_.diagnostics().error(std::string("Live tracking did not start: ") + error.what());
    prompts_.error(shell_.labels.get("Webcam"), with_detail("Live Tracking Failed", error.what()));
    // A video that no longer opens gives the choice back to the camera.
    if (shell_.video_file.empty()) return;
    use_camera_source();
    // This retries once at most: use_camera_source has cleared video_file, so the second call ends
    // at the hint without a camera, or at the return above if the camera fails too.
    start_live_tracking();
    return;
  }
  start_preview();
}

// The timer stops first, so no refresh asks for an image of a session that is ending. Calling it
// with no tracker or no running session timer is fine.
void Interface::stop_live_tracking() {
  preview_timer_->stop();
  if (detector_) detector_->stop_webcam();
}

// The canvas takes the new session's preview size, and its first image becomes a new item.
void Interface::start_preview() {
  // The timer was stopped before the start, so returning here leaves the preview off.
  if (!detector_->is_processing()) return;
  // Hiding the webcam affects the picture only: the canvas shrinks to nothing and the timer stays
  // stopped, while tracking goes on.
  if (shell_.hide_webcam) {
    canvas_->set_size(0, 0);
    return;
  }
  const cv::Size size = detector_->preview_size();
  canvas_->set_size(size.width, size.height);
  // Forgetting the last image lets the first one of the new session through refresh_preview, and
  // the id -1 makes it create an item instead of updating one from before.
  shown_preview_.reset();
  preview_item_id_ = -1;
  preview_timer_->start();
}

void Interface::refresh_preview() {
  auto image = detector_->preview_image();
  // The frame loop stores a new image per frame; one already shown needs no repaint.
  if (!image || image == shown_preview_) return;
  // Kept before `image` is moved into the canvas. Holding the image also means its address cannot
  // be reused for a newer one, so comparing pointers is enough to spot a new frame.
  shown_preview_ = image;
  if (preview_item_id_ == -1)
    preview_item_id_ = canvas_->create_image(1, 1, std::move(image));
  else
    canvas_->set_image(preview_item_id_, std::move(image));
}

void Interface::save_selected_webcam_info() { shell_.save_selected_webcam_info(); }

// Looks up the selected camera by id. An id without an entry gives an empty list, and so an empty
// resolution box.
std::vector<std::string> Interface::update_resolution_options() {
  for (const auto& [index, resolutions] : camera_lists_.resolutions)
    if (index == shell_.webcam_id)
      return window::update_resolution_options(resolutions, shell_.current_resolution);
  return {};
}

// Runs at construction and again after a backend change, when the old panel has been deleted. The
// frame's layout survives that and is reused; the panel and its widgets are made anew and the
// member pointers reset to them.
void Interface::create_camera_device_frame() {
  QFrame* frame = frames_.at("camera_device");
  if (!frame->layout()) new QVBoxLayout(frame);
  camera_panel_ = new QWidget(frame);
  frame->layout()->addWidget(camera_panel_);
  auto* grid = new QGridLayout(camera_panel_);

  auto* camera_label = new QLabel(label("Select Camera"), camera_panel_);
  camera_label->setMinimumWidth(character_width(*camera_label, 10));
  grid->addWidget(camera_label, 0, 0);
  auto* resolution_label = new QLabel(label("Resolution"), camera_panel_);
  resolution_label->setMinimumWidth(character_width(*resolution_label, 10));
  grid->addWidget(resolution_label, 1, 0);

  if (shell_.webcam_available)
    camera_lists_ =
        app::compute_camera_lists(shell_.camera_info, shell_.capture_api_backends, shell_.webcam_id,
                                  platform_of(shell_), shell_.log_file_path, shell_.log());
  camera_combobox_ = new QComboBox(camera_panel_);
  camera_combobox_->setObjectName("camera_combobox");
  for (const auto& [name, index] : camera_lists_.cameras)
    camera_combobox_->addItem(QString::fromStdString(name));
  // Added after the cameras, so its index equals their count: with two cameras at 0 and 1, the
  // video file is entry 2. show_capture_source and select_capture_source rely on this.
  camera_combobox_->addItem(label("Video file..."));
  show_capture_source();
  grid->addWidget(camera_combobox_, 0, 1);

  resolution_combobox_ = new QComboBox(camera_panel_);
  resolution_combobox_->setObjectName("resolution_combobox");
  for (const std::string& option : update_resolution_options())
    resolution_combobox_->addItem(QString::fromStdString(option));
  resolution_combobox_->setCurrentText(QString::fromStdString(shell_.current_resolution));
  grid->addWidget(resolution_combobox_, 1, 1);
  // A video plays at its own size.
  resolution_label->setVisible(shell_.webcam_available);
  resolution_combobox_->setVisible(shell_.webcam_available);

  // The list has made the chosen entry current by then; names need not be unique.
  connect(camera_combobox_, &QComboBox::textActivated, this,
          [this] { select_capture_source(camera_combobox_->currentIndex()); });
  // textActivated comes from the user's choice only, so filling the box or setting its text in
  // code does not restart tracking.
  connect(resolution_combobox_, &QComboBox::textActivated, this, &Interface::select_resolution);

  webcam_visibility_check_button_ = new QCheckBox(label("Hide Webcam"), camera_panel_);
  webcam_visibility_check_button_->setObjectName("hide_webcam");
  webcam_visibility_check_button_->setChecked(shell_.hide_webcam);
  grid->addWidget(webcam_visibility_check_button_, 2, 0, 1, 2);
  connect(webcam_visibility_check_button_, &QCheckBox::clicked, this,
          &Interface::toggle_webcam_visibility);
}

void Interface::enable_camera_device_comboboxes(ComboState state) {
  for (QComboBox* combobox : {camera_combobox_, resolution_combobox_})
    combobox->setEnabled(state == ComboState::readonly);
}

// The entry after the cameras is the video file, named by the file in use; the combo box shows
// the source in use.
void Interface::show_capture_source() {
  // Without a panel there is no box to update.
  if (!camera_combobox_) return;
  const int video_entry = static_cast<int>(camera_lists_.cameras.size());
  if (!shell_.video_file.empty()) {
    camera_combobox_->setItemText(video_entry,
                                  QString::fromStdString(shell_.video_file.filename().string()));
    camera_combobox_->setCurrentIndex(video_entry);
    camera_combobox_->setToolTip(QString::fromStdString(shell_.video_file.string()));
    return;
  }
  camera_combobox_->setItemText(video_entry, label("Video file..."));
  camera_combobox_->setCurrentText(QString::fromStdString(camera_lists_.selected_device_name));
  camera_combobox_->setToolTip({});
}

void Interface::select_capture_source(int entry) {
  if (entry < static_cast<int>(camera_lists_.cameras.size())) {
    select_camera(camera_combobox_->itemText(entry));
    return;
  }
  select_video_source();
}

void Interface::select_video_source() {
  const auto video =
      prompts_.choose_file(shell_.labels.get("Open a Video"), chooser_start_.folder());
  if (!video) {
    // The user's click has already moved the box to the video entry; a cancelled chooser puts it
    // back on the source still in use. Tracking was not touched.
    show_capture_source();
    return;
  }
  chooser_start_.remember(*video, ChosenKind::file);
  shell_.video_file = *video;
  show_capture_source();
  set_webcam();
}

// Drops the video and saves the choice but starts nothing; start_live_tracking calls it in the
// middle of a failed start and then retries itself.
void Interface::use_camera_source() {
  shell_.video_file.clear();
  show_capture_source();
  save_selected_webcam_info();
}

void Interface::select_camera(const QString& device_name) {
  // A name not in the list keeps the current camera.
  int index = shell_.webcam_id;
  for (const auto& [name, camera] : camera_lists_.cameras)
    if (QString::fromStdString(name) == device_name) index = camera;
  // Choosing the camera in use changes nothing, unless a video is being tracked: then it is the
  // way back to the camera.
  if (index == shell_.webcam_id && shell_.video_file.empty()) return;
  shell_.webcam_id = index;
  shell_.video_file.clear();
  // Set before show_capture_source, which selects the box's entry by this name.
  camera_lists_.selected_device_name = device_name.toStdString();
  show_capture_source();
  // webcam_id is the new camera's by now, so these are its resolutions.
  const auto options = update_resolution_options();
  resolution_combobox_->clear();
  for (const std::string& option : options)
    resolution_combobox_->addItem(QString::fromStdString(option));
  resolution_combobox_->setCurrentText(QString::fromStdString(shell_.current_resolution));
  set_webcam();
}

void Interface::select_resolution(const QString& resolution) {
  if (resolution.toStdString() == shell_.current_resolution) return;
  shell_.current_resolution = resolution.toStdString();
  set_webcam();
}

void Interface::set_capture_mode(const std::string& mode) {
  str_capture_mode_ = mode;
  set_webcam();
}

void Interface::set_flip(bool& flip, bool on) {
  flip = on;
  set_webcam();
}

// Restarts tracking with the current settings. The canvas is blanked and painted before the stop
// and start, which run on this thread and hold up repainting. The boxes are disabled meanwhile.
void Interface::set_webcam() {
  enable_camera_device_comboboxes(ComboState::disabled);
  canvas_->delete_all();
  process_pending_redraws();
  stop_live_tracking();
  start_live_tracking();
  // Saved after the start, which may have fallen back from a video to the camera, so what is saved
  // matches the source in use.
  save_selected_webcam_info();
  enable_camera_device_comboboxes(ComboState::readonly);
  const auto width = resolution_width(shell_.current_resolution);
  // A width of 1280 warns and 640 does not; a resolution without a readable width is passed over.
  if (shell_.is_windows && width && *width > 640)
    prompts_.information(shell_.labels.get("High Resolution Warning"),
                         shell_.labels.get("High Resolution Warning Message"));
}

void Interface::change_capture_api_backends() {
  stop_live_tracking();
  canvas_->delete_all();
  canvas_->show_text(label("Scan Cam Message"), text_font());
  QFrame* panel_frame = frames_.at("camera_device");
  // The panel is hidden and the message painted now, because the camera scan below runs on this
  // thread.
  panel_frame->hide();
  process_pending_redraws();
  // Must be set before the panel is rebuilt, since the scan in create_camera_device_frame reads
  // it.
  shell_.capture_api_backends = use_directshow_ ? app::cap_dshow() : app::cap_any();
  // Deleting the panel also removes it from the frame's layout and destroys the boxes in it. Their
  // member pointers are invalid until the next call sets them again, so nothing may use them in
  // between.
  delete camera_panel_;
  create_camera_device_frame();
  // Shown again at the end of the layout.
  rows_->removeWidget(panel_frame);
  rows_->addWidget(panel_frame);
  panel_frame->show();
  save_selected_webcam_info();
  start_live_tracking();
  // The preview takes the canvas from here on.
  canvas_->show_text({}, text_font());
}

void Interface::toggle_webcam_visibility() {
  webcam_visibility_check_button_->setEnabled(false);
  process_pending_redraws();
  // Stored before the restart, because start_preview reads it to decide whether to show the
  // picture. The check button stays disabled until the new session has started.
  shell_.hide_webcam = webcam_visibility_check_button_->isChecked();
  shell_.save_hide_webcam();
  stop_live_tracking();
  start_live_tracking();
  webcam_visibility_check_button_->setEnabled(true);
}

}  // namespace orvane::window
