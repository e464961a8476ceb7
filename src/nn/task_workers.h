#pragma once

// Who runs a kernel's tasks [0, tasks). Each call of the task function runs consecutive tasks on
// one worker, whose number (below workers()) picks that worker's scratch; every task runs once,
// and run() returns when all have.

#include <pthreadpool.h>

#include <cstddef>
#include <memory>

namespace orvane::nn {

class TaskWorkers {
 public:
  using TaskFunction = void (*)(void* context, std::size_t worker, std::size_t first,
                                std::size_t last);
  virtual ~TaskWorkers() = default;
  virtual std::size_t workers() const = 0;
  virtual void run(std::size_t tasks, TaskFunction function, void* context) = 0;
};

// Every thread of the pool takes one equal slice of the tasks, and all of them take part.
std::unique_ptr<TaskWorkers> make_pool_workers(pthreadpool_t pool);

// The calling thread and `helpers` threads of their own take batches of tasks as they come, the
// caller from the first task on, the helpers from the last one back. A helper joins a run only
// when it gets a processor: run() never waits for one to start, only for a batch one has begun.
// For pipelines whose other steps keep the processors partly busy.
std::unique_ptr<TaskWorkers> make_helper_workers(std::size_t helpers);

}  // namespace orvane::nn
