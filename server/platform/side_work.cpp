#include "platform/side_work.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace dremo {

namespace {

boost::asio::thread_pool& side_pool() {
  static boost::asio::thread_pool pool(side_threads());
  return pool;
}

}  // namespace

std::size_t side_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
}

struct SideTasks::Shared {
  Shared(std::size_t count, std::function<void(std::size_t)> task) : count(count), task(std::move(task)) {}

  // Runs the next task nobody has taken; false when none is left.
  bool run_next() {
    const std::size_t i = next.fetch_add(1);
    if (i >= count) return false;
    std::exception_ptr failed;
    try {
      task(i);
    } catch (...) {
      failed = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      if (failed && !error) error = failed;
      ++done;
    }
    finished.notify_all();
    return true;
  }

  const std::size_t count;
  const std::function<void(std::size_t)> task;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;  // guarded by mutex
  std::exception_ptr error;
};

SideTasks::SideTasks(std::size_t count, std::function<void(std::size_t)> task)
    : shared_(std::make_shared<Shared>(count, std::move(task))) {
  auto& pool = side_pool();
  // A pool thread that finds every task taken just returns; it holds the
  // shared state, not the caller's frame. Should handing one over fail,
  // the caller runs what is left in wait().
  try {
    for (std::size_t i = 0; i < std::min(count, side_threads()); ++i) {
      boost::asio::post(pool, [shared = shared_] {
        while (shared->run_next()) {
        }
      });
    }
  } catch (...) {
  }
}

SideTasks::~SideTasks() {
  if (waited_) return;
  try {
    wait();
  } catch (...) {
  }
}

void SideTasks::wait() {
  waited_ = true;
  while (shared_->run_next()) {
  }
  std::unique_lock lock(shared_->mutex);
  shared_->finished.wait(lock, [&] { return shared_->done == shared_->count; });
  if (shared_->error) std::rethrow_exception(std::exchange(shared_->error, nullptr));
}

void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count <= 1) {
    if (count == 1) task(0);
    return;
  }
  std::optional<SideTasks> tasks;
  try {
    tasks.emplace(count, std::ref(task));
  } catch (const std::system_error&) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  tasks->wait();
}

}  // namespace dremo
