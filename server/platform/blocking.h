// Work that must not hold up the event loops (password hashing) runs on a
// separate pool of threads; the handler waits for it without blocking.
#pragma once

#include <utility>  // before Asio

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <type_traits>

#include "platform/http.h"

namespace dremo {

// Thrown into a handler that resumes after the time limit gave up on its
// request: it unwinds without changing anything (open transactions roll
// back as they are released).
struct RequestAbandoned : std::exception {
  const char* what() const noexcept override { return "request abandoned after its time limit"; }
};

boost::asio::thread_pool& blocking_pool();

// Waits without holding a thread (the delays of refused sign-ins).
boost::asio::awaitable<void> pause(std::chrono::milliseconds duration);

// Runs `work` on the blocking pool; the caller resumes on its own thread.
// A caller already on the pool (a request with a session, see
// app/routes.cpp) runs it where it is: it is off the event loops already,
// and a trip to another pool thread only costs a thread wake-up.
// `work` stays in the caller's frame, and nothing held across the co_await
// is a temporary: GCC 12 destroys a class-type temporary that lives across
// a co_await twice. Callers name their lambda too:
//   auto work = [&] { return hash_password(secret); };
//   auto hashed = co_await run_blocking(request, work);
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(const Request& request, F& work) {
  using R = std::invoke_result_t<F&>;
  auto abandoned = request.abandoned;
  if (blocking_pool().get_executor().running_in_this_thread()) {
    R here = work();
    if (abandoned->load()) throw RequestAbandoned{};
    co_return here;
  }
  auto task = [&work]() -> boost::asio::awaitable<R> { co_return work(); };
  R result = co_await boost::asio::co_spawn(blocking_pool().get_executor(), std::move(task), boost::asio::use_awaitable);
  if (abandoned->load()) throw RequestAbandoned{};
  co_return result;
}

}  // namespace dremo
