#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::avatar::test {

// A program run as a real child process, its standard output and error going to one file; or,
// with `output_to_pipe`, its standard output to a pipe that the test reads and may close.
class ChildProcess {
 public:
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::filesystem::path log, bool output_to_pipe = false)
      : log_(std::move(log)) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_ends[2] = {-1, -1};
    if (output_to_pipe) {
      if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    const int error = posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output_to_pipe) {
      ::close(pipe_ends[1]);
      output_pipe_ = pipe_ends[0];
    }
    if (error != 0) throw std::runtime_error("cannot start " + program.string());
  }
  ~ChildProcess() {
    close_output_pipe();
    if (!exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void send_signal(int signal) const { ::kill(pid_, signal); }
  pid_t pid() const { return pid_; }

  // With `output_to_pipe`: the standard output read until it holds `text` (false at its end).
  bool read_output_pipe_until(const std::string& text) {
    std::string seen;
    char buffer[512];
    while (seen.find(text) == std::string::npos) {
      const ssize_t got = ::read(output_pipe_, buffer, sizeof(buffer));
      if (got <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  // As a reader that went away does: the program's next write to it fails.
  void close_output_pipe() {
    if (output_pipe_ >= 0) ::close(output_pipe_);
    output_pipe_ = -1;
  }

  // The exit code once the program has ended on its own; nothing if it is still running after
  // `timeout`, or if a signal ended it.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!exit_status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = status;
      } else if (std::chrono::steady_clock::now() >= give_up) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!WIFEXITED(*exit_status_)) return std::nullopt;
    return WEXITSTATUS(*exit_status_);
  }

  std::string output() const {
    std::ifstream file(log_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Waits until the output holds `text`; false if the program ended or `timeout` passed first.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      if (wait_for_exit(std::chrono::milliseconds(10)) || exit_status_) return false;
    }
    return true;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int output_pipe_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace orvane::avatar::test
