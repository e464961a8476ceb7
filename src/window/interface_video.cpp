// The video layout: choosers, processing, project loading, frame stepping, playback and the
// hand corrections.

#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/project_data.h"
#include "orvane/projects/video_info.h"
#include "orvane/window/interface.h"
#include "orvane/window/look.h"
#include "orvane/window/missing_frames_text.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <exception>
#include <thread>
#include "fps_line.h"

namespace orvane::window {

namespace {

// The entry is read only for typing; setText from open_input and open_project still works, so what
// it shows comes from a chosen path and not from the keyboard.
QLineEdit* path_entry(QWidget* parent, const char* name) {
  auto* entry = new QLineEdit(parent);
  entry->setObjectName(name);
  entry->setReadOnly(true);
  entry->setFixedWidth(character_width(*entry, 60));
  return entry;
}

// `characters` wide, or wider when its text needs it (Japanese characters are about two wide).
QPushButton* text_button(const QString& text, QWidget* parent, const char* name, int characters) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedWidth(std::max(character_width(*button, characters), button->sizeHint().width()));
  return button;
}

// First letter upper case, the rest lower case.
QString capitalized(const QString& text) { return text.left(1).toUpper() + text.mid(1).toLower(); }

// The whole text must be a number: from_chars stops at the first character it cannot use, so for
// "12a" `end` points at the "a" and the result is nullopt. It skips no blanks and takes no leading
// plus, and a value too large for int comes back as an error. "-3" does parse, so the caller has
// to check the range.
std::optional<int> whole_number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void Interface::build_source_selection() {
  QFrame* frame = frames_.at("source_selection");
  auto* row = new QHBoxLayout(frame);
  auto* text = new QLabel(label("Select source:"), frame);
  text->setMinimumWidth(character_width(*text, 12));
  row->addWidget(text);
  const std::tuple<int, const char*, int> sources[] = {{1, "New video", 10},
                                                       {2, "Existing Project", 16}};
  for (const auto& [value, key, width] : sources) {
    auto* radio = new QRadioButton(label(key), frame);
    radio->setObjectName(value == 1 ? "source_new_video" : "source_existing_project");
    radio->setMinimumWidth(character_width(*radio, width));
    radio->setChecked(value == source_radio_button_val_);
    row->addWidget(radio);
    // `clicked` comes from the user and not from setChecked, so setting the initial choice does
    // not rebuild the layout. The init capture copies the number, because `sources` is gone by the
    // time a click arrives.
    connect(radio, &QRadioButton::clicked, this, [this, value = value] {
      source_radio_button_val_ = value;
      reconfigure_frames();
    });
  }
  row->addStretch();
}

void Interface::build_input_video_buttons() {
  QFrame* frame = frames_.at("input_video_buttons");
  auto* grid = new QGridLayout(frame);
  auto* open_video = text_button(label("Open Video"), frame, "open_video", 15);
  input_video_entry_ = path_entry(frame, "input_video_path");
  auto* output_folder = text_button(label("Output Folder"), frame, "output_folder", 15);
  output_dir_entry_ = path_entry(frame, "output_dir_path");
  process_button_ = text_button(label("Process"), frame, "process_button", 15);
  // Stays disabled until after_chooser finds both a video and an output folder, so process_video
  // does not start with an empty path.
  process_button_->setEnabled(false);
  grid->addWidget(open_video, 0, 0);
  grid->addWidget(input_video_entry_, 0, 1);
  grid->addWidget(output_folder, 1, 0);
  grid->addWidget(output_dir_entry_, 1, 1);
  grid->addWidget(process_button_, 2, 0, 1, 2, Qt::AlignHCenter);
  connect(open_video, &QPushButton::clicked, this, [this] { open_input(InputTarget::video); });
  connect(output_folder, &QPushButton::clicked, this,
          [this] { open_input(InputTarget::output_folder); });
  connect(process_button_, &QPushButton::clicked, this, &Interface::process_video);
}

void Interface::build_project_buttons() {
  QFrame* frame = frames_.at("project_buttons");
  auto* row = new QHBoxLayout(frame);
  auto* project_folder = text_button(label("Project Folder"), frame, "project_folder", 15);
  // Filled by open_project only after the project has loaded, so a refused folder does not appear
  // here.
  project_dir_entry_ = path_entry(frame, "project_dir_path");
  row->addWidget(project_folder);
  row->addWidget(project_dir_entry_);
  row->addStretch();
  connect(project_folder, &QPushButton::clicked, this,
          [this] { open_input(InputTarget::project); });
}

void Interface::build_slider() {
  QFrame* frame = frames_.at("slider");
  auto* row = new QHBoxLayout(frame);
  frame_scale_ = new QSlider(Qt::Horizontal, frame);
  frame_scale_->setObjectName("frame_scale");
  frame_scale_->setFixedWidth(600);
  // The arrow keys belong to the whole window, not to the slider.
  frame_scale_->setFocusPolicy(Qt::NoFocus);
  // A single position until show_loaded_project sets the range from the number of frames.
  frame_scale_->setRange(0, 0);
  row->addWidget(frame_scale_);
  row->addWidget(new QLabel(label("Frame: "), frame));
  frame_entry_ = new QLineEdit("0", frame);
  frame_entry_->setObjectName("frame_entry");
  frame_entry_->setFixedWidth(character_width(*frame_entry_, 7));
  row->addWidget(frame_entry_);
  row->addStretch();
  // valueChanged also fires when code moves the slider, not only the user. Code that sets the
  // value or range without wanting a frame sent has to block the signal, as show_frame_number and
  // show_loaded_project do.
  connect(frame_scale_, &QSlider::valueChanged, this, &Interface::frame_update);
  connect(frame_entry_, &QLineEdit::returnPressed, this, &Interface::enter_frame_number);
}

void Interface::build_play_buttons() {
  QFrame* frame = frames_.at("play_button");
  auto* row = new QHBoxLayout(frame);
  // The table holds the addresses of the member pointers, so the loop can create each button and
  // store it in its member; the lines after the loop rely on that.
  const std::tuple<QPushButton**, const char*, const char*> buttons[] = {
      {&play_button_, "play_button", "icons/output/play-2935460_640.png"},
      {&stop_button_, "stop_button", "icons/output/stop-2935470_640.png"},
      {&prev_button_, "prev_button", "icons/output/previous-2935461_640.png"},
      {&next_button_, "next_button", "icons/output/next-2935458_640.png"}};
  for (const auto& [button, name, picture] : buttons) {
    *button = new QPushButton(frame);
    (*button)->setObjectName(name);
    // Play and Stop disable each other: a button holding the focus would pass it along the chain
    // into a correction entry. The arrow keys step frames anyway.
    (*button)->setFocusPolicy(Qt::NoFocus);
    assign_img_to_button(**button, safe_open_image(shell_.application_path, picture));
    row->addWidget(*button);
  }
  row->addStretch();
  stop_button_->setEnabled(false);
  connect(play_button_, &QPushButton::clicked, this, &Interface::play_button_pressed);
  connect(stop_button_, &QPushButton::clicked, this, &Interface::stop_button_pressed);
  // frame_num_gui_ is read at the click, not when the button is built. Stepping past an end is
  // harmless: at frame 0 this asks for -1 and bounded_frame turns it into 0.
  connect(prev_button_, &QPushButton::clicked, this, [this] { frame_update(frame_num_gui_ - 1); });
  connect(next_button_, &QPushButton::clicked, this, [this] { frame_update(frame_num_gui_ + 1); });
}

void Interface::build_ignore_strs() {
  QFrame* frame = frames_.at("ignore_strs");
  auto* grid = new QGridLayout(frame);
  const QString frames_text = label("Frames:");
  const char* kinds[] = {"discard", "keep"};
  for (int line = 0; line < 2; ++line) {
    auto* line_label = new QLabel(capitalized(label(kinds[line])) + " " + frames_text + " ", frame);
    line_label->setMinimumWidth(character_width(*line_label, 12));
    grid->addWidget(line_label, line, 0);
    // Column 0 holds the line's label. The two sides then take columns 1 to 4 as label and entry
    // pairs, which leaves column 5 for Apply across both lines.
    int column = 1;
    for (const char* side : {"left", "right"}) {
      grid->addWidget(new QLabel(capitalized(label(side)), frame), line, column++);
      // The keys come out as discard_left, discard_right, keep_left and keep_right.
      // fix_string_entries and set_fix_string_entries look them up with at(), which throws on an
      // unknown key, so a change to a kind or side must be made there too.
      const std::string name = std::string(kinds[line]) + "_" + side;
      auto* entry = new QLineEdit(frame);
      entry->setObjectName(QString::fromStdString(name));
      entry->setFixedWidth(character_width(*entry, 30));
      str_type_entries_[name] = entry;
      grid->addWidget(entry, line, column++);
    }
  }
  auto* apply = new QPushButton(label("Apply"), frame);
  apply->setObjectName("apply_button");
  // A push button keeps a fixed height by default; Expanding lets it fill the two lines it spans.
  apply->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  grid->addWidget(apply, 0, 5, 2, 1);
  connect(apply, &QPushButton::clicked, this, &Interface::apply_corrections);
}

// Choosers.

void Interface::open_input(InputTarget target) {
  // A cancelled chooser returns no path and leaves the stored paths and entries as they were. The
  // video and output folder are stored at once, while a project folder goes through open_project,
  // which keeps it only if it loads.
  switch (target) {
    case InputTarget::video:
      if (auto video =
              prompts_.choose_file(shell_.labels.get("Open a Video"), chooser_start_.folder())) {
        chooser_start_.remember(*video, ChosenKind::file);
        input_video_path_ = *video;
        input_video_entry_->setText(QString::fromStdString(video->string()));
      }
      break;
    case InputTarget::output_folder:
      if (auto folder = prompts_.choose_folder(chooser_start_.folder())) {
        chooser_start_.remember(*folder, ChosenKind::folder);
        output_dir_path_ = *folder;
        output_dir_entry_->setText(QString::fromStdString(folder->string()));
      }
      break;
    case InputTarget::project:
      if (auto folder = prompts_.choose_folder(chooser_start_.folder())) {
        // Remembered before the project is checked, so the next chooser starts from this choice
        // even when open_project refuses it.
        chooser_start_.remember(*folder, ChosenKind::folder);
        open_project(*folder);
      }
      break;
  }
  after_chooser();
}

void Interface::after_chooser() {
  // Runs after every chooser, cancelled or not, and does nothing until both processing paths are
  // known.
  if (input_video_path_.empty() || output_dir_path_.empty()) return;
  process_button_->setEnabled(true);
  reconfigure_frames();
}

void Interface::open_project(const std::filesystem::path& folder) {
  // With an error code, exists() returns false instead of throwing, so a folder that cannot be
  // examined ends in the same message as one without the file.
  std::error_code error;
  if (!std::filesystem::exists(folder / projects::kDataFileName, error)) {
    prompts_.information(shell_.labels.get("Invalid value"),
                         shell_.labels.get("Specify a folder which contains pre-detected data "
                                           "data.json"));
    return;
  }
  if (!std::filesystem::exists(folder / projects::kPictureFolderName, error)) {
    prompts_.information(shell_.labels.get("Invalid value"),
                         shell_.labels.get("Specify a folder which contains img folder"));
    return;
  }
  // Corrections kept with the project are read first, so its records load with them applied. The
  // path and its entry change only after load_project succeeds; on a refusal they still name the
  // earlier project.
  if (!load_project(folder, projects::read_fix_string_entries(folder, shell_.diagnostics())))
    return;
  project_dir_path_ = folder;
  project_dir_entry_->setText(QString::fromStdString(folder.string()));
}

// Loads the project into the Sender and shows its frame 1. A refused correction, bad project
// data or a project without frames leave the panel and the Sender with the project they had.
bool Interface::load_project(const std::filesystem::path& folder,
                             const projects::FixStringEntries& entries) {
  // Both are taken before anything changes, because they are what a failed load goes back to.
  const std::filesystem::path previous = sender_.output_dir();
  const auto previous_entries = fix_string_entries();
  // Needed once read_data has accepted the new folder: setting the old folder back is then not
  // enough, and its data must be read again. is_processed_video_ready_ is still false if no
  // project was loaded before, and then there is nothing to reread.
  const auto restore = [&] {
    sender_.set_project_dir(previous);
    if (is_processed_video_ready_) sender_.read_data(previous_entries);
  };
  sender_.set_project_dir(folder);
  try {
    if (!sender_.read_data(entries)) {
      sender_.set_project_dir(previous);
      return false;
    }
  } catch (const std::exception& failure) {
    sender_.set_project_dir(previous);
    prompts_.error(shell_.labels.get("Invalid value"),
                   with_detail("Project Data Error", failure.what()));
    return false;
  }
  // Must come before show_loaded_project, which would otherwise give the slider a range ending at
  // -1.
  if (sender_.frame_count() == 0) {
    restore();
    prompts_.information(shell_.labels.get("Invalid value"),
                         shell_.labels.get("Specify a folder which contains pre-detected data "
                                           "data.json"));
    return false;
  }
  // Set only after the last refusal, since `restore` reads the old value to tell whether an
  // earlier project exists.
  is_processed_video_ready_ = true;
  // A project plays at its video's rate: a 5 fps video at 29.97 would move six times too fast.
  sender_.set_fps(projects::project_playback_fps(folder, shell_.diagnostics()));
  shell_.diagnostics().info(video_fps_line(sender_.fps()));
  // The panel takes the new corrections only now, so the refusals above leave the user's text in
  // place.
  set_fix_string_entries(entries);
  show_loaded_project();
  return true;
}

void Interface::show_loaded_project() {
  reconfigure_frames();
  {
    // Shrinking the range can move the slider and emit valueChanged. Coming from frame 500 to a
    // project of 100 frames, the value would drop to 99 and frame_update would send frame 99
    // before the frame wanted here.
    const QSignalBlocker quiet(frame_scale_);
    frame_scale_->setRange(0, static_cast<int>(sender_.frame_count()) - 1);
  }
  // In a project with a single frame, bounded_frame turns this 1 into 0.
  frame_update(1);
}

// Processing.

void Interface::process_video() {
  // The video and folder fields keep their last values: one click would otherwise replace a
  // project, corrections included.
  if (projects::holds_project(output_dir_path_) &&
      !prompts_.question(shell_.labels.get("Process"),
                         shell_.labels.get("Replace Project Message")))
    return;
  processing_ = true;
  // Each run gets its own request, so a cancel raised in an earlier run cannot stop this one. It
  // must exist before the Cancel button does, because cancel_processing dereferences it.
  stop_processing_ = std::make_unique<projects::StopRequest>();
  show_menu(nullptr);
  clear_frames();
  progress_label_ = new QLabel(label("Processing Video... "), central_);
  progress_bar_ = new QProgressBar(central_);
  progress_bar_->setObjectName("progress_bar");
  progress_bar_->setRange(0, 100);
  progress_bar_->setFixedWidth(600);
  cancel_button_ = text_button(label("Cancel"), central_, "cancel_button", 15);
  connect(cancel_button_, &QPushButton::clicked, this, &Interface::cancel_processing);
  rows_->addWidget(progress_label_);
  rows_->addWidget(progress_bar_);
  rows_->addWidget(cancel_button_, 0, Qt::AlignHCenter);
  process_pending_redraws();

  shell_.log_message("Processing: started on " + input_video_path_.string() + " into " +
                     output_dir_path_.string());
  std::optional<ProcessedProject> processed;
  try {
    // Returns only when the worker thread has been joined, although clicks are handled meanwhile.
    // A cancel is caught ahead of the general handler, so it is reported as a cancel and not as a
    // failure.
    processed = run_processing();
  } catch (const projects::ProcessingStopped&) {
    shell_.log_message("Processing: cancelled");
    end_processing_view();
    // A close asked for during processing is carried out here, after the worker has ended and
    // end_processing_view has cleared processing_. The message is skipped because the window is
    // going away.
    if (close_requested_)
      close();
    else
      prompts_.information(shell_.labels.get("Process"),
                           shell_.labels.get("Processing Cancelled Message"));
    return;
  } catch (const std::exception& failure) {
    shell_.log_message(std::string("Processing: failed: ") + failure.what());
    end_processing_view();
    prompts_.error(shell_.labels.get("Process"),
                   with_detail("Processing Failed Message", failure.what()));
    return;
  }
  // An empty text means no frame is missing; that decides both the log line here and the warning
  // at the end.
  const std::string missing = projects::describe_missing_frames(processed->frames);
  shell_.log_message("Processing: ended, " + std::to_string(processed->records) +
                     " records written" + (missing.empty() ? "" : "; " + missing));
  end_processing_view();
  if (close_requested_) {
    close();
    return;
  }
  shell_.diagnostics().info("Records written to data.json: " + std::to_string(processed->records));
  // Corrections typed for an earlier project do not belong to the new records, so the panel is
  // emptied and the load gets empty entries.
  clear_fix_string_entries();
  load_project(output_dir_path_, {});
  // The project is usable, but the user must know it lacks frames of the video.
  if (!missing.empty())
    prompts_.warning(shell_.labels.get("Process"),
                     with_detail("Missing Frames Message",
                                 missing_frames_text(processed->frames, shell_.labels)));
}

// Processing runs on a thread of its own while this one turns the window's events, so Cancel
// and Close are heard the whole time, also while the workers finish their chunks.
std::optional<ProcessedProject> Interface::run_processing() {
  // The worker refers to the locals of this function, so every way out has to pass the join below.
  // `processed` and `failure` are written by the worker and read here only after the join, which
  // is why they need no lock.
  QEventLoop until_done;
  std::optional<ProcessedProject> processed;
  std::exception_ptr failure;
  std::thread processing([&] {
    try {
      processed = video_processing_.process(
          input_video_path_, output_dir_path_,
          [this](double percent) {
            // Widgets may be touched only from the window's thread, so the worker queues the
            // update instead of calling setValue. The cast drops the fraction: 45.9 shows as 45.
            QMetaObject::invokeMethod(
                progress_bar_,
                [this, percent] { progress_bar_->setValue(static_cast<int>(percent)); },
                Qt::QueuedConnection);
          },
          *stop_processing_);
    } catch (...) {
      // An exception leaving a thread function would end the program. It is kept here and thrown
      // again on the window's thread, where process_video handles it.
      failure = std::current_exception();
    }
    // Queued, so it also works when the worker finishes before exec() has started: the event waits
    // for the loop, while a direct quit() at that moment would be lost. It stands after the catch,
    // so a failure ends the loop too.
    QMetaObject::invokeMethod(&until_done, &QEventLoop::quit, Qt::QueuedConnection);
  });
  until_done.exec();
  processing.join();
  if (failure) std::rethrow_exception(failure);
  return processed;
}

void Interface::cancel_processing() {
  // Only asks for the stop. The progress rows stay until run_processing returns, and the disabled
  // button shows that the request was taken.
  cancel_button_->setEnabled(false);
  stop_processing_->raise();
}

void Interface::end_processing_view() {
  // Call this only after run_processing has returned or thrown, because the worker's progress
  // callback uses progress_bar_ until then. The pointers are cleared along with the widgets, and
  // reconfigure_frames comes last to lay out the normal rows again.
  processing_ = false;
  delete progress_label_;
  delete progress_bar_;
  delete cancel_button_;
  progress_label_ = nullptr;
  progress_bar_ = nullptr;
  cancel_button_ = nullptr;
  reconfigure_frames();
}

// Frames.

int Interface::bounded_frame(int frame) const {
  // With 300 frames the last index is 299, so 300 becomes 299 and -1 becomes 0. With no frames
  // `last` is -1; the max raises it to 0, because std::clamp is undefined when the upper bound is
  // below the lower.
  const int last = static_cast<int>(sender_.frame_count()) - 1;
  return std::clamp(frame, 0, std::max(last, 0));
}

// Changes only the number, the slider and the entry, and sends nothing. Playback reports its
// frames through this; without the blocker each setValue would call frame_update and send the
// frame a second time through interactive().
void Interface::show_frame_number(int frame) {
  frame_num_gui_ = bounded_frame(frame);
  const QSignalBlocker quiet(frame_scale_);
  frame_scale_->setValue(frame_num_gui_);
  frame_entry_->setText(QString::number(frame_num_gui_));
}

// The common path for the slider, the step buttons, a typed number and the end of playback. The
// number is bounded first, so the index given to the Sender lies within the loaded frames.
void Interface::frame_update(int frame) {
  if (sender_.frame_count() == 0) return;
  show_frame_number(frame);
  sender_.interactive(*canvas_, static_cast<std::size_t>(frame_num_gui_));
}

void Interface::frame_back_and_forth(int frame) {
  // A step is dropped while one of the correction entries has the focus, so editing there does not
  // change the frame. frame_entry_ is not in this map, so a step still goes through from there.
  const QWidget* focus = QApplication::focusWidget();
  for (const auto& [name, entry] : str_type_entries_)
    if (focus == entry) return;
  frame_update(frame);
}

void Interface::enter_frame_number() {
  // A typed number outside the project is refused, not bounded: with 300 frames "300" puts the
  // current number back, where frame_update would have gone to 299. With no project loaded, any
  // number is refused.
  const auto frame = whole_number(frame_entry_->text().trimmed().toStdString());
  if (!frame || *frame < 0 || *frame >= static_cast<int>(sender_.frame_count())) {
    frame_entry_->setText(QString::number(frame_num_gui_));
    return;
  }
  frame_update(*frame);
}

// Corrections.

projects::FixStringEntries Interface::fix_string_entries() const {
  const auto text = [this](const char* name) {
    return str_type_entries_.at(name)->text().toStdString();
  };
  // Filled by position, so this order has to follow the members of FixStringEntries; a swap would
  // still compile and would mix up the sides or the kinds.
  return {text("discard_left"), text("discard_right"), text("keep_left"), text("keep_right")};
}

void Interface::set_fix_string_entries(const projects::FixStringEntries& entries) {
  str_type_entries_.at("discard_left")->setText(QString::fromStdString(entries.discard_left));
  str_type_entries_.at("discard_right")->setText(QString::fromStdString(entries.discard_right));
  str_type_entries_.at("keep_left")->setText(QString::fromStdString(entries.keep_left));
  str_type_entries_.at("keep_right")->setText(QString::fromStdString(entries.keep_right));
}

void Interface::clear_fix_string_entries() { set_fix_string_entries({}); }

void Interface::apply_corrections() {
  try {
    // Reads the current project again with the panel's text. The entries are not touched whatever
    // the outcome, so the user can correct what was typed.
    sender_.read_data(fix_string_entries());
  } catch (const std::exception& failure) {
    prompts_.error(shell_.labels.get("Invalid value"),
                   with_detail("Project Data Error", failure.what()));
  }
}

// Playback.

void Interface::play_button_pressed() {
  if (sender_.is_playing()) return;
  play_button_->setEnabled(false);
  prev_button_->setEnabled(false);
  next_button_->setEnabled(false);
  stop_button_->setEnabled(true);
  // The buttons and the playing state are set before sending begins, because the end callback
  // undoes them through stop_button_pressed. Set afterwards, they could overwrite an end that had
  // already been reported.
  sender_.set_playing(true);
  shell_.log_message("Playback: started at frame " + std::to_string(frame_num_gui_) + " of " +
                     project_dir_path_.string());
  // Starts at the frame on show, not at 0. The last callback gives a playback that runs out the
  // same ending as a click on Stop.
  sender_.send_all_data(
      static_cast<std::size_t>(frame_num_gui_),
      [this](std::size_t frame) { show_frame_number(static_cast<int>(frame)); },
      gui_update_during_play_ == GuiUpdate::during_play, [this] { stop_button_pressed(); });
}

void Interface::stop_button_pressed() {
  // Tested before set_playing(false) below, so the end is logged once even if this runs again
  // after playback has stopped.
  if (sender_.is_playing())
    shell_.log_message("Playback: ended at frame " + std::to_string(frame_num_gui_));
  play_button_->setEnabled(true);
  prev_button_->setEnabled(true);
  next_button_->setEnabled(true);
  stop_button_->setEnabled(false);
  sender_.set_playing(false);
  // Comes after playing is switched off and sends the frame playback had reached as a single
  // interactive frame, so canvas, slider and entry agree.
  frame_update(frame_num_gui_);
}

}  // namespace orvane::window
