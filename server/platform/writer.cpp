#include "platform/writer.h"

#include <boost/asio/post.hpp>

#include <future>

#include "platform/db.h"
#include "platform/log.h"

namespace dremo {

Writer::Writer(std::unique_ptr<sql::Connection> conn, std::shared_ptr<void> keep_alive)
    : conn_(std::move(conn)),
      keep_alive_(std::move(keep_alive)),
      work_(boost::asio::make_work_guard(context_)),
      thread_([this] { context_.run(); }) {}

Writer::~Writer() {
  // Invariant: no job owns the writer (jobs capture references or plain
  // values, never the server state), so this never runs on its own thread.
  work_.reset();
  thread_.join();
}

void Writer::post(std::function<void(sql::Connection&)> job) {
  boost::asio::post(context_, [this, job = std::move(job)] {
    try {
      job(*conn_);
    } catch (const std::exception& e) {
      log::error("dremo_platform::writer", "write failed", {log::text("error", e.what())});
    }
  });
}

void Writer::wait_for_jobs_before_now() {
  std::promise<void> reached;
  auto done = reached.get_future();
  boost::asio::post(context_, [&reached] { reached.set_value(); });
  done.wait();
}

bool Writer::hold_key(const std::string& key) {
  std::lock_guard lock(keys_mutex_);
  return keys_.insert(key).second;
}

void Writer::release_key(const std::string& key) {
  std::lock_guard lock(keys_mutex_);
  keys_.erase(key);
}

}  // namespace dremo
