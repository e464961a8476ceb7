/*
 * Builds the main window and moves it between a live layout, which tracks a camera or video file,
 * and a video layout for processed projects. The constructor makes the menus, frames, canvas and
 * status line once; start() then hands over the live tracker and shows the first layout. A layout
 * switch takes the same frames out of one column and puts others in, with shown_ recording what is
 * in it. The motion target is held in shell_, and set_motion_target passes a change on to
 * everything that uses it. Closing stops live tracking, playback and the viewer, but waits while a
 * video is being processed.
 */
#include "orvane/window/interface.h"

#include "orvane/app/capture_backend.h"
#include "orvane/window/look.h"
#include "orvane/window/settings_dialogs.h"
#include "orvane/window/viewer_address_line.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvane::window {

// The order here is the top-to-bottom order in which add_frames shows the frames. build_frames
// makes one frame per name, so a name used with frames_.at() but absent from this list throws
// std::out_of_range. The live layout passes its own list to show_frames, which is why
// camera_device can come last there.
const std::vector<std::string>& Interface::frame_names() {
  static const std::vector<std::string> names{
      "source", "camera_device", "source_selection", "input_video_buttons", "project_buttons",
      "image",  "slider",        "play_button",      "ignore_strs"};
  return names;
}

// The order of the build steps matters: central_ and build_frames come before whatever looks up a
// frame, and the camera panel fills a frame that must exist already. No layout is shown and no
// tracking starts until start().
Interface::Interface(app::Shell& shell, projects::Sender& sender, VideoProcessing& video_processing,
                     Prompts& prompts)
    : shell_(shell),
      sender_(sender),
      video_processing_(video_processing),
      prompts_(prompts),
      background_(safe_open_image(shell.application_path, "icons/wood_floor.jpg")),
      chooser_start_(shell.home()),
      avatar_viewer_(installed_avatar_viewer(shell.application_path)) {
  setWindowTitle("Orvane");
  // The viewer page speaks the window's language.
  avatar_viewer_.settings().page_language = shell_.labels.is_replacement() ? "ja" : "en";
  apply_look(*this);
  // The window takes the size of what the current layout shows, as the layouts switch.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // Read before build_menus, which takes the DirectShow item's initial check mark from it.
  use_directshow_ = shell_.capture_api_backends == app::cap_dshow();
  build_menus();
  central_ = new BackgroundFrame(background_, this);
  rows_ = new QVBoxLayout(central_);
  rows_->setSpacing(4);
  setCentralWidget(central_);

  shell_.log_message("Initializing Frames");
  build_frames();
  build_source_toggles();
  create_camera_device_frame();

  shell_.log_message("Initializing Canvas");
  canvas_ = new FrameCanvas(frames_.at("image"));
  auto* image_row = new QHBoxLayout(frames_.at("image"));
  image_row->setContentsMargins(10, 0, 10, 0);
  image_row->addWidget(canvas_, 0, Qt::AlignHCenter);
  // Created stopped. start_preview starts it once a session runs, by which time detector_ is set,
  // as refresh_preview needs.
  preview_timer_ = new QTimer(this);
  preview_timer_->setInterval(kPreviewInterval);
  connect(preview_timer_, &QTimer::timeout, this, &Interface::refresh_preview);
  build_source_selection();

  shell_.log_message("Initializing Video Player");
  build_input_video_buttons();
  build_project_buttons();
  build_slider();
  build_play_buttons();
  build_ignore_strs();
  build_status_line();

  // The arrow keys are bound to the whole window.
  qApp->installEventFilter(this);
}

// eventFilter reads this window's members, so the filter has to be off the application before they
// are destroyed.
Interface::~Interface() { qApp->removeEventFilter(this); }

// Keeps a pointer without owning the tracker, so `detector` must stay alive while the window can
// use it. The pointer is set before switch_webcam_video, because start_live_tracking does nothing
// without it.
void Interface::start(LiveTracking& detector) {
  detector_ = &detector;
  show_menu(menubar_webcam_);
  source_radio_button_val_ = 1;
  shell_.log_message("Starting Webcam");
  // switch_webcam_video compares with 1 only, so 0 selects the video layout just as the toggle's
  // own value 2 does.
  switch_webcam_video_radio_button_val_ = shell_.webcam_available ? 1 : 0;
  // Checking a button from code does not emit idClicked, so the layout switch is called explicitly
  // afterwards.
  source_toggles_->button(shell_.webcam_available ? 1 : 2)->setChecked(true);
  switch_webcam_video();
  shell_.log_message("Setting IP/Port");
  sender_.setup_client(shell_.ip_address, shell_.port);
  shell_.log_message("Initialization Done");
}

