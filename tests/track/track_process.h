#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"
#include "tool_run.h"

namespace orvane::test {

inline std::filesystem::path track_tool() { return executable_dir() / "orvane-track"; }

// orvane-track as a child process, its standard output and error going to `log`; killed if the
// test ends with it still running.
class TrackProcess {
 public:
  TrackProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log)
      : log_(log) {
    std::vector<std::string> command = {track_tool().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Made before the fork: the child only redirects and executes.
    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fd);
  }
  ~TrackProcess() {
    if (pid_ > 0 && !exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string output() const { return file_content(log_); }
  void send(int signal) const { ::kill(pid_, signal); }

  // The exit status, or nothing when the process has not ended (or not by exiting) in time.
  std::optional<int> wait_for_exit(std::chrono::seconds patience) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return WIFEXITED(status) ? exit_status_ : std::nullopt;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace orvane::test
