// A fixed set of independent tasks spread over the calling thread and a
// small pool of threads kept for this alone (never the blocking pool, so a
// full blocking pool cannot hold them up). The caller runs every task no
// pool thread has taken yet before it waits, so it never waits behind
// another caller's queued tasks, only for those already under way.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace dremo {

// The number of threads side by side tasks may use beside the caller's.
std::size_t side_threads();

class SideTasks {
 public:
  // Starts `task(0)` ... `task(count - 1)`, each exactly once, in any order
  // and at the same time. `task` and what it refers to must live until
  // wait() returns. Throws std::system_error when no thread can be started.
  SideTasks(std::size_t count, std::function<void(std::size_t)> task);
  // Waits as wait() does; an exception of a task is dropped.
  ~SideTasks();
  SideTasks(const SideTasks&) = delete;
  SideTasks& operator=(const SideTasks&) = delete;

  // Returns once every task has run; rethrows the first exception a task
  // threw.
  void wait();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  bool waited_ = false;
};

// Runs `task(0)` ... `task(count - 1)` as SideTasks does and returns when
// all have run; on the caller's thread alone when no thread can be had.
void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace dremo