QString Interface::label(const char* key) const {
  return QString::fromStdString(shell_.labels.get(key));
}

std::string Interface::with_detail(const char* key, const std::string& detail) const {
  return shell_.labels.get(key) + "\n\n" + detail;
}

void Interface::build_menus() {
  menubar_webcam_ = new QMenu(label("Preferences"), this);
  menubar_webcam_->setTearOffEnabled(false);
  QMenu* capture_mode = menubar_webcam_->addMenu(label("Capture Mode"));
  // An action group is exclusive by default: checking one mode unchecks the one before.
  auto* modes = new QActionGroup(capture_mode);
  const std::pair<const char*, QString> mode_items[] = {{"Max", label("Max")},
                                                        {"High", label("High") + " (<30fps)"},
                                                        {"Low", label("Low") + " (<20fps)"}};
  // The untranslated mode is what is compared, put in the object name and copied into the handler;
  // the label is for display only and changes with the language.
  for (const auto& [mode, text] : mode_items) {
    QAction* item = capture_mode->addAction(text);
    item->setCheckable(true);
    item->setChecked(mode == str_capture_mode_);
    item->setObjectName(QString("capture_mode_") + mode);
    modes->addAction(item);
    connect(item, &QAction::triggered, this,
            [this, mode = std::string(mode)] { set_capture_mode(mode); });
  }
  connect(menubar_webcam_->addAction(label("IP Address/Port")), &QAction::triggered, this,
          &Interface::open_ip_address_window);
  // One action serves both menus, so there is a single connection. The window owns it, not either
  // menu.
  auto* avatar_viewer = new QAction(label("Avatar Viewer"), this);
  avatar_viewer->setObjectName("avatar_viewer");
  connect(avatar_viewer, &QAction::triggered, this, &Interface::open_avatar_viewer);
  menubar_webcam_->addAction(avatar_viewer);
  // The choice is offered only when the camera information has entries for both backends;
  // otherwise there is nothing to switch between.
  if (shell_.camera_info.count("CAP_DSHOW") && shell_.camera_info.count("CAP_ANY")) {
    use_directshow_item_ = menubar_webcam_->addAction(label("Use DirectShow"));
    use_directshow_item_->setObjectName("use_directshow");
    use_directshow_item_->setCheckable(true);
    use_directshow_item_->setChecked(use_directshow_);
    connect(use_directshow_item_, &QAction::triggered, this, [this](bool on) {
      use_directshow_ = on;
      change_capture_api_backends();
    });
  }
  QAction* flip_h = menubar_webcam_->addAction(label("Flip Left/Right"));
  flip_h->setObjectName("flip_h");
  flip_h->setCheckable(true);
  flip_h->setChecked(shell_.flip_h);
  // The handler passes the shell's own field by reference, so set_flip changes the setting itself
  // before it restarts tracking.
  connect(flip_h, &QAction::triggered, this, [this](bool on) { set_flip(shell_.flip_h, on); });
  QAction* flip_v = menubar_webcam_->addAction(label("Flip Up/Down"));
  flip_v->setObjectName("flip_v");
  flip_v->setCheckable(true);
  flip_v->setChecked(shell_.flip_v);
  connect(flip_v, &QAction::triggered, this, [this](bool on) { set_flip(shell_.flip_v, on); });

  menubar_video_ = new QMenu(label("Preferences"), this);
  menubar_video_->setTearOffEnabled(false);
  connect(menubar_video_->addAction(label("IP Address/Port")), &QAction::triggered, this,
          &Interface::open_ip_address_window);
  connect(menubar_video_->addAction(label("Play Settings")), &QAction::triggered, this,
          &Interface::open_play_settings_window);
  menubar_video_->addAction(avatar_viewer);
}

void Interface::build_status_line() {
  statusBar()->setSizeGripEnabled(false);
  // The status line, and under it the viewer page's address while a viewer runs.
  auto* lines = new QWidget(statusBar());
  auto* rows = new QVBoxLayout(lines);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  status_line_ = new QLabel(lines);
  status_line_->setObjectName("status_line");
  rows->addWidget(status_line_);
  viewer_address_line_ = new ViewerAddressLine(label("Viewer Page"), label("Copy"), lines);
  rows->addWidget(viewer_address_line_);
  statusBar()->addWidget(lines, 1);
  show_status_line();
  // The senders only count; the rate is taken and shown here, once a second.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &Interface::measure_message_rate);
  timer->start(kStatusInterval);
  status_clock_.start();
}

