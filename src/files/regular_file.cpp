#include "orvane/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace orvane::files {
namespace {

[[noreturn]] void refuse(const std::string& why) { throw FileRefused(why); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

int open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat could refuse it.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) refuse(std::string("cannot open: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0)
    refuse(std::string("cannot inspect: ") + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) refuse("not a regular file");
  // Reads of a regular file never block; the flag is cleared for plain blocking reads.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file.release();
}

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Descriptor file(open_regular_file(path));
  const auto too_large = [&] { refuse("larger than " + std::to_string(max_bytes) + " bytes"); };
  struct stat status {};
  if (::fstat(file.get(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > max_bytes)
    too_large();
  // The file may grow while it is read: one byte past the limit is enough to refuse it.
  std::string content(max_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      refuse(std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_bytes) too_large();
  content.resize(filled);
  return content;
}

}  // namespace orvane::files
