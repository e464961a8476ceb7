#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace orvane::projects {

// Buffered writer onto an open file descriptor; throws std::runtime_error naming `path` when
// the system refuses a write (for example a full disk).
class FileSink {
 public:
  FileSink(int fd, std::filesystem::path path);
  void write(std::string_view bytes);
  void put(char c) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
  }
  // Room for `n` bytes at the end of the buffer, to be committed with commit(n) or fewer.
  char* reserve(std::size_t n);
  void commit(std::size_t n) { used_ += n; }
  void flush();

 private:
  int fd_;
  std::filesystem::path path_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// Makes renames inside `folder` durable; a folder that cannot be synced is no reason to fail.
void sync_folder(const std::filesystem::path& folder);

// Writes `path` by letting `produce` fill a temporary file in the same folder, then syncing it
// and renaming it over `path`. On any failure the temporary file is removed, `path` is left as
// it was, and the error propagates (system errors as std::runtime_error naming the file).
void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(FileSink&)>& produce);

}  // namespace orvane::projects
