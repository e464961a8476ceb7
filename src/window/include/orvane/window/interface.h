#pragma once

#include "orvane/app/camera_lists.h"
#include "orvane/app/shell.h"
#include "orvane/projects/sender.h"
#include "orvane/window/avatar_viewer_launcher.h"
#include "orvane/window/collaborators.h"
#include "orvane/window/file_choosers.h"
#include "orvane/window/frame_canvas.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QVBoxLayout;

namespace orvane::window {

class BackgroundFrame;
class ViewerAddressLine;

// Which chooser open_input shows.
enum class InputTarget { video, output_folder, project };

// The state set on both camera combo boxes together.
enum class ComboState { disabled, readonly };

// The main window and controller: the webcam layout for live tracking, the video layout for
// processing a video and playing a project back, and the two settings dialogs. Every handler
// runs on the window's thread.
class Interface : public QMainWindow {
  Q_OBJECT

 public:
  // The window's frames, in creation order.
  static const std::vector<std::string>& frame_names();

  // Builds menus, frames, canvas and panel from the start-up state in `shell`. The Sender and
  // the video processing live as long as the window.
  Interface(app::Shell& shell, projects::Sender& sender, VideoProcessing& video_processing,
            Prompts& prompts);
  ~Interface() override;

  // The preview canvas that the Detector is created with.
  FrameCanvas& canvas() { return *canvas_; }

  // The rest of the start-up once the Detector exists: the webcam menu bar, New video, the
  // source applied (live tracking starts when a camera was found; without one the window opens
  // in the video layout and its Live toggle tracks a chosen video), the Sender's motion target.
  void start(LiveTracking& detector);

  // Capture settings and live tracking.
  tracking::CaptureSettings get_capture_settings() const;
  void set_webcam();
  void save_selected_webcam_info();
  void create_camera_device_frame();
  std::vector<std::string> update_resolution_options();
  void select_camera(const QString& device_name);
  // An entry of the camera combo box: a camera, or the video file after them (chosen anew).
  void select_capture_source(int entry);
  void select_resolution(const QString& resolution);
  void enable_camera_device_comboboxes(ComboState state);
  void change_capture_api_backends();
  void toggle_webcam_visibility();

  // Layouts.
  void clear_frames();
  void add_frames(const std::vector<std::string>& leave_out);
  void reconfigure_frames();
  void switch_webcam_video();

  // Video and project panel.
  void open_input(InputTarget target);
  void process_video();
  void frame_update(int frame);
  void frame_back_and_forth(int frame);
  void clear_fix_string_entries();
  void play_button_pressed();
  void stop_button_pressed();

  // Settings dialogs; each call opens one more.
  void open_ip_address_window();
  void open_play_settings_window();

  // Avatar Viewer: the viewer page on the motion target, in the user's browser.
  void open_avatar_viewer();
  AvatarViewerLauncher& avatar_viewer() { return avatar_viewer_; }

  // Close request: live tracking stopped, playback and dialogs ended.
  void close_app();

  const std::string& str_capture_mode() const { return str_capture_mode_; }
  int switch_webcam_video_radio_button_val() const { return switch_webcam_video_radio_button_val_; }
  int source_radio_button_val() const { return source_radio_button_val_; }
  bool is_processed_video_ready() const { return is_processed_video_ready_; }
  int frame_num_gui() const { return frame_num_gui_; }
  GuiUpdate gui_update_during_play() const { return gui_update_during_play_; }
  const std::filesystem::path& input_video_path() const { return input_video_path_; }
  const std::filesystem::path& output_dir_path() const { return output_dir_path_; }
  const std::filesystem::path& project_dir_path() const { return project_dir_path_; }

