#include "platform/blocking.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <thread>

namespace dremo {

boost::asio::thread_pool& blocking_pool() {
  // Enough threads that a burst of sign-ins does not queue long; each
  // Argon2 hash holds about 19 MiB while it runs.
  static boost::asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

boost::asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace dremo