void Interface::measure_message_rate() {
  // The total covers recorded playback and live tracking, which counts as 0 before start(). The
  // unsigned difference below relies on this total not falling between two ticks.
  const std::uint64_t sent = sender_.messages_sent() + (detector_ ? detector_->messages_sent() : 0);
  // restart() returns the milliseconds since the last call and begins anew, so a late tick does
  // not inflate the rate: 30 new messages in 1500 ms give 30 / 1.5 = 20 per second. A zero
  // interval gives 0 instead of a division by zero.
  const double elapsed_s = static_cast<double>(status_clock_.restart()) / 1000.0;
  messages_per_second_ =
      elapsed_s > 0 ? static_cast<double>(sent - messages_counted_) / elapsed_s : 0.0;
  messages_counted_ = sent;
  show_status_line();
}

void Interface::show_status_line() {
  const QString target =
      QString::fromStdString(shell_.ip_address) + ":" + QString::number(shell_.port);
  status_line_->setText(label("Motion target") + ": " + target + "    " +
                        QString::number(std::lround(messages_per_second_)) + " " +
                        label("Messages per second"));
  fit_status_bar();
}

// The window's fixed size follows what its layout shows and leaves the status bar out: a layout
// narrower than the status bar's lines, as with the preview hidden, would clip them. The status
// bar's layouts keep a stale width until worked out anew.
void Interface::fit_status_bar() {
  for (QLayout* layout : statusBar()->findChildren<QLayout*>()) layout->invalidate();
  central_->setMinimumWidth(statusBar()->sizeHint().width());
}

// A null menu leaves the bar empty. shown_menu_ also tells in_video_layout which layout is up, so
// the bar's menu should be changed through here.
void Interface::show_menu(QMenu* menu) {
  // The menus outlive the bar's contents; only their entries in the bar change.
  menuBar()->clear();
  if (menu) menuBar()->addMenu(menu);
  shown_menu_ = menu;
}

void Interface::build_frames() {
  for (const std::string& name : frame_names()) {
    // A child of central_ but not yet in its column; show_frames adds it when a layout needs it.
    auto* frame = new BackgroundFrame(background_, central_);
    frame->setObjectName(QString::fromStdString(name));
    frame->hide();
    frames_[name] = frame;
  }
}

void Interface::build_source_toggles() {
  auto* row = new QHBoxLayout(frames_.at("source"));
  row->setContentsMargins(2, 2, 2, 2);
  source_toggles_ = new QButtonGroup(this);
  // Without a camera the live layout tracks a video file only.
  const std::pair<int, const char*> toggles[] = {{1, shell_.webcam_available ? "Webcam" : "Live"},
                                                 {2, "Video"}};
  for (const auto& [value, key] : toggles) {
    auto* toggle = new QPushButton(label(key), frames_.at("source"));
    toggle->setObjectName(QString("source_") + key);
    toggle->setCheckable(true);
    // Ten average characters plus 20 pixels on each side: at 7 pixels a character, 70 + 40 = 110.
    toggle->setMinimumWidth(character_width(*toggle, 10) + 2 * 20);
    source_toggles_->addButton(toggle, value);
    row->addWidget(toggle);
  }
  row->addStretch();
  // idClicked also comes for a click on the toggle that is already checked, so clicking the live
  // toggle again restarts live tracking.
  connect(source_toggles_, &QButtonGroup::idClicked, this, [this](int value) {
    switch_webcam_video_radio_button_val_ = value;
    switch_webcam_video();
  });
}

// Layouts.

std::vector<std::string> Interface::shown_frames() const { return shown_; }

QFrame& Interface::frame(const std::string& name) const { return *frames_.at(name); }

// removeWidget only takes a frame out of the column; it stays a child of central_, so it must be
// hidden as well.
void Interface::clear_frames() {
  for (const std::string& name : shown_) {
    rows_->removeWidget(frames_.at(name));
    frames_.at(name)->hide();
  }
  shown_.clear();
}

// Frames are appended at the bottom in the order given. Call clear_frames first, or a frame
// already shown is listed twice in shown_.
void Interface::show_frames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    rows_->addWidget(frames_.at(name));
    frames_.at(name)->show();
    shown_.push_back(name);
  }
}

