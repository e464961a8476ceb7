#pragma once

#include "orvane/diagnostics/diagnostics.h"

#include <filesystem>

namespace orvane::projects {

// A run's new project, written into a hidden folder inside the project folder (same file
// system, so every rename below is atomic, and no write access beyond the project folder is
// needed) and swapped in only when the whole run succeeded. Until then the project folder's
// data.json, img, video_info.json and fix_string_entries are not touched.
class ProjectStaging {
 public:
  // Creates the project folder when missing, removes the staging folders of runs whose process
  // is gone, and creates this run's staging folder with an empty picture folder.
  ProjectStaging(const std::filesystem::path& project_dir, diagnostics::Diagnostics& diagnostics);
  // Removes the staging folder: after a failure with everything the run wrote (and the project
  // folder if this run created it and it is empty), after commit() with the old pictures.
  ~ProjectStaging();
  ProjectStaging(const ProjectStaging&) = delete;
  ProjectStaging& operator=(const ProjectStaging&) = delete;

  // Where the run writes its img and data.json.
  const std::filesystem::path& path() const { return staging_dir_; }

  // Puts the staged project in place of the previous one; other files of the project folder
  // stay. Order, chosen so that a crash at any step leaves a project the window opens:
  //   1. sync the staged pictures and data.json to disk;
  //   2. replace fix_string_entries with four empty lines (no correction fits every project,
  //      and none fits the new one; the old project still opens without them);
  //   3. exchange the staged img with the project's img in one atomic rename (where the file
  //      system cannot exchange: move the old img aside, then move the new one in);
  //   4. rename the staged video_info.json over the project's (or remove the project's when
  //      none was staged), then the staged data.json: the moment the new project counts;
  //   5. sync the project folder.
  // Between 3 and 4 the folder pairs the new pictures with the old data.json for the time of
  // one rename; the layout (two entries) allows no single atomic step. A failure in 2 to 4
  // undoes the earlier steps and throws std::runtime_error naming the file.
  void commit();

 private:
  std::filesystem::path project_dir_;
  std::filesystem::path staging_dir_;
  diagnostics::Diagnostics& diagnostics_;
  bool created_project_dir_ = false;
  bool committed_ = false;
};

}  // namespace orvane::projects