  // The frames shown now, top to bottom.
  std::vector<std::string> shown_frames() const;
  QFrame& frame(const std::string& name) const;
  // The menu the menu bar shows now, or none.
  QMenu* shown_menu() const { return shown_menu_; }
  QMenu& menubar_webcam() const { return *menubar_webcam_; }
  QMenu& menubar_video() const { return *menubar_video_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString label(const char* key) const;
  // A message of the label table followed by the technical detail, which stays as it is.
  std::string with_detail(const char* key, const std::string& detail) const;
  void build_menus();
  void build_frames();
  void build_source_toggles();
  void build_source_selection();
  void build_input_video_buttons();
  void build_project_buttons();
  void build_slider();
  void build_play_buttons();
  void build_ignore_strs();
  void build_status_line();
  void measure_message_rate();
  void show_status_line();
  void fit_status_bar();
  std::optional<ProcessedProject> run_processing();
  void cancel_processing();
  void show_menu(QMenu* menu);
  void show_frames(const std::vector<std::string>& names);
  void start_live_tracking();
  void stop_live_tracking();
  void start_preview();
  void refresh_preview();
  void show_capture_source();
  void select_video_source();
  void use_camera_source();
  void set_capture_mode(const std::string& mode);
  void set_flip(bool& flip, bool on);
  bool in_video_layout() const;
  void after_chooser();
  void open_project(const std::filesystem::path& folder);
  bool load_project(const std::filesystem::path& folder, const projects::FixStringEntries& entries);
  projects::FixStringEntries fix_string_entries() const;
  void set_fix_string_entries(const projects::FixStringEntries& entries);
  void show_loaded_project();
  void show_frame_number(int frame);
  void enter_frame_number();
  void apply_corrections();
  void set_motion_target(const std::string& address, int port);
  void move_avatar_viewer();
  void stop_avatar_viewer();
  void report_avatar_viewer_failure(const AvatarViewerError& error);
  void report_browser_failure(const std::string& reason);
  void show_viewer_address(const QUrl& page);
  void end_processing_view();
  int bounded_frame(int frame) const;

  app::Shell& shell_;
  projects::Sender& sender_;
  VideoProcessing& video_processing_;
  Prompts& prompts_;
  LiveTracking* detector_ = nullptr;
  std::optional<QPixmap> background_;

  // Capture state that is not stored.
  std::string str_capture_mode_ = "Max";
  bool use_directshow_ = false;
  int switch_webcam_video_radio_button_val_ = 0;
  int source_radio_button_val_ = 1;
  bool is_processed_video_ready_ = false;
  app::CameraLists camera_lists_;

  // Panel state.
  std::filesystem::path input_video_path_;
  std::filesystem::path output_dir_path_;
  std::filesystem::path project_dir_path_;
  int frame_num_gui_ = 0;
  GuiUpdate gui_update_during_play_ = GuiUpdate::during_play;
  bool processing_ = false;
  bool close_requested_ = false;
  ChooserStart chooser_start_;
  // Made for each processing run; a raised request cannot be lowered.
  std::unique_ptr<projects::StopRequest> stop_processing_;
  AvatarViewerLauncher avatar_viewer_;

  // Status line.
  static constexpr std::chrono::milliseconds kStatusInterval{1000};
  QElapsedTimer status_clock_;
  std::uint64_t messages_counted_ = 0;
  double messages_per_second_ = 0.0;

  // Live preview: one timer on this thread shows the newest image the running session stored.
  static constexpr std::chrono::milliseconds kPreviewInterval{33};
  QTimer* preview_timer_ = nullptr;
  std::shared_ptr<const cv::Mat> shown_preview_;
  // The canvas item of the running session's preview, once it has one.
  int preview_item_id_ = -1;

  // Widgets.
  BackgroundFrame* central_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::map<std::string, BackgroundFrame*> frames_;
  std::vector<std::string> shown_;
  QMenu* menubar_webcam_ = nullptr;
  QMenu* menubar_video_ = nullptr;
  QMenu* shown_menu_ = nullptr;
  QAction* use_directshow_item_ = nullptr;
  QButtonGroup* source_toggles_ = nullptr;
  QWidget* camera_panel_ = nullptr;
  QComboBox* camera_combobox_ = nullptr;
  QComboBox* resolution_combobox_ = nullptr;
  QCheckBox* webcam_visibility_check_button_ = nullptr;
  FrameCanvas* canvas_ = nullptr;
  QLineEdit* input_video_entry_ = nullptr;
  QLineEdit* output_dir_entry_ = nullptr;
  QLineEdit* project_dir_entry_ = nullptr;
  QPushButton* process_button_ = nullptr;
  QSlider* frame_scale_ = nullptr;
  QLineEdit* frame_entry_ = nullptr;
  QPushButton* play_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* prev_button_ = nullptr;
  QPushButton* next_button_ = nullptr;
  std::map<std::string, QLineEdit*> str_type_entries_;
  QLabel* progress_label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QLabel* status_line_ = nullptr;
  ViewerAddressLine* viewer_address_line_ = nullptr;
};

}  // namespace orvane::window