// Shows the video layout's frames minus those in `leave_out`. Without a processed video and with
// project_buttons left out, what remains is source, source_selection and input_video_buttons.
void Interface::add_frames(const std::vector<std::string>& leave_out) {
  std::vector<std::string> left_out = leave_out;
  left_out.push_back("camera_device");
  if (!is_processed_video_ready_)
    left_out.insert(left_out.end(), {"image", "slider", "play_button", "ignore_strs"});
  std::vector<std::string> names;
  for (const std::string& name : frame_names())
    if (std::find(left_out.begin(), left_out.end(), name) == left_out.end()) names.push_back(name);
  rows_->setContentsMargins(2, 2, 2, 2);
  show_frames(names);
}

// Rebuilds the video layout from the current state. It does not touch live tracking, so a caller
// coming from the live layout stops that first.
void Interface::reconfigure_frames() {
  clear_frames();
  show_menu(menubar_video_);
  add_frames({source_radio_button_val_ == 1 ? "project_buttons" : "input_video_buttons"});
}

// The menu in the bar stands for the layout. A processing run does not count as the video layout,
// which keeps the arrow keys from stepping frames meanwhile.
bool Interface::in_video_layout() const { return !processing_ && shown_menu_ == menubar_video_; }

void Interface::switch_webcam_video() {
  if (switch_webcam_video_radio_button_val_ == 1) {
    clear_frames();
    show_menu(menubar_webcam_);
    rows_->setContentsMargins(0, 2, 0, 2);
    show_frames({"source", "image", "camera_device"});
    start_live_tracking();
    return;
  }
  clear_frames();
  // Stopped before the canvas is cleared, so the preview timer cannot draw on it again.
  stop_live_tracking();
  // Live's picture or hint is not the project's.
  canvas_->delete_all();
  reconfigure_frames();
  if (is_processed_video_ready_) frame_update(frame_num_gui_);
}

// Settings dialogs.

void Interface::open_ip_address_window() {
  // The dialog is a child of the window and is destroyed with it at the latest, so the `this` held
  // by its callback stays valid.
  auto* dialog = new IpAddressDialog(
      shell_.labels, prompts_, shell_.ip_address, shell_.port,
      [this](const std::string& address, int port) { set_motion_target(address, port); }, this);
  dialog->show();
}

// The shell's fields are set first because the status line and the viewer read the target from
// there. The viewer comes last: its failure opens an error box, and by then the senders already
// have the new target.
void Interface::set_motion_target(const std::string& address, int port) {
  shell_.ip_address = address;
  shell_.port = port;
  sender_.setup_client(address, port);
  if (detector_) detector_->setup_client(address, port);
  show_status_line();
  move_avatar_viewer();
}

void Interface::open_play_settings_window() {
  auto* dialog = new PlaySettingsDialog(
      shell_.labels, prompts_, sender_, shell_.diagnostics(), gui_update_during_play_,
      [this](GuiUpdate gui_update) { gui_update_during_play_ = gui_update; }, this);
  dialog->show();
}

// Closing.

void Interface::close_app() {
  stop_live_tracking();
  sender_.set_playing(false);
  stop_avatar_viewer();
  // The dialogs are opened non-modal with the window as parent, so they are found among its direct
  // children.
  for (QDialog* dialog : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
    dialog->close();
}

void Interface::closeEvent(QCloseEvent* event) {
  if (processing_) {
    // Processing waits in process_video for its thread; it ends at its next frame and closes.
    close_requested_ = true;
    stop_processing_->raise();
    event->ignore();
    return;
  }
  close_app();
  event->accept();
}

// Steps the project's frame with the arrow keys: at frame 10, Left asks for 9 and Right for 11.
// Returning true ends the event here. The filter sees the events of the whole application, so the
// type is tested first, which also makes the cast to QKeyEvent valid.
bool Interface::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Left && key != Qt::Key_Right) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // A widget in a dialog has that dialog as its window, so arrows typed there pass through
  // untouched.
  if (!widget || widget->window() != this || !in_video_layout()) return false;
  // A key event travels up to the parents; it counts once, at the widget with the focus.
  QWidget* focus = QApplication::focusWidget();
  // With no focus widget, the event counts when it reaches the window itself.
  if (focus ? widget != focus : widget != this) return false;
  if (is_processed_video_ready_)
    frame_back_and_forth(frame_num_gui_ + (key == Qt::Key_Left ? -1 : 1));
  // Text entries still move their cursor; other widgets would take the arrows for themselves.
  return qobject_cast<QLineEdit*>(widget) == nullptr;
}

}  // namespace orvane::window
