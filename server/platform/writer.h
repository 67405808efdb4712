// The one writer: a thread that owns the write connection and runs every
// write of the process, one at a time, in the order they were handed over.
// A caller on an event loop hands a job over and is resumed when it is
// done; no thread waits for its turn, and no writer of ours ever meets
// SQLite's busy handler because of another one.
#pragma once

#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "platform/blocking.h"
#include "platform/http.h"
#include "platform/sqlite.h"

namespace dremo {

// Opens write transactions on the writer's connection: the write template
// (platform/write.cpp) is the only holder of it.
struct WriterAccess;

// Only the write template hands jobs to the writer: a job reaches the
// connection inside the template's one transaction, never bare.
class Writer {
 public:
  // Takes over `conn` (already set up by init_connection).
  Writer(std::unique_ptr<sql::Connection> conn, std::shared_ptr<void> keep_alive);
  // Runs the jobs already handed over, then stops the thread.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Blocks the calling thread (never an event loop's) until every job handed
  // over before the call has run: tests use it to see a posted write.
  void wait_for_jobs_before_now();

  // Keys of keyed writes running now: a second request with one of them is
  // refused at once instead of waiting. `hold` is false when already held.
  bool hold_key(const std::string& key);
  void release_key(const std::string& key);

  // Goes up by one just before every COMMIT of the writer and again once it
  // has ended: odd while one is under way. Readers compare two readings to
  // know that nothing was committed in between (see share_snapshot).
  std::uint64_t commits() const { return commits_.load(std::memory_order_seq_cst); }

 private:
  friend struct WriterAccess;

  // Runs `job(connection)` on the writer thread after every job handed over
  // before it; the caller resumes on its own executor with the result.
  // `job` stays in the caller's frame (named, never a temporary). A request
  // the time limit gave up on meanwhile unwinds with RequestAbandoned.
  template <typename F>
  boost::asio::awaitable<std::invoke_result_t<F&, sql::Connection&>> run(const Request& request, F& job) {
    using R = std::invoke_result_t<F&, sql::Connection&>;
    auto abandoned = request.abandoned;
    auto task = [this, &job]() -> boost::asio::awaitable<R> { co_return job(*conn_); };
    R result = co_await boost::asio::co_spawn(context_.get_executor(), std::move(task), boost::asio::use_awaitable);
    if (abandoned->load()) throw RequestAbandoned{};
    co_return result;
  }

  // As run, for a caller on the blocking pool with nothing left to do but
  // answer (a request's write): the caller resumes on the writer thread
  // right after its job, instead of waking a pool thread only to hand the
  // answer on to its event loop. What runs there before the caller next
  // suspends holds up the next write, so it must be short and never wait.
  // REQUIRES: the caller's executor is the blocking pool.
  template <typename F>
  boost::asio::awaitable<std::invoke_result_t<F&, sql::Connection&>> run_and_resume_here(const Request& request,
                                                                                       F& job) {
    using R = std::invoke_result_t<F&, sql::Connection&>;
    auto abandoned = request.abandoned;
    auto start = [this, &job](auto resume) {
      boost::asio::post(context_, [this, &job, resume = std::move(resume)]() mutable {
        std::exception_ptr failure;
        R out{};
        try {
          out = job(*conn_);
        } catch (...) {
          failure = std::current_exception();
        }
        std::move(resume)(failure, std::move(out));
      });
    };
    R result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
        start, boost::asio::use_awaitable);
    if (abandoned->load()) throw RequestAbandoned{};
    co_return result;
  }

  // Hands a job over without waiting for it; it runs on the writer thread
  // in its turn.
  void post(std::function<void(sql::Connection&)> job);

  std::unique_ptr<sql::Connection> conn_;
  std::atomic<std::uint64_t> commits_{0};
  std::shared_ptr<void> keep_alive_;
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
  std::mutex keys_mutex_;
  std::unordered_set<std::string> keys_;
};

// Holds an idempotency key in flight for as long as it lives.
class HeldKey {
 public:
  HeldKey(Writer& writer, std::string key) : writer_(&writer), key_(std::move(key)) {}
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  ~HeldKey() { writer_->release_key(key_); }

 private:
  Writer* writer_;
  std::string key_;
};

}  // namespace dremo
