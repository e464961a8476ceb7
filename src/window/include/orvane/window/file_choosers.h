#pragma once

#include <QString>

#include <filesystem>
#include <memory>

class QFileDialog;
class QWidget;

namespace orvane::window {

// What a chooser returned: a file, which counts with its folder, or a folder.
enum class ChosenKind { file, folder };

// Where the next chooser opens: the folder of the last choice while it still exists, else the
// user's home folder.
class ChooserStart {
 public:
  explicit ChooserStart(std::filesystem::path home) : home_(std::move(home)) {}

  std::filesystem::path folder() const;
  void remember(const std::filesystem::path& chosen, ChosenKind kind);

 private:
  std::filesystem::path home_;
  std::filesystem::path last_folder_;
};

// The extensions offered for videos: the common containers OpenCV's FFmpeg backend reads.
inline constexpr const char* kVideoPatterns =
    "*.mp4 *.avi *.mov *.mkv *.webm *.m4v *.mpg *.mpeg *.wmv";

// Names of the two filters of the video chooser, from the label table.
struct VideoFilterNames {
  QString videos;
  QString all_files;
};

// A dialog choosing one existing video, opened at `start`: videos listed first, all files second.
std::unique_ptr<QFileDialog> video_file_dialog(QWidget* parent, const QString& title,
                                               const std::filesystem::path& start,
                                               const VideoFilterNames& names);

// A dialog choosing a folder, opened at `start`; the user can make a new folder in it.
std::unique_ptr<QFileDialog> folder_dialog(QWidget* parent, const std::filesystem::path& start);

}  // namespace orvane::window
