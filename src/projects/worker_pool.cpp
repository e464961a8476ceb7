#include "worker_pool.h"

#include "orvane/projects/chunk_worker.h"
#include "orvane/projects/parallel_processing.h"
#include "worker_channel.h"
#include "worker_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

extern char** environ;

namespace orvane::projects {
namespace {

// The descriptor number at which a worker finds its channel.
constexpr int kChildChannelFd = 3;
constexpr std::size_t kReadBytes = 1 << 16;

std::string describe_exit(int status) {
  if (WIFSIGNALED(status))
    return "worker process was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "worker process exited with status " + std::to_string(WEXITSTATUS(status));
}

// One worker process with its channel. Destroying a worker that is still running kills it.
class Worker {
 public:
  Worker(const IndexedJob& job, const WorkerLaunch& launch)
      : what_(describe_chunk(job.index, job.job.chunk)), chunk_(job.job.chunk) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw ProcessingError(what_ + ": cannot create a channel: " + std::strerror(errno));
    fd_ = ends[0];
    // Above the fixed child number, so the move to it in the child never overwrites itself.
    int child_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    ::close(ends[1]);
    if (child_end < 0)
      throw ProcessingError(what_ + ": cannot create a channel: " + std::strerror(errno));
    spawn(launch, child_end);
    ::close(child_end);
    try {
      send_all(fd_, wire::encode_job(job.job));
    } catch (const std::exception&) {
      // A worker that died before reading its job is reported when its channel closes.
    }
    ::shutdown(fd_, SHUT_WR);
  }

  ~Worker() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_for_exit();
    }
    if (fd_ >= 0) ::close(fd_);
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  int fd() const { return fd_; }

  // Takes what the worker has sent; false once it has closed its channel.
  bool receive_some() {
    if (received_.size() - used_ < kReadBytes) received_.resize(used_ + kReadBytes + used_ / 2);
    ssize_t got = ::recv(fd_, received_.data() + used_, received_.size() - used_, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return true;
      throw ProcessingError(what_ + ": cannot read the worker's results: " + std::strerror(errno));
    }
    used_ += static_cast<std::size_t>(got);
    return got != 0;
  }

  // After the channel closed: the worker's records, or a ProcessingError saying why not.
  FrameRecords finish() {
    int status = wait_for_exit();
    received_.resize(used_);
    wire::WorkerAnswer answer;
    try {
      answer = wire::decode_answer(received_);
    } catch (const wire::MalformedMessage& error) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        throw ProcessingError(what_ +
                              ": malformed results from the worker process: " + error.what());
      throw ProcessingError(what_ + ": " + describe_exit(status));
    }
    if (auto* failure = std::get_if<wire::WorkerFailure>(&answer))
      throw ProcessingError(what_ + ": " + failure->message);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw ProcessingError(what_ + ": " + describe_exit(status));
    auto& records = std::get<FrameRecords>(answer);
    if (static_cast<std::int64_t>(records.size()) > chunk_.last_frame - chunk_.start_frame)
      throw ProcessingError(what_ + ": the worker returned " + std::to_string(records.size()) +
                            " records, more than the chunk's frames");
    return std::move(records);
  }

 private:
  void spawn(const WorkerLaunch& launch, int child_end) {
    std::vector<std::string> environment = launch.environment;
    environment.push_back(std::string(kWorkerChannelVariable) + "=" +
                          std::to_string(kChildChannelFd));
    environment.push_back(std::string(kWorkerParentVariable) + "=" + std::to_string(::getpid()));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = launch.executable.string();
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, kChildChannelFd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A worker hears the stop signals itself, whatever this thread blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stop_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int error = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      pid_ = -1;
      ::close(child_end);
      ::close(fd_);
      fd_ = -1;
      throw ProcessingError(what_ + ": cannot start a worker process " + program + ": " +
                            std::strerror(error));
    }
  }

  int wait_for_exit() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  std::string what_;
  Chunk chunk_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::vector<std::byte> received_;
  std::size_t used_ = 0;
};

}  // namespace

WorkerLaunch worker_launch_for_this_executable() {
  WorkerLaunch launch;
  launch.executable = std::filesystem::read_symlink("/proc/self/exe");
  const std::string markers[] = {std::string(kWorkerChannelVariable) + "=",
                                 std::string(kWorkerParentVariable) + "="};
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::none_of(std::begin(markers), std::end(markers), [entry](const std::string& marker) {
          return std::strncmp(*entry, marker.c_str(), marker.size()) == 0;
        }))
      launch.environment.emplace_back(*entry);
  return launch;
}

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

CancelSignal::~CancelSignal() { ::close(fd_); }

void CancelSignal::raise() const {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

std::vector<FrameRecords> run_pool_thread(const std::vector<IndexedJob>& jobs,
                                          const WorkerLaunch& launch, int cancel_fd, int stop_fd) {
  std::vector<FrameRecords> results(jobs.size());
  std::vector<std::unique_ptr<Worker>> workers(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (!jobs[i].job.chunk.empty()) workers[i] = std::make_unique<Worker>(jobs[i], launch);

  while (true) {
    std::vector<pollfd> watched{{cancel_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    constexpr std::size_t kFirstWorker = 2;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < workers.size(); ++i)
      if (workers[i]) {
        watched.push_back({workers[i]->fd(), POLLIN, 0});
        owner.push_back(i);
      }
    if (owner.empty()) break;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw ProcessingError(std::string("cannot wait for the worker processes: ") +
                            std::strerror(errno));
    }
    if (watched[0].revents != 0 || watched[1].revents != 0) throw WorkersCancelled();
    for (std::size_t k = 0; k < owner.size(); ++k) {
      if (watched[k + kFirstWorker].revents == 0) continue;
      std::unique_ptr<Worker>& worker = workers[owner[k]];
      if (!worker->receive_some()) {
        results[owner[k]] = worker->finish();
        worker.reset();
      }
    }
  }
  return results;
}

}  // namespace orvane::projects
