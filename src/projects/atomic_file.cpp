/*
 * Replaces a file in one step, so that a reader finds either the old contents or the complete new
 * ones. The caller's function writes through a buffering FileSink into a temporary file beside the
 * target, which is then flushed, synced, closed and renamed over it, in that order. A failure
 * before the rename succeeds removes the temporary file and leaves the target as it was.
 */
#include "orvane/projects/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvane::projects {
namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

std::runtime_error system_error(const std::string& what, const std::filesystem::path& path,
                                int error) {
  return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void write_all(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
  // write() may take only part of the data, so the loop goes on from where it stopped.
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw system_error("cannot write", path, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
  // The parent path of a bare file name is empty and stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is best effort: by then the new file is already in place.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

FileSink::FileSink(int fd, std::filesystem::path path)
    : fd_(fd), path_(std::move(path)), buffer_(kBufferBytes) {}

void FileSink::write(std::string_view bytes) {
  if (bytes.size() > buffer_.size() - used_) {
    flush();
    // A piece larger than the whole buffer goes straight to the file, after the flush above so
    // that the bytes keep their order.
    if (bytes.size() > buffer_.size()) {
      write_all(fd_, bytes.data(), bytes.size(), path_);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

// Gives room for `n` bytes in the buffer without advancing `used_`. `n` must not exceed the
// buffer's size, as the flush can free no more than that.
char* FileSink::reserve(std::size_t n) {
  if (n > buffer_.size() - used_) flush();
  return buffer_.data() + used_;
}

void FileSink::flush() {
  write_all(fd_, buffer_.data(), used_, path_);
  used_ = 0;
}

void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(FileSink&)>& produce) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw system_error("cannot create", temporary, errno);
  try {
    FileSink sink(fd, temporary);
    produce(sink);
    sink.flush();
    // Synced before the rename, or a crash could leave the final name on incomplete contents.
    if (::fsync(fd) != 0) throw system_error("cannot sync", temporary, errno);
    int closed = ::close(fd);
    // Cleared before the result is checked, so that the handler below does not close the
    // descriptor twice.
    fd = -1;
    if (closed != 0) throw system_error("cannot close", temporary, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
      throw system_error("cannot rename " + temporary.string() + " to", path, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  sync_folder(path.parent_path());
}

}  // namespace orvane::projects
